#include "CommThread.h"
#include "FileBytes.h"
#include "SaveFile.h"

#include "IntConv.h"
#include "USBComm.h"
#include "uDef.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

// Memory read-back (tasks 16 and 2), file-list downloads (tasks 3 and 7) and
// the firmware updates (tasks 4 and 25).

namespace {

// A read reply without data never advances the read; the read ends with
// this text instead of asking for the same address again and again.
const QString kNoReadData = QStringLiteral("Read Memory Failed: no data received");
// Closing the program ends a read of any length.
const QString kReadStopped = QStringLiteral("Read Memory Failed: the program is being closed");

constexpr int kBlockSize = 256;           // data bytes per download packet
constexpr int kRawPauseMs = 400;     // task 25: pause around every raw write
constexpr int kRawSettleMs = 26000;       // task 25: the printer writes its flash

}  // namespace

void TCommThread::RunAndClose(const std::function<void()>& body)
{
    FErrorCode.store(ecSuccess);
    try {
        body();
    } catch (const Exception& e) {
        Fail(e);
    } catch (...) {
        FailUndefined();
    }
    CloseLinkQuietly();
}

// ---------------------------------------------------------------------------
// Memory read-back

// Reads FParam2 bytes from FParam1 on, one request per reply, each for the
// address after the bytes received so far; each reply's data go to keep as
// they arrive.
void TCommThread::ReadMemoryInto(uint16_t command, const std::function<void(const char*, int)>& keep)
{
    uint8_t buf[Protocol::RxBufferSize];
    int32_t received = 0;
    while (received < FParam2) {
        if (Stopping()) throw ECommunicationException(kReadStopped);
        const int n = QueryPacket(command, uint32_t(FParam1) + uint32_t(received), 0, buf, sizeof buf, 0, 3, true);
        const int got = std::clamp(n, 0, int(sizeof buf));
        if (got == 0) throw ECommunicationException(kNoReadData);
        keep(reinterpret_cast<const char*>(buf), got);
        // The last reply may go beyond the length asked for; all of it is kept.
        received = int32_t(std::min<int64_t>(int64_t(received) + got, INT32_MAX));
        SetStatus(QString(), received, FParam2, false);
    }
}

void TCommThread::ReadMemoryToFile()
{
    RunAndClose([this] {
        OpenLink(FSnap.PortName, FBaudRate, false);
        FDataStream.clear();
        // The bytes go to a temporary file beside the target as they arrive
        // (a read may be longer than memory holds); it takes the target's
        // name only once the read is complete, so a failed read writes no file.
        TSaveFile file(FFileName);
        if (!file.Open()) throw Exception(file.ErrorString());
        ReadMemoryInto(Protocol::pcReadMemory, [&file](const char* data, int n) {
            if (!file.Write(data, n)) throw Exception(file.ErrorString());
        });
        if (!file.Commit()) throw Exception(file.ErrorString());
        SetStatus(uDef::Get(uDef::sUploadMsg), 0, 0, false);
    });
}

void TCommThread::ReadMemory()
{
    RunAndClose([this] {
        OpenLink(FSnap.PortName, FBaudRate, false);
        if (FCommandList.isEmpty()) throw Exception(QStringLiteral("No read command given"));
        const int32_t command = StrToInt(FCommandList.first());
        FDataStream.clear();
        ReadMemoryInto(uint16_t(command), [this](const char* data, int n) { FDataStream.append(data, n); });
        SetStatus(uDef::Get(uDef::sUploadMsg), 0, 0, false);
    });
}

// ---------------------------------------------------------------------------
// File-list downloads

// Sends every file of FFileList in blocks of up to 256 bytes, each block at
// the entry's base address plus its offset in the file. The first failure
// ends the download; files sent before it stay sent.
void TCommThread::DownloadFileList()
{
    const int count = int(FFileList.size());
    for (int i = 0; i < count; ++i) {
        const QString path = FFileList[i];
        // A folder is no file to send: it counts as missing.
        const QFileInfo info(path);
        if (!info.exists() || info.isDir())
            throw Exception(QStringLiteral("File ") + path + QStringLiteral(" not Exist"));
        if (i >= FCommandList.size() || i >= FAddressList.size())
            throw Exception(QStringLiteral("Download list entry %1 has no command or address").arg(i + 1));
        const uint16_t command = uint16_t(StrToInt(FCommandList[i]));
        const uint32_t base = uint32_t(StrToInt(FAddressList[i]));
        FDataStream = ReadWholeFile(path);
        const QString kind = i < FKindList.size() ? FKindList[i] : QString();
        SetStatus(QStringLiteral("Downloading ") + kind + path, 0, 0, true);

        const int32_t size = int32_t(std::min<qsizetype>(FDataStream.size(), INT32_MAX));
        const auto* bytes = reinterpret_cast<const uint8_t*>(FDataStream.constData());
        for (int32_t pos = 0; pos < size;) {
            const int32_t offset = pos;
            const int n = std::min(kBlockSize, size - pos);
            SendPacket(command, base + uint32_t(offset), 0, bytes + offset, n, 3);
            pos += n;
            SetStatus(QString(), pos, size, false);
        }
    }
}

void TCommThread::DownloadFont()
{
    RunAndClose([this] {
        OpenLink(FSnap.PortName, FBaudRate, false);
        DownloadFileList();
    });
}

void TCommThread::DownloadLogo()
{
    RunAndClose([this] {
        OpenLink(FSnap.PortName, FBaudRate, false);
        DownloadFileList();
    });
}

// ---------------------------------------------------------------------------
// Firmware updates

// The printer restarts into its loader after packet 0x32 (or before a raw
// transfer): the link is let go, the worker waits WaitTimeMs and takes the
// link up again with the settings it had. The wait text stays the same
// whatever the wait. False: the parallel port is not open, the task ends.
//
// rawTask: task 25, which opened no link before; on the parallel link it
// opens the port after the wait (probe first, as an opening does).
bool TCommThread::ReconnectAfterWait(bool rawTask)
{
    return Link().ReconnectAfterWait(rawTask, uDef::WaitTimeMs.load());
}

void TCommThread::UpdateFirmware()
{
    RunAndClose([this] {
        OpenLink(FSnap.PortName, FBaudRate, false);
        // Only an image made for this printer is sent (a link that cannot
        // tell the model sends it unchecked).
        if (Link().Identifies() && uDef::DeviceModel() != uDef::FirmwareModel()) {
            SetStatus(uDef::Get(uDef::sMsg23), 0, 0, false);
            return;
        }
        CheckConnection();
        if (!ReconnectAfterWait(false)) return;

        const int32_t size = int32_t(std::min<qsizetype>(FDataStream.size(), INT32_MAX));
        const auto* image = reinterpret_cast<const uint8_t*>(FDataStream.constData());
        uint8_t block[kBlockSize];
        for (int32_t pos = 0; pos < size;) {
            const int32_t offset = pos;
            const int n = std::min(kBlockSize, size - pos);
            std::memset(block, 0xFF, sizeof block);
            std::memcpy(block, image + offset, size_t(n));
            pos += n;
            SendPacket(Protocol::pcDownloadFirmwareBlock, uint32_t(offset), 0, block, kBlockSize, 3);
            SetStatus(QString(), pos, size, false);
        }
        SendPacket(Protocol::pcDownloadFirmwareEnd, 0, 0, nullptr, 0, 3);
        SetStatus(uDef::Get(uDef::sFinishPrg), 0, 0, false);
    });
}

void TCommThread::UpdateFirmwareRaw()
{
    RunAndClose([this] {
        if (!ReconnectAfterWait(true)) return;

        const int32_t size = int32_t(std::min<qsizetype>(FDataStream.size(), INT32_MAX));
        const auto* image = reinterpret_cast<const uint8_t*>(FDataStream.constData());
        // Header: 1F 75 00 01 and the low 16 bits of the size, high byte first.
        uint8_t first[6 + kBlockSize] = {0x1F, 0x75, 0x00, 0x01, uint8_t((size >> 8) & 0xFF), uint8_t(size & 0xFF)};
        uint8_t* block = first + 6;
        for (int32_t pos = 0; pos < size;) {
            const bool isFirst = pos == 0;
            const int n = std::min(kBlockSize, size - pos);
            std::memset(block, 0xFF, kBlockSize);
            std::memcpy(block, image + pos, size_t(n));
            pos += n;
            if (isFirst) {
                Pause(kRawPauseMs);
                WriteLink(first, int(sizeof first));
                Pause(kRawPauseMs);
            } else {
                WriteLink(block, kBlockSize);
                Pause(kRawPauseMs);
                SetStatus(QString(), pos, size, false);
            }
        }
        // The image must have reached the printer before it counts as sent.
        if (!Link().FinishWrites()) {
            ReportUnsent();
            return;
        }
        SetStatus(uDef::Get(uDef::sUpdatingPrg), 0, 0, false);
        LongWait(kRawSettleMs);
        SetStatus(uDef::Get(uDef::sFinishPrg), 0, 0, false);
    });
}
