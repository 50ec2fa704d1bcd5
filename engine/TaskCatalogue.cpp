#include "TaskCatalogue.h"

namespace {
// Handlers of tasks that are not carried out yet end with outcome 2.
const TTaskEntry kTasks[] = {
    {1, "ctTestConnection", &TCommThread::TestConnection},
    {2, "ctReadMemory", &TCommThread::NotBuilt},
    {3, "ctDownloadFont", &TCommThread::NotBuilt},
    {4, "ctUpdateFirmware", &TCommThread::NotBuilt},
    {5, "ctSetIp", &TCommThread::NotBuilt},
    {6, "ctSetCodePage", &TCommThread::NotBuilt},
    {7, "ctDownloadLogo", &TCommThread::NotBuilt},
    {8, "ctSetBaudRate", &TCommThread::NotBuilt},
    {9, "ctSetDeviceSwitchesAlt", &TCommThread::NotBuilt},
    {10, "ctRestoreDefaults", &TCommThread::NotBuilt},
    {11, "ctSetBluetoothParams", &TCommThread::NotBuilt},
    {12, "ctSetWifiIp", &TCommThread::NotBuilt},
    {13, "ctCloseWifi", &TCommThread::NotBuilt},
    {14, "ctSetInfraredParams", &TCommThread::NotBuilt},
    {15, "ctSetDeviceParams", &TCommThread::NotBuilt},
    {16, "ctReadMemoryToFile", &TCommThread::NotBuilt},
    {17, "ctPrintNvLogos", &TCommThread::NotBuilt},
    {18, "ctSetSleepPowerOffTime", &TCommThread::NotBuilt},
    {19, "ctSetAllParams", &TCommThread::NotBuilt},
    {20, "ctSetDeviceSwitches", &TCommThread::NotBuilt},
    {21, "ctSetWifiAp", &TCommThread::NotBuilt},
    {22, "ctSendBluetoothCommands", &TCommThread::NotBuilt},
    {23, "ctSetDeviceOption", &TCommThread::NotBuilt},
    {24, "ctSetReceiptRecycleTime", &TCommThread::NotBuilt},
    {25, "ctUpdateFirmwareRaw", &TCommThread::NotBuilt},
    {26, "ctRaw8DOff", &TCommThread::NotBuilt},
    {27, "ctBluetoothHideOff", &TCommThread::NotBuilt},
    {28, "ctBootHandshake", &TCommThread::NotBuilt},
    {29, "ctRaw8DOn", &TCommThread::NotBuilt},
    {30, "ctBluetoothHideOn", &TCommThread::NotBuilt},
    {31, "ctSetBlackMarkMode", &TCommThread::NotBuilt},
    {32, "ctCancelBlackMark", &TCommThread::NotBuilt},
    {33, "ctSetBlackMarkSearchDistance", &TCommThread::NotBuilt},
    {34, "ctSetBlackMarkWidth", &TCommThread::NotBuilt},
    {35, "ctSetPrintStartPosition", &TCommThread::NotBuilt},
    {36, "ctFindBlackMark", &TCommThread::NotBuilt},
    {37, "ctSetNetSubnetMask", &TCommThread::NotBuilt},
    {38, "ctSetNetGateway", &TCommThread::NotBuilt},
    {39, "ctSetNetPort", &TCommThread::NotBuilt},
    {40, "ctSetNetMac", &TCommThread::NotBuilt},
    {41, "ctSetNetIp", &TCommThread::NotBuilt},
    {42, "ctSetSoftwareFlowControl", &TCommThread::NotBuilt},
    {43, "ctSetHardwareFlowControl", &TCommThread::NotBuilt},
    {44, "ctFindBlackMarkAndCut", &TCommThread::NotBuilt},
    {45, "ctPrintTestPage", &TCommThread::NotBuilt},
    {46, "ctDownloadNvBitImage", &TCommThread::NotBuilt},
    {47, "ctSetPaperSize", &TCommThread::NotBuilt},
    {48, "ctSetEthernetSwitch", &TCommThread::NotBuilt},
    {49, "ctSendStreamCommand", &TCommThread::NotBuilt},
    {50, "ctEnableFeedKey", &TCommThread::NotBuilt},
    {51, "ctDisableFeedKey", &TCommThread::NotBuilt},
    {52, "ctGetClock", &TCommThread::NotBuilt},
};
}  // namespace

const TTaskEntry* FindTask(int code)
{
    if (code < ctFirstTask || code > ctLastTask) return nullptr;
    const TTaskEntry& e = kTasks[code - 1];
    return e.Code == code ? &e : nullptr;
}
