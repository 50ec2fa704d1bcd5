#include "CommThread.h"
#include "USBComm.h"

// USB hot plug: placeholder until the USB printer port is built.
void TCommThread::USBCommArrival(QObject*) {}
void TCommThread::USBCommRemove(QObject*) {}
void TCommThread::USBCommSendDataEmpty(QObject*)
{
    FUSBComm->SendDataEmpty = true;
}
