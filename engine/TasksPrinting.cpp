#include "CommThread.h"

// Raw settings, printing, stream commands, logos and device options.
// Until a task is carried out here it ends with outcome 2.

void TCommThread::SetBlackMarkMode()
{
    NotBuilt();
}

void TCommThread::CancelBlackMark()
{
    NotBuilt();
}

void TCommThread::SetBlackMarkSearchDistance()
{
    NotBuilt();
}

void TCommThread::SetBlackMarkWidth()
{
    NotBuilt();
}

void TCommThread::SetPrintStartPosition()
{
    NotBuilt();
}

void TCommThread::FindBlackMark()
{
    NotBuilt();
}

void TCommThread::SetNetSubnetMask()
{
    NotBuilt();
}

void TCommThread::SetNetGateway()
{
    NotBuilt();
}

void TCommThread::SetNetPort()
{
    NotBuilt();
}

void TCommThread::SetNetMac()
{
    NotBuilt();
}

void TCommThread::SetNetIp()
{
    NotBuilt();
}

void TCommThread::FindBlackMarkAndCut()
{
    NotBuilt();
}

void TCommThread::PrintTestPage()
{
    NotBuilt();
}

void TCommThread::DownloadNvBitImage()
{
    NotBuilt();
}

void TCommThread::SendStreamCommand()
{
    NotBuilt();
}

void TCommThread::EnableFeedKey()
{
    NotBuilt();
}

void TCommThread::DisableFeedKey()
{
    NotBuilt();
}

void TCommThread::GetClock()
{
    NotBuilt();
}

void TCommThread::PrintNvLogos()
{
    NotBuilt();
}

void TCommThread::SetDeviceOption()
{
    NotBuilt();
}

