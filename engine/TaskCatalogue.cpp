/*
 * Turns a numeric task code into a row holding its name and the TCommThread member function that
 * carries it out. The rows sit in a constant table ordered by code, so a lookup is a range check
 * and one array access, with no search. Handlers take no arguments: a caller needs a TCommThread
 * object to invoke one, and the task's input comes from that object's own state.
 */
#include "TaskCatalogue.h"

namespace {
// Row order matters: code n must stand at index n - 1, with no gaps, so a new task goes at the end
// under the next code. Codes 9 and 20 share one handler, so a handler doesn't identify its code;
// only the names differ.
const TTaskEntry kTasks[] = {
    {1, "ctTestConnection", &TCommThread::TestConnection},
    {2, "ctReadMemory", &TCommThread::ReadMemory},
    {3, "ctDownloadFont", &TCommThread::DownloadFont},
    {4, "ctUpdateFirmware", &TCommThread::UpdateFirmware},
    {5, "ctSetIp", &TCommThread::SetIp},
    {6, "ctSetCodePage", &TCommThread::SetCodePage},
    {7, "ctDownloadLogo", &TCommThread::DownloadLogo},
    {8, "ctSetBaudRate", &TCommThread::ChangeBaudRate},
    {9, "ctSetDeviceSwitchesAlt", &TCommThread::SetDeviceSwitches},
    {10, "ctRestoreDefaults", &TCommThread::RestoreDefaults},
    {11, "ctSetBluetoothParams", &TCommThread::SetBluetoothParams},
    {12, "ctSetWifiIp", &TCommThread::SetWifiIp},
    {13, "ctCloseWifi", &TCommThread::CloseWifi},
    {14, "ctSetInfraredParams", &TCommThread::SetInfraredParams},
    {15, "ctSetDeviceParams", &TCommThread::SetDeviceParams},
    {16, "ctReadMemoryToFile", &TCommThread::ReadMemoryToFile},
    {17, "ctPrintNvLogos", &TCommThread::PrintNvLogos},
    {18, "ctSetSleepPowerOffTime", &TCommThread::SetSleepPowerOffTime},
    {19, "ctSetAllParams", &TCommThread::SetAllParams},
    {20, "ctSetDeviceSwitches", &TCommThread::SetDeviceSwitches},
    {21, "ctSetWifiAp", &TCommThread::SetWifiAp},
    {22, "ctSendBluetoothCommands", &TCommThread::SendBluetoothCommands},
    {23, "ctSetDeviceOption", &TCommThread::SetDeviceOption},
    {24, "ctSetReceiptRecycleTime", &TCommThread::SetReceiptRecycleTime},
    {25, "ctUpdateFirmwareRaw", &TCommThread::UpdateFirmwareRaw},
    {26, "ctRaw8DOff", &TCommThread::SendRaw8DOff},
    {27, "ctBluetoothHideOff", &TCommThread::BluetoothHideOff},
    {28, "ctBootHandshake", &TCommThread::BootHandshake},
    {29, "ctRaw8DOn", &TCommThread::SendRaw8DOn},
    {30, "ctBluetoothHideOn", &TCommThread::BluetoothHideOn},
    {31, "ctSetBlackMarkMode", &TCommThread::SetBlackMarkMode},
    {32, "ctCancelBlackMark", &TCommThread::CancelBlackMark},
    {33, "ctSetBlackMarkSearchDistance", &TCommThread::SetBlackMarkSearchDistance},
    {34, "ctSetBlackMarkWidth", &TCommThread::SetBlackMarkWidth},
    {35, "ctSetPrintStartPosition", &TCommThread::SetPrintStartPosition},
    {36, "ctFindBlackMark", &TCommThread::FindBlackMark},
    {37, "ctSetNetSubnetMask", &TCommThread::SetNetSubnetMask},
    {38, "ctSetNetGateway", &TCommThread::SetNetGateway},
    {39, "ctSetNetPort", &TCommThread::SetNetPort},
    {40, "ctSetNetMac", &TCommThread::SetNetMac},
    {41, "ctSetNetIp", &TCommThread::SetNetIp},
    {42, "ctSetSoftwareFlowControl", &TCommThread::SetSoftwareFlowControl},
    {43, "ctSetHardwareFlowControl", &TCommThread::SetHardwareFlowControl},
    {44, "ctFindBlackMarkAndCut", &TCommThread::FindBlackMarkAndCut},
    {45, "ctPrintTestPage", &TCommThread::PrintTestPage},
    {46, "ctDownloadNvBitImage", &TCommThread::DownloadNvBitImage},
    {47, "ctSetPaperSize", &TCommThread::SetPaperSize},
    {48, "ctSetEthernetSwitch", &TCommThread::SetEthernetSwitch},
    {49, "ctSendStreamCommand", &TCommThread::SendStreamCommand},
    {50, "ctEnableFeedKey", &TCommThread::EnableFeedKey},
    {51, "ctDisableFeedKey", &TCommThread::DisableFeedKey},
    {52, "ctGetClock", &TCommThread::GetClock},
};
}  // namespace

// The result points into the static table, so it stays valid for the whole run and the caller must
// not free it.
const TTaskEntry* FindTask(int code)
{
    // This must come before the indexing: code 0 would give index -1. The upper limit has to match
    // the last row, since a larger one would let the access run past the table.
    if (code < ctFirstTask || code > ctLastTask) return nullptr;
    // Code 20 reads index 19, the ctSetDeviceSwitches row. The reference avoids a copy, whose
    // address would be dead after the return.
    const TTaskEntry& e = kTasks[code - 1];
    // A row out of place gives null here instead of another task's handler.
    return e.Code == code ? &e : nullptr;
}
