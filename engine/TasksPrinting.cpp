#include "CommThread.h"

#include "AnsiCodec.h"
#include "FileBytes.h"
#include "IntConv.h"
#include "uDef.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <exception>

// Raw settings, printing, stream commands, logos and device options.
//
// Most of these tasks send plain command bytes without the packet frame and
// wait for no reply. Those that only open the link, write one fixed command
// (with two bytes of the parameter block where the command takes a value)
// and close the link are rows of one table; the Ethernet address commands,
// which write on the link as it stands, are rows of a second one.


namespace {

// Every black-mark command (1F 1B 1F 8x) carries these three bytes right
// after its command byte; the printer takes the command only with them.
constexpr uint8_t kBlackMarkGuard[] = {0x04, 0x05, 0x06};

QByteArray Bytes(std::initializer_list<uint8_t> bytes)
{
    QByteArray b;
    for (uint8_t v : bytes) b.append(char(v));
    return b;
}

QByteArray BlackMark(uint8_t command, std::initializer_list<uint8_t> tail = {})
{
    QByteArray b = Bytes({0x1F, 0x1B, 0x1F, command});
    b.append(reinterpret_cast<const char*>(kBlackMarkGuard), sizeof kBlackMarkGuard);
    b.append(Bytes(tail));
    return b;
}

// Upper case for the ASCII letters only; other bytes stay as they are.
char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

}  // namespace

struct TCommThread::TRawCommandRow {
    QByteArray Fixed;    // the command's fixed bytes
    bool BlockValue;     // bytes 0 and 1 of the parameter block follow
    bool Identify;       // the model query runs when the link opens
};

namespace {

using RawRow = TCommThread::TRawCommandRow;

const RawRow& SetBlackMarkModeRow()
{
    static const RawRow r{BlackMark(0x80, {0x44}), false, true};
    return r;
}
const RawRow& CancelBlackMarkRow()
{
    static const RawRow r{BlackMark(0x80, {0x66}), false, true};
    return r;
}
const RawRow& BlackMarkSearchDistanceRow()
{
    static const RawRow r{BlackMark(0x81), true, true};
    return r;
}
const RawRow& BlackMarkWidthRow()
{
    static const RawRow r{BlackMark(0x82), true, true};
    return r;
}
// GS ( F with a = 1, m = 0: the print start position after the mark.
const RawRow& PrintStartPositionRow()
{
    static const RawRow r{Bytes({0x1D, 0x28, 0x46, 0x04, 0x00, 0x01, 0x00}), true, true};
    return r;
}
// FF: feed to the next black mark.
const RawRow& FindBlackMarkRow()
{
    static const RawRow r{Bytes({0x0C}), false, false};
    return r;
}
// FF, then ESC i: feed to the mark and cut.
const RawRow& FindBlackMarkAndCutRow()
{
    static const RawRow r{Bytes({0x0C, 0x1B, 0x69}), false, false};
    return r;
}
// ESC c 5 n: the panel feed key enabled (F0) or disabled (F1).
const RawRow& EnableFeedKeyRow()
{
    static const RawRow r{Bytes({0x1B, 0x63, 0x35, 0xF0}), false, true};
    return r;
}
const RawRow& DisableFeedKeyRow()
{
    static const RawRow r{Bytes({0x1B, 0x63, 0x35, 0xF1}), false, true};
    return r;
}

// Command bytes of the Ethernet address commands (1F c + block).
constexpr uint8_t kNetSubnetMask = 0x53;
constexpr uint8_t kNetGateway = 0x4E;
constexpr uint8_t kNetPort = 0x50;
constexpr uint8_t kNetMac = 0x4D;
constexpr uint8_t kNetIp = 0x49;

constexpr int kParamBlockSize = 4096;
constexpr int kNvChunkSize = 1024;
constexpr int kNvChunkPauseMs = 200;
// The clock text's buffer: at most 255 reply bytes, so that a zero always ends it.
constexpr int kStreamReplyBufSize = 256;

}  // namespace

// ---------------------------------------------------------------------------
// Raw commands of one shape: open, write, close

void TCommThread::RunRawCommandRow(const TRawCommandRow& row)
{
    QByteArray bytes = row.Fixed;
    if (row.BlockValue) {
        // Bytes 0 and 1 of the block, whatever its length; a shorter block
        // gives zeros for the bytes it lacks (the buffer is zero-filled).
        const QByteArray block = ParamBlock ? ParamBlock() : QByteArray();
        for (int i = 0; i < 2; ++i) bytes.append(i < block.size() ? block[i] : char(0));
    }
    SendRawCommand(bytes, int(bytes.size()), !row.Identify);
}

void TCommThread::SetBlackMarkMode()
{
    RunRawCommandRow(SetBlackMarkModeRow());
}

void TCommThread::CancelBlackMark()
{
    RunRawCommandRow(CancelBlackMarkRow());
}

void TCommThread::SetBlackMarkSearchDistance()
{
    RunRawCommandRow(BlackMarkSearchDistanceRow());
}

void TCommThread::SetBlackMarkWidth()
{
    RunRawCommandRow(BlackMarkWidthRow());
}

void TCommThread::SetPrintStartPosition()
{
    RunRawCommandRow(PrintStartPositionRow());
}

void TCommThread::FindBlackMark()
{
    RunRawCommandRow(FindBlackMarkRow());
}

void TCommThread::FindBlackMarkAndCut()
{
    RunRawCommandRow(FindBlackMarkAndCutRow());
}

void TCommThread::EnableFeedKey()
{
    RunRawCommandRow(EnableFeedKeyRow());
}

void TCommThread::DisableFeedKey()
{
    RunRawCommandRow(DisableFeedKeyRow());
}

// ---------------------------------------------------------------------------
// Ethernet address commands: written on the link as it stands

void TCommThread::RunNetAddressCommand(uint8_t command)
{
    const QByteArray block = ParamBlock ? ParamBlock() : QByteArray();
    QByteArray bytes = Bytes({0x1F, command});
    bytes.append(block.left(kParamBlockSize));
    WriteRawInPlace(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
}

void TCommThread::SetNetSubnetMask()
{
    RunNetAddressCommand(kNetSubnetMask);
}

void TCommThread::SetNetGateway()
{
    RunNetAddressCommand(kNetGateway);
}

void TCommThread::SetNetPort()
{
    RunNetAddressCommand(kNetPort);
}

void TCommThread::SetNetMac()
{
    RunNetAddressCommand(kNetMac);
}

void TCommThread::SetNetIp()
{
    RunNetAddressCommand(kNetIp);
}

// ---------------------------------------------------------------------------
// Test ticket: the parameter block as it is

void TCommThread::PrintTestPage()
{
    const QByteArray block = (ParamBlock ? ParamBlock() : QByteArray()).left(kParamBlockSize);
    SendRawCommand(block, int(block.size()), true);
}

// ---------------------------------------------------------------------------
// NV bit images: each file raw in chunks, paced, without any reply

void TCommThread::DownloadNvBitImage()
{
    RunAndClose([this] {
        OpenLink(FSnap.PortName, FBaudRate, false);
        const QStringList files = FFileList;
        for (const QString& path : files) {
            // A folder is no file to send either.
            if (!QFileInfo(path).isFile())
                throw Exception(QStringLiteral("File ") + path + QStringLiteral(" not Exist"));
            FDataStream = ReadWholeFile(path);
            const int32_t size = int32_t(std::min<qsizetype>(FDataStream.size(), INT32_MAX));
            const auto* data = reinterpret_cast<const uint8_t*>(FDataStream.constData());
            for (int32_t pos = 0; pos < size;) {
                const int n = std::min(kNvChunkSize, size - pos);
                WriteLink(data + pos, n);
                pos += n;
                SetProgressKB(QString(), pos, size, false);
                // The printer takes no more than this: it acknowledges nothing.
                Pause(kNvChunkPauseMs);
            }
        }
    });
}

// ---------------------------------------------------------------------------
// Stream commands (packet 0x92) and the clock

void TCommThread::SendStreamCommand()
{
    Link().CloseAndPause(100);
    try {
        OpenLink(FSnap.PortName, FBaudRate, false);
        const QByteArray data = FDataStream.left(kParamBlockSize);
        // Packet 0x92 is not acknowledged: SendPacket pauses instead.
        SendPacket(Protocol::pcStreamCommand, 0, 0, reinterpret_cast<const uint8_t*>(data.constData()),
                   int(data.size()), 1);
        // A link that reported itself closed (a parallel port that is not
        // there) has sent nothing: no success text after that report.
        if (FErrorCode.load() == ecSuccess) SetStatus(uDef::Get(uDef::sMsg27), 0, 0, false);
    } catch (...) {
        // This task reports no failure.
    }
    Link().CloseAndPause(10);
    // Not even the closed parallel link's report ends it as a failure.
    FErrorCode.store(ecSuccess);
}

void TCommThread::GetClock()
{
    Link().CloseAndPause(100);
    try {
        OpenLink(FSnap.PortName, FBaudRate, false);
        uint8_t buf[Protocol::RxBufferSize] = {};
        const int len = int(std::min<qsizetype>(FDataStream.size(), sizeof buf));
        if (len > 0) std::memcpy(buf, FDataStream.constData(), size_t(len));
        const int replied = QueryPacket(Protocol::pcStreamCommand, 0, 0, buf, sizeof buf, len, 1);
        // A reply without data (the parallel link gets none) shows no box:
        // an empty box would read as a blank clock.
        if (replied > 0) {
            char replyBuf[kStreamReplyBufSize] = {};
            const int copied = std::min({replied, int(sizeof buf), kStreamReplyBufSize - 1});
            std::memcpy(replyBuf, buf, size_t(copied));
            QByteArray text(replyBuf);  // up to the first zero byte
            std::transform(text.begin(), text.end(), text.begin(), AsciiUpper);
            const QString shown = AnsiToString(text);
            // The box is the main thread's; this task, and so the worker,
            // waits until it is closed.
            // Not while the program closes: the windows are going away.
            ILinkHost* host = Stopping() ? nullptr : Host();
            if (host) Messenger().RunInMainThread([host, &shown] { host->ShowClockMessage(shown); });
        }
    } catch (...) {
        // This task reports no failure.
    }
    Link().CloseAndPause(10);
    FErrorCode.store(ecSuccess);
}

// ---------------------------------------------------------------------------
// Logos stored in the printer: FS p n 0 per logo number

void TCommThread::PrintNvLogos()
{
    RunAndClose([this] {
        OpenLink(FSnap.PortName, FBaudRate, false);
        // Read once; an empty list is no logo, not one empty item.
        const QString list = FLogoNumbers;
        const QStringList items = list.isEmpty() ? QStringList() : list.split(u',');
        for (const QString& item : items) {
            const int32_t n = StrToInt(item);
            const uint8_t command[4] = {0x1C, 0x70, uint8_t(n & 0xFF), 0x00};
            WriteLink(command, 4);
        }
    });
}

// ---------------------------------------------------------------------------
// Device options: USB device type, paper type, print order

void TCommThread::SetDeviceOption()
{
    uint8_t command[3];
    bool identify = true;
    switch (FParam1) {
    case 0:  // DC2 U v: USB device type
        command[0] = 0x12;
        command[1] = 0x55;
        command[2] = FParam2 != 0 ? 0x01 : 0x00;
        // Without the model query: the command is the first thing on the link.
        identify = false;
        break;
    case 1:  // 1F 41 v: paper type
        command[0] = 0x1F;
        command[1] = 0x41;
        command[2] = uint8_t(FParam2 & 0xFF);
        break;
    case 2:  // ESC { v: upside-down printing on with bit 0 set
        command[0] = 0x1B;
        command[1] = 0x7B;
        command[2] = FParam2 == 0 ? 0xF1 : 0xF0;
        break;
    default:
        // No such option: nothing is sent, and the task does not pass for done.
        FailUndefined();
        return;
    }
    SendRawCommand(command, 3, !identify);
}
