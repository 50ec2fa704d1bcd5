#pragma once
// Frames as the printer simulator sees them, and the printer-side parser
// that picks command frames out of a received byte stream.
//
// The tool sends two kinds of bytes on a link: command frames (02 00, a
// 16-byte header with its XOR check byte, then the data and their XOR) and
// plain command bytes (1F 1B 1F 80 ..., the boot loader's wake-up byte, raw
// firmware). The parser keeps the two apart: every byte that is not part of
// a frame with a valid header is handed on as a non-frame byte, in stream
// order with the frames. A candidate whose header check fails is given up and
// the bytes after its start byte are looked at again, so the parser falls
// back into step after garbage; a frame split over several reads is
// assembled across them.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The link a frame or byte came in on.
enum class TSimLink { Serial, Udp, Parallel, Usb };
constexpr int SimLinkCount = 4;
QString SimLinkName(TSimLink link);

struct TSimFrame {
    TSimLink Link = TSimLink::Serial;
    int Seq = 0;          // arrival order over all links, from 0
    int64_t AtMs = 0;     // its last byte's arrival, in milliseconds since the simulator started
    int64_t AtUs = 0;     // the same in microseconds
    uint16_t Command = 0;
    uint32_t Param1 = 0;
    uint32_t Param2 = 0;
    int DataLength = 0;   // the header's length field
    QByteArray Data;      // the data bytes (DataLength of them)
    bool DataOk = true;   // the data check byte matches (true without data)
    QByteArray Raw;       // the whole frame as received

    // Only frames whose header check (byte 14, with byte 15 = 00) is right
    // are recognised at all, so a recorded frame's checks are right when
    // DataOk is.
    bool ChecksOk() const { return DataOk; }
};

// A short human-readable description ("0x30 p1=0 p2=0 len=8 ...").
QString DescribeFrame(const TSimFrame& frame);
// "01 02 0A" for the bytes (at most maxBytes, then "...").
QString HexBytes(const QByteArray& bytes, int maxBytes = 64);

class TSimFrameParser {
public:
    // Longest data part taken as a frame; a header announcing more is taken
    // for garbage (the tool's reply buffer cannot hold more either).
    static constexpr int MaxData = 4096 - 17;

    using TFrameSink = std::function<void(TSimFrame&&)>;
    using TByteSink = std::function<void(uint8_t)>;

    // Feeds received bytes. onFrame is called for each complete frame (Link,
    // Seq and AtMs are left for the caller), onByte for each non-frame byte,
    // in the order of the stream.
    void Feed(const uint8_t* data, int len, const TFrameSink& onFrame, const TByteSink& onByte);
    // Gives up a pending partial frame: its bytes become non-frame bytes
    // (the end of a datagram, or a partial header that saw no byte for a while).
    void Flush(const TByteSink& onByte);

    int PendingBytes() const { return int(FBuf.size()); }
    // Whether the pending candidate has not got its 16 header bytes yet.
    bool PendingHeader() const { return !FBuf.empty() && FBuf.size() < 16; }
    // How many more bytes the parser takes in before it can hand anything on
    // (a frame, or bytes found to be no frame's): 1 outside a frame and at
    // its start, then up to the end of the header, then up to the frame's end.
    int BytesToDecision() const;
    // Candidates given up because their header was wrong.
    int RejectedHeaders() const { return FRejected; }

private:
    void Push(uint8_t b, const TFrameSink& onFrame, const TByteSink& onByte);
    void Reject(const TFrameSink& onFrame, const TByteSink& onByte);

    std::vector<uint8_t> FBuf;
    int FRejected = 0;
};
