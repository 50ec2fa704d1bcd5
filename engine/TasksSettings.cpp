#include "CommThread.h"

// Setting packets, raw commands and the boot handshake.
// Until a task is carried out here it ends with outcome 2.

void TCommThread::SetIp()
{
    NotBuilt();
}

void TCommThread::SetCodePage()
{
    NotBuilt();
}

void TCommThread::ChangeBaudRate()
{
    NotBuilt();
}

void TCommThread::SetDeviceSwitches()
{
    NotBuilt();
}

void TCommThread::RestoreDefaults()
{
    NotBuilt();
}

void TCommThread::SetBluetoothParams()
{
    NotBuilt();
}

void TCommThread::SetWifiIp()
{
    NotBuilt();
}

void TCommThread::CloseWifi()
{
    NotBuilt();
}

void TCommThread::SetInfraredParams()
{
    NotBuilt();
}

void TCommThread::SetDeviceParams()
{
    NotBuilt();
}

void TCommThread::SetSleepPowerOffTime()
{
    NotBuilt();
}

void TCommThread::SetAllParams()
{
    NotBuilt();
}

void TCommThread::SetWifiAp()
{
    NotBuilt();
}

void TCommThread::SendBluetoothCommands()
{
    NotBuilt();
}

void TCommThread::SetReceiptRecycleTime()
{
    NotBuilt();
}

void TCommThread::SetPaperSize()
{
    NotBuilt();
}

void TCommThread::SetEthernetSwitch()
{
    NotBuilt();
}

void TCommThread::SendRaw8DOff()
{
    NotBuilt();
}

void TCommThread::BluetoothHideOff()
{
    NotBuilt();
}

void TCommThread::BootHandshake()
{
    NotBuilt();
}

void TCommThread::SendRaw8DOn()
{
    NotBuilt();
}

void TCommThread::BluetoothHideOn()
{
    NotBuilt();
}

void TCommThread::SetSoftwareFlowControl()
{
    NotBuilt();
}

void TCommThread::SetHardwareFlowControl()
{
    NotBuilt();
}

