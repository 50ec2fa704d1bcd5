#pragma once
// TPrinterSim: the printer's side of the protocol for tests and for trying
// the tool by hand, without a printer.
//
// It offers the links the tool talks on:
//   - serial: a pseudo-terminal; the tool opens SlavePath() as its port;
//   - Ethernet: UDP on 127.0.0.1 (or ::1), Port(); replies go to the sender;
//   - parallel: a stand-in device (a pty behind ParallelPath()) that only
//     records what is written, as a parallel printer never answers;
//   - optionally a USB stand-in node (a pty as well, UsbPath()), answering
//     like the serial link; more transports can be handed to the constructor.
//
// A worker thread of its own runs a poll loop over all of them, so the
// simulator answers while the test's main thread runs the tool's event loop.
// Everything that arrives is recorded: the raw bytes per link, the parsed
// command frames, and the non-frame bytes (plain commands such as
// 1F 1B 1F 80 ..., wake-up bytes, raw firmware). The printer's behaviour
// (model name, silence, corrupted or split or late replies, the boot echo, a
// hook for custom replies) can be changed at any time from any thread.
#include "SimFrame.h"
#include "SimTransport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

struct TSimOptions {
    bool Serial = true;
    bool Udp = true;
    bool Parallel = true;
    bool Usb = false;
    int UdpPort = 0;       // 0: any free port
    bool UdpIpv6 = false;  // listen on ::1 instead of 127.0.0.1
    // A partial frame header that gets no further byte for this long is given
    // up and its bytes count as non-frame bytes (a plain command may end in 02).
    int IdleFlushMs = 300;
};

enum class TSimCorrupt { None, HeaderCheck, DataCheck };

// UDP only: answer first from 127.0.0.2, an address that is not the printer's.
enum class TSimForeign { Off, ForeignOnly, ForeignThenRight };

// The printer's behaviour. Counted conditions (SilentFirstFrames,
// EchoFromByte) count from the simulator's start or the last
// ResetCounters() / SetBehaviour().
struct TSimBehaviour {
    // Model name for the model query 0x30 (up to 8 bytes; zero-padded).
    QByteArray Model = QByteArrayLiteral("SIM-0001");

    // Silence: no reply at all (no echo either), no reply to these commands,
    // no reply to the first K frames.
    bool SilentAll = false;
    std::set<uint16_t> SilentCommands;
    int SilentFirstFrames = 0;

    // Reply faults.
    TSimCorrupt Corrupt = TSimCorrupt::None;  // DataCheck: only replies with data change
    std::vector<int> SplitSizes;              // write the reply in pieces of these sizes, then the rest
    int SplitGapMs = 5;                       // pause between the pieces
    QByteArray GarbagePrefix;                 // bytes written before the reply's start byte
    int ReplyDelayMs = 0;                     // answer late (also the boot echo)
    TSimForeign Foreign = TSimForeign::Off;

    // Boot handshake: echo a received non-frame byte from the Nth one on
    // (1: every byte; 0: never). With EchoByte set only that byte is counted
    // and echoed; otherwise any byte.
    int EchoFromByte = 0;
    std::optional<uint8_t> EchoByte;

    // Reply data of the query 0x92 whose first data byte is 0x93 (reading
    // the clock), sent whole whatever its length; empty: a reply without data.
    // Other 0x92 frames get a plain acknowledgement.
    QByteArray StreamQueryData;

    // Memory read 0x34: parameter 1 = address, parameter 2 = length (0: as
    // much as the printer likes); at most this many data bytes per reply.
    int MaxReplyData = 1000;

    // Custom replies, called in the simulator's thread for every frame that
    // is not silenced: std::nullopt = the built-in answer, an empty array =
    // no reply, anything else = these bytes are the reply (the reply faults
    // above still apply).
    std::function<std::optional<QByteArray>(const TSimFrame&)> Hook;
};

// One write of the simulator to the tool.
struct TSimWrite {
    TSimLink Link = TSimLink::Serial;
    int64_t AtMs = 0;      // milliseconds since the simulator started
    QByteArray Bytes;
    bool Foreign = false;  // sent from the foreign address (UDP)
};

// One read of the simulator from the tool: the bytes as they arrived.
struct TSimArrival {
    TSimLink Link = TSimLink::Serial;
    int64_t AtMs = 0;  // milliseconds since the simulator started
    QByteArray Bytes;
};

// What the simulator has seen and sent.
struct TSimRecords {
    std::vector<TSimFrame> Frames;
    QByteArray Received[SimLinkCount];  // every byte, per link
    QByteArray NonFrame[SimLinkCount];  // bytes that were no part of a frame
    QByteArray Sent[SimLinkCount];      // every byte written to the tool
    std::vector<TSimWrite> Writes;      // the same, write by write
    std::vector<TSimArrival> Arrivals;  // every byte received, read by read
    int Datagrams = 0;                  // UDP datagrams received
    int RejectedHeaders[SimLinkCount] = {};
    int Echoes = 0;
    QStringList Errors;  // write failures and the like

    const QByteArray& ReceivedOn(TSimLink l) const { return Received[int(l)]; }
    const QByteArray& NonFrameOn(TSimLink l) const { return NonFrame[int(l)]; }
    const QByteArray& SentOn(TSimLink l) const { return Sent[int(l)]; }
};

class TPrinterSim {
public:
    // Opens the transports and starts the worker; throws std::runtime_error
    // when a pty or the UDP socket cannot be had.
    explicit TPrinterSim(TSimOptions options = {}, std::vector<std::unique_ptr<ISimTransport>> extra = {});
    ~TPrinterSim();
    TPrinterSim(const TPrinterSim&) = delete;
    TPrinterSim& operator=(const TPrinterSim&) = delete;

    // ---- where the tool connects ----
    QString SlavePath() const;  // serial pty, "/dev/pts/N"
    QString UsbPath() const;    // USB stand-in pty (empty when not made)
    int Port() const;           // UDP port (0 when not made)
    QString UdpAddress() const; // "127.0.0.1" or "::1"
    // The parallel stand-in: a symbolic link "lp0" in a private temporary
    // folder, pointing at a pty slave. ParallelDir() can serve as the device
    // folder of a port listing (it then holds LPT1).
    QString ParallelPath() const;
    QString ParallelDir() const;
    // False removes the link, so that opening the path fails (ENOENT).
    void SetParallelPresent(bool present);
    bool ParallelPresent() const;

    // ---- behaviour ----
    TSimBehaviour Behaviour() const;
    // Replaces the behaviour and resets the counters.
    void SetBehaviour(const TSimBehaviour& b);
    // Changes the behaviour in place; the counters go on. change runs under
    // the simulator's lock: it must not call the simulator.
    void ChangeBehaviour(const std::function<void(TSimBehaviour&)>& change);
    void ResetCounters();
    // Pace a pty link at this rate (10 bits per byte), both what the
    // simulator writes and how fast it takes in what the tool writes;
    // 0 = as fast as possible. The serial link when no link is given.
    // A byte the tool writes is received when its last bit has arrived (it
    // stays in the pty until then, so the tool's writes back up); a reply
    // starts on the line when the request's last byte has arrived, and the
    // tool gets its bytes in groups of up to 16 (a UART's receive FIFO),
    // each group when its last byte has arrived.
    // Returns once the simulator works at the new rate: bytes written after
    // it are paced (or not) as asked.
    void SetBaudPacing(int baud);
    void SetBaudPacing(TSimLink link, int baud);
    // Drops bytes written to the tool on a pty link that it has not read
    // (a real line loses what is sent to a closed port; a pty keeps it).
    void DiscardUnread(TSimLink link = TSimLink::Serial);

    // ---- printer memory (sparse, 32-bit addresses, unwritten bytes FF) ----
    void SetMemory(uint32_t address, const QByteArray& bytes);
    QByteArray Memory(uint32_t address, int length) const;
    // Firmware blocks 0x33 land here at their offset; 0x2E counts as an end.
    QByteArray FirmwareImage() const;
    int FirmwareEnds() const;

    // ---- records ----
    TSimRecords Records() const;
    std::vector<TSimFrame> Frames() const;
    std::vector<TSimFrame> FramesWithCommand(uint16_t command) const;
    QByteArray Received(TSimLink link) const;
    QByteArray NonFrameBytes(TSimLink link) const;
    QByteArray Sent(TSimLink link) const;
    void ClearRecords();

    // Wait helpers: true as soon as the condition holds, false after timeoutMs.
    bool WaitForFrames(int count, int timeoutMs) const;
    bool WaitForNonFrameBytes(TSimLink link, int count, int timeoutMs) const;
    bool WaitForReceived(TSimLink link, int count, int timeoutMs) const;
    // pred is called with the records under the simulator's lock: keep it short.
    bool WaitUntil(const std::function<bool(const TSimRecords&)>& pred, int timeoutMs) const;

    // A line for each frame, each group of non-frame bytes and each reply;
    // called in the simulator's thread (printer-sim prints them).
    void SetLogger(std::function<void(const QString&)> logger);

    int64_t ElapsedMs() const;

private:
    struct TChunk {
        QByteArray Bytes;
        int Offset = 0;
        int64_t DueNs = 0;  // not on the line before this time
        TSimPeer Peer;
        bool Foreign = false;
        // Paced links: byte LineFrom + k (k >= 0) is on the line from
        // LineNs + k byte times and has arrived at the tool one byte time
        // later; LineNs < 0 until the chunk's line time has been fixed.
        int64_t LineNs = -1;
        int LineFrom = 0;
    };
    struct TLinkState {
        std::unique_ptr<ISimTransport> T;
        TSimFrameParser Parser;
        std::deque<TChunk> Out;
        std::atomic<int> Baud{0};
        int PacedBaud = 0;  // the rate the line times below were worked out at
        std::atomic<int> AppliedBaud{0};  // PacedBaud, for SetBaudPacing to wait on
        int64_t LastRxUs = 0;
        int64_t RetryReadNs = 0;
        bool WantOut = false;
        // Paced reception. The tool's bytes stay in the pty until their last
        // bit has arrived (so the tool's writes back up as on a real line);
        // those the simulator has seen there are on the line one after the
        // other: byte i of the run ends at RxRunNs + (i + 1) byte times.
        // RxTaken of the run have been taken in, RxUnread wait in the pty.
        int64_t RxRunNs = 0;
        int64_t RxTaken = 0;
        int RxUnread = 0;
        // The pty showed as many bytes as it can hold: more were waiting
        // behind them, on the line without a gap.
        bool RxBacklog = false;
        // The line time of the byte being handed to the parser: a reply to
        // it may start then.
        int64_t RxAtNs = 0;
        // Paced sending: the end of the last byte written.
        int64_t TxLineEndNs = 0;
    };

    void Run();
    void Wake();
    int64_t NowUs() const;
    void ReadLink(TLinkState& s, int64_t nowNs);
    void ReadPaced(TLinkState& s, int baud, int64_t nowNs, bool readable);
    // Records and parses n received bytes; on a paced link (baud > 0) they
    // are bytes first, first + 1, ... of the run that started at runNs,
    // otherwise they arrived at runNs.
    void Consume(TLinkState& s, const uint8_t* data, int n, const TSimPeer& peer, int64_t runNs, int64_t first,
                 int baud);
    int64_t RxWakeNs(const TLinkState& s, int baud) const;
    int64_t TxNextEndNs(TLinkState& s, int baud);
    void ResetPacing(TLinkState& s, int baud, int64_t nowNs);
    void WriteLink(TLinkState& s, int64_t nowNs);
    void OnFrame(TLinkState& s, TSimFrame&& f, const TSimPeer& peer);
    void OnByte(TLinkState& s, uint8_t b, const TSimPeer& peer, QByteArray& logBatch);
    QByteArray BuiltInReply(const TSimFrame& f, const TSimBehaviour& b);
    // Queues bytes for the tool delayMs after atNs (when the request
    // arrived); faults (a reply frame's corruption, garbage, split, foreign
    // sender) apply when given.
    void Schedule(TLinkState& s, QByteArray bytes, const TSimPeer& peer, int64_t atNs, int delayMs,
                  const TSimBehaviour* faults);
    void Log(const QString& line);
    TLinkState* State(TSimLink link) const;
    QByteArray MemoryLocked(uint32_t address, int length) const;
    void SetMemoryLocked(uint32_t address, const uint8_t* data, int length);

    TSimOptions FOptions;
    std::vector<std::unique_ptr<TLinkState>> FLinks;
    TSimUdpTransport* FUdp = nullptr;
    QString FParallelDir;
    QString FParallelTarget;
    int64_t FStartUs = 0;

    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    TSimBehaviour FBehaviour;
    int FFrameCount = 0;  // frames on answering links since the counters were reset
    int FEchoCount = 0;
    int FSeq = 0;
    TSimRecords FRecords;
    std::map<uint32_t, QByteArray> FMemory;  // 4096-byte pages
    QByteArray FFirmware;
    int FFirmwareEnds = 0;
    bool FParallelPresent = true;
    std::function<void(const QString&)> FLogger;
    // A logger is set: the log lines (hex dumps and all) are worth making.
    std::atomic<bool> FLogging{false};

    int FWakeFd = -1;
    int FTimerFd = -1;  // the poll loop's wake-up at an absolute time
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
