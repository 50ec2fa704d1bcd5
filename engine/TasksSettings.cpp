#include "CommThread.h"

#include "AnsiCodec.h"
#include "uDef.h"

#include <algorithm>
#include <mutex>

// Setting packets, raw commands and the boot handshake.
//
// The single-packet setting tasks all have one shape: open the link (with
// the model query), send one command packet with three tries, show the
// success text, close the link. They differ only in the command, where the
// packet's parameters and data come from and the success text, so each task
// is one row of the table below and one routine carries them all out.

namespace {

// Where the packet data of a setting come from.
enum class TSettingData {
    None,           // no data (data length 0)
    Block,          // the settings window's parameter block
    Param1LowByte,  // one byte: the low byte of the first task argument
    AddressLines,   // one packet per line of FAddressList
};

}  // namespace

struct TCommThread::TSettingRow {
    uint16_t Command;
    bool TaskArgsAsParams;  // packet parameters = the task arguments, else 0 and 0
    TSettingData Data;
    const QString* SuccessText;  // entry of the text table, read when it is shown
    bool FollowsBaudRate = false;
};

namespace {

using Row = TCommThread::TSettingRow;
using D = TSettingData;

const Row kSetIp{Protocol::pcSetIp, true, D::None, &uDef::sMsg15};
const Row kSetCodePage{Protocol::pcSetCodePage, false, D::Param1LowByte, &uDef::sMsg17};
const Row kSetBaudRate{Protocol::pcSetBaudRate, false, D::Param1LowByte, &uDef::sMsg18, true};
const Row kSetDeviceSwitches{Protocol::pcSetDeviceSwitches, true, D::Block, &uDef::sMsg12};
const Row kRestoreDefaults{Protocol::pcRestoreDefaults, true, D::None, &uDef::sMsg16};
const Row kSetBluetoothParams{Protocol::pcSetBluetoothParams, true, D::Block, &uDef::sMsg13};
const Row kSetWifiIp{Protocol::pcSetWifiIp, true, D::Block, &uDef::sMsg7};
const Row kCloseWifi{Protocol::pcCloseWifi, true, D::None, &uDef::sMsg5};
const Row kSetInfraredParams{Protocol::pcSetInfraredParams, true, D::Block, &uDef::sMsg8};
const Row kSetDeviceParams{Protocol::pcSetDeviceParams, true, D::Block, &uDef::sMsg9};
const Row kSetSleepPowerOffTime{Protocol::pcSetSleepPowerOffTime, true, D::Block, &uDef::sMsg10};
const Row kSetAllParams{Protocol::pcSetAllParams, true, D::Block, &uDef::sMsg11};
const Row kSetWifiAp{Protocol::pcSetWifiAp, true, D::Block, &uDef::sMsg6};
const Row kSendBluetoothCommands{Protocol::pcSendBluetoothCommand, true, D::AddressLines, &uDef::sMsg14};
const Row kSetReceiptRecycleTime{Protocol::pcSetReceiptRecycleTime, true, D::Block, &uDef::sMsg22};
const Row kSetPaperSize{Protocol::pcSetPaperSize, true, D::Block, &uDef::sMsg26};
const Row kSetEthernetSwitch{Protocol::pcSetEthernetSwitch, true, D::Block, &uDef::sMsg27};
const Row kSetFlowControl{Protocol::pcSetFlowControl, false, D::Param1LowByte, &uDef::sMsg25};

// Rates of the printer's baud-rate codes. Codes 9 and 10 are the two fast
// rates of the settings window's list; the link follows them as well, since
// a printer that acknowledged the change answers only at the new rate.
constexpr int kBaudRates[] = {9600, 19200, 38400, 57600, 115200, 1200, 2400, 4800, 230400, 460800, 921600};

}  // namespace

int TCommThread::BaudRateOfCode(uint32_t code)
{
    return code < std::size(kBaudRates) ? kBaudRates[code] : 0;
}

// ---------------------------------------------------------------------------
// The common shape of the setting tasks

void TCommThread::RunSettingPacket(const TSettingRow& row)
{
    FErrorCode.store(ecSuccess);
    try {
        OpenLink(FSnap.PortName, FBaudRate, false);

        const uint32_t p1 = row.TaskArgsAsParams ? uint32_t(FParam1) : 0;
        const uint32_t p2 = row.TaskArgsAsParams ? uint32_t(FParam2) : 0;
        auto send = [&](const QByteArray& data) {
            SendPacket(row.Command, p1, p2, reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()),
                       3);
        };
        switch (row.Data) {
        case TSettingData::None: send(QByteArray()); break;
        case TSettingData::Block: send(ParamBlock ? ParamBlock() : QByteArray()); break;
        case TSettingData::Param1LowByte: send(QByteArray(1, char(uint8_t(FParam1 & 0xFF)))); break;
        case TSettingData::AddressLines:
            // One packet per line, in list order; a line goes out only after
            // the one before it was acknowledged.
            for (const QString& line : FAddressList) send(StringToAnsi(line));
            break;
        }

        SetStatus(uDef::Get(*row.SuccessText), 0, 0, false);

        if (row.FollowsBaudRate) {
            // The printer now talks at the new rate: the link follows it, and
            // the main window's baud-rate box (read at each task start) shows
            // it before this task ends.
            const int rate = BaudRateOfCode(uint32_t(FParam1));
            if (rate > 0) {
                FBaudRate = rate;
                const QString text = QString::number(rate);
                ILinkHost* host = Host();
                if (host) Messenger().RunInMainThread([host, &text] { host->SetBaudText(text); });
            }
        }
    } catch (const Exception& e) {
        Fail(e);
    } catch (...) {
        FailUndefined();
    }
    CloseLinkQuietly();
}

void TCommThread::SetIp()
{
    RunSettingPacket(kSetIp);
}

void TCommThread::SetCodePage()
{
    RunSettingPacket(kSetCodePage);
}

void TCommThread::ChangeBaudRate()
{
    RunSettingPacket(kSetBaudRate);
}

void TCommThread::SetDeviceSwitches()
{
    RunSettingPacket(kSetDeviceSwitches);
}

void TCommThread::RestoreDefaults()
{
    RunSettingPacket(kRestoreDefaults);
}

void TCommThread::SetBluetoothParams()
{
    RunSettingPacket(kSetBluetoothParams);
}

void TCommThread::SetWifiIp()
{
    RunSettingPacket(kSetWifiIp);
}

void TCommThread::CloseWifi()
{
    RunSettingPacket(kCloseWifi);
}

void TCommThread::SetInfraredParams()
{
    RunSettingPacket(kSetInfraredParams);
}

void TCommThread::SetDeviceParams()
{
    RunSettingPacket(kSetDeviceParams);
}

void TCommThread::SetSleepPowerOffTime()
{
    RunSettingPacket(kSetSleepPowerOffTime);
}

void TCommThread::SetAllParams()
{
    RunSettingPacket(kSetAllParams);
}

void TCommThread::SetWifiAp()
{
    RunSettingPacket(kSetWifiAp);
}

void TCommThread::SendBluetoothCommands()
{
    RunSettingPacket(kSendBluetoothCommands);
}

void TCommThread::SetReceiptRecycleTime()
{
    RunSettingPacket(kSetReceiptRecycleTime);
}

void TCommThread::SetPaperSize()
{
    RunSettingPacket(kSetPaperSize);
}

void TCommThread::SetEthernetSwitch()
{
    RunSettingPacket(kSetEthernetSwitch);
}

// ---------------------------------------------------------------------------
// Flow control: packet 0x8D with 0 (software) or 1 (hardware)

void TCommThread::SetFlowControl()
{
    RunSettingPacket(kSetFlowControl);
}

void TCommThread::SetSoftwareFlowControl()
{
    FParam1 = 0;
    SetFlowControl();
}

void TCommThread::SetHardwareFlowControl()
{
    FParam1 = 1;
    SetFlowControl();
}

// ---------------------------------------------------------------------------
// Raw commands

bool TCommThread::SendRawCommand(const uint8_t* data, int len, bool skipIdentification)
{
    const bool hadFailure = FErrorCode.load() != ecSuccess;
    bool written = false;
    try {
        OpenLink(FSnap.PortName, FBaudRate, skipIdentification);
        WriteLink(data, std::max(0, len));
        written = true;
    } catch (const Exception& e) {
        Fail(e);
    } catch (...) {
        FailUndefined();
    }
    CloseLinkQuietly();
    // A closed parallel link reports itself in WriteLink without raising.
    return written && (hadFailure || FErrorCode.load() == ecSuccess);
}

bool TCommThread::SendRawCommand(const QByteArray& data, int len, bool skipIdentification)
{
    len = std::clamp(len, 0, int(data.size()));
    return SendRawCommand(reinterpret_cast<const uint8_t*>(data.constData()), len, skipIdentification);
}

void TCommThread::SendRawPair(uint8_t b0, uint8_t b1)
{
    const uint8_t pair[2] = {b0, b1};
    WriteRawInPlace(pair, 2);
}

void TCommThread::WriteRawInPlace(const uint8_t* data, int len)
{
    ILink& link = Link();
    bool takenUp = false;
    try {
        // The bytes go out on the link in its current state; the serial
        // port is opened afresh (and left open and marked open, so that the
        // next task's opening closes it first).
        takenUp = link.PrepareRawWrites(FSnap.PortName, false);
        Pause(10);
        WriteLink(data, len);
        Pause(10);
        // The port stays open, but whatever closes it next must not find
        // these bytes still waiting.
        if (!link.FinishWrites()) ReportUnsent();
    } catch (const Exception& e) {
        Fail(e);
    } catch (...) {
        FailUndefined();
    }
    if (takenUp) link.ReleaseRawWrites();
}

void TCommThread::SendRaw8DOff()
{
    SendRawPair(0x8D, 0x00);
}

void TCommThread::SendRaw8DOn()
{
    SendRawPair(0x8D, 0x01);
}

void TCommThread::BluetoothHideOff()
{
    SendRawPair(0x8E, 0x00);
}

void TCommThread::BluetoothHideOn()
{
    SendRawPair(0x8E, 0x01);
}

// ---------------------------------------------------------------------------
// Boot handshake

void TCommThread::BootHandshake()
{
    EnterBootMode(BootWakeUpByte);
}

void TCommThread::EnterBootMode(uint8_t wakeUpByte)
{
    {
        std::lock_guard<std::mutex> lock(FBootLock);
        FHandshakeActive = true;
    }
    FIgnoreTimeout.store(true);
    FRawReceive.store(1);
    ILink& link = Link();
    bool takenUp = false;
    try {
        // Every run writes on a link ready to write: the serial port opened
        // afresh, whether or not the previous run left it open; the UDP
        // client, freed at every link close, taken up again.
        takenUp = link.PrepareRawWrites(FSnap.PortName, true);
        for (int cycle = 0; cycle < 1001; ++cycle) {
            if (RxByte(0) == wakeUpByte) {
                // The boot loader answered (only the serial port captures
                // the echo): the port is closed for it.
                if (!link.CloseAndPause()) ReportUnsent();
                break;
            }
            // The wait for the boot loader ends when the program closes:
            // no more wake-up bytes then.
            if (Stopping()) break;
            // WriteLink sets the fill position back to 0, so the echo lands
            // in the first byte of the reply buffer.
            WriteLink(&wakeUpByte, 1);
            // A write that reports a closed link (parallel) would report it
            // again for every cycle: once is enough.
            if (FErrorCode.load() != ecSuccess) break;
            Pause(50);
        }
        if (RxByte(0) == wakeUpByte) {
            SetBootReply(QStringLiteral("151"));
            // The next handshake must not take this echo for its own.
            FillRxBuffer(0xFF);
        }
    } catch (const Exception& e) {
        Fail(e);
    } catch (...) {
        FailUndefined();
    }
    if (takenUp) link.ReleaseRawWrites();
    std::lock_guard<std::mutex> lock(FBootLock);
    FHandshakeActive = false;
    if (FBootEnded) {
        // Boot mode ended while this handshake was started or running.
        FBootEnded = false;
        FRawReceive.store(0);
        FIgnoreTimeout.store(false);
    }
}

void TCommThread::EndBootMode()
{
    std::lock_guard<std::mutex> lock(FBootLock);
    // A handshake that runs, or that has been started and has not yet
    // switched the capture on, switches it off again when it ends. Starts
    // come from this thread only, so no other handshake can begin meanwhile.
    FBootEnded = FHandshakeActive || FTask.load() == ctBootHandshake;
    if (!FHandshakeActive) {
        FRawReceive.store(0);
        FIgnoreTimeout.store(false);
    }
}
