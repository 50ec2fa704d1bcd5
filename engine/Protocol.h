#pragma once
// Command packets of the printer protocol and the assembly of reply frames.
//
// Frame: 02 00, command (16 bit), parameter 1 and 2 (32 bit each), data
// length N (16 bit), XOR of bytes 0..13, 00; then, when N >= 1, the N data
// bytes and their XOR. All numbers little-endian.
#include <QByteArray>
#include <cstdint>

namespace Protocol {

constexpr int HeaderSize = 16;
constexpr int SendFrameCapacity = 1033;   // SendPacket: at most 1016 data bytes
constexpr int QueryFrameCapacity = 2049;  // QueryPacket: at most 2032 data bytes
constexpr int MaxSendData = SendFrameCapacity - HeaderSize - 1;
constexpr int MaxQueryData = QueryFrameCapacity - HeaderSize - 1;
constexpr int RxBufferSize = 4096;
constexpr int UdpBufferSize = 2049;

// Command numbers.
enum : uint16_t {
    pcSetIp = 0x20,
    pcDownloadFirmwareEnd = 0x2E,
    pcReadDeviceModel = 0x30,
    pcCheckConnection = 0x32,
    pcDownloadFirmwareBlock = 0x33,
    pcReadMemory = 0x34,
    pcRestoreDefaults = 0x79,
    pcSetCodePage = 0x80,
    pcSetBaudRate = 0x81,
    pcSetDeviceSwitches = 0x82,
    pcSetBluetoothParams = 0x83,
    pcSetInfraredParams = 0x84,
    pcSetDeviceParams = 0x85,
    pcSetSleepPowerOffTime = 0x86,
    pcSendBluetoothCommand = 0x87,
    pcSetAllParams = 0x88,
    pcSetWifiAp = 0x89,
    pcSetWifiIp = 0x8A,
    pcCloseWifi = 0x8B,
    pcSetReceiptRecycleTime = 0x8C,
    pcSetFlowControl = 0x8D,
    pcSetPaperSize = 0x90,
    pcSetEthernetSwitch = 0x91,
    pcStreamCommand = 0x92,
};

uint8_t Xor(const uint8_t* data, int len);

// The frame for a command; data may be null when len is 0.
QByteArray BuildPacket(uint16_t command, uint32_t param1, uint32_t param2, const uint8_t* data, int len);

// Whether the frame's log dump is cut to its header (packets that carry
// passwords: 0x83, 0x89, 0x8A).
bool IsMaskedPacket(const uint8_t* frame, int len);

// Which reply a request waits for. A reply names the command it answers
// and, for a memory read, the address it was read from (parameter 1): a late
// reply to an earlier request is told apart by them. Any frame answers a
// request made with the default.
struct TReplyMatch {
    bool AnyFrame = true;
    uint16_t Command = 0;
    bool CheckParam1 = false;
    uint32_t Param1 = 0;

    static TReplyMatch ForCommand(uint16_t command)
    {
        TReplyMatch m;
        m.AnyFrame = false;
        m.Command = command;
        return m;
    }
    static TReplyMatch ForCommandAt(uint16_t command, uint32_t param1)
    {
        TReplyMatch m = ForCommand(command);
        m.CheckParam1 = true;
        m.Param1 = param1;
        return m;
    }
    // header: the 16 bytes of a frame header.
    bool Matches(const uint8_t* header) const;
};

// The longest data part of a reply frame that the 4096-byte buffer holds.
constexpr int MaxReplyData = RxBufferSize - HeaderSize - 1;

// Reply assembly over a 4096-byte buffer. Not locked: the owner holds its
// reply lock around every call.
struct TReplyAssembler {
    uint8_t FRxBuf[RxBufferSize] = {};
    int FRxPos = 0;
    int FRxLen = 0;

    // Reset before a write; match: the reply the write asks for.
    void Reset(const TReplyMatch& match = {})
    {
        FRxPos = 0;
        FRxLen = 0;
        FFrameEnd = 0;
        FMatch = match;
    }
    // Raw capture of the boot handshake: store every byte at FRxPos,
    // never past the buffer (bytes beyond it are dropped).
    void StoreRaw(const uint8_t* data, int len);
    // Frame assembly of one received block; true when a frame was accepted
    // (FRxLen then holds its data length).
    bool Feed(const uint8_t* data, int len);
    // The whole length of the frame being assembled once its header has
    // passed its check (and is the one asked for); 0 before that.
    int PendingFrameLength() const { return FRxPos >= HeaderSize ? FFrameEnd : 0; }

private:
    // Decides on the frame at the start of the buffer: accepts it, keeps it
    // while bytes are missing, or gives it up and looks for the next start
    // byte behind its own.
    bool Settle();
    // The whole length of the frame whose header starts at f (16 bytes
    // there), or 0 when the header is not one to take.
    int FrameLength(const uint8_t* f) const;

    int FFrameEnd = 0;  // FrameLength of the frame at the buffer start, 0 while unknown
    TReplyMatch FMatch;
};

}  // namespace Protocol
