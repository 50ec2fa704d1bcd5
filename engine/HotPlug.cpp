// USB hot plug: a USB printer interface arrived or went away. The device is
// closed, the main window's USB device box is filled from a fresh listing,
// the remembered device is selected again and, when it is present, opened
// again between the two connection texts. Runs in the main thread, whichever
// link is chosen and also while a task runs: the port's own lock keeps a
// task's USB operations apart from the close and the reopen here.
#include "CommThread.h"
#include "USBComm.h"
#include "uDef.h"

#include <exception>

void TCommThread::RefreshUsbDevices()
{
    TCommThread& engine = *this;
    ILinkHost* host = engine.Host();
    TUSBComm* usb = engine.FUSBComm;
    if (!host || !usb) return;

    QStringList names;  // freed on every way out
    std::exception_ptr listingFailure;
    try {
        usb->Close();
        engine.SetStatus(QString(), 0, 0, false);
        host->SetUsbDeviceItems(QStringList());
        usb->ListDevices(names);
        host->SetUsbDeviceItems(names);
    } catch (...) {
        // Reported once the box has been settled below.
        listingFailure = std::current_exception();
    }

    const QStringList items = host->UsbDeviceItems();
    if (items.isEmpty()) {
        // The remembered name stays: the printer's return selects it again.
        host->SetUsbDeviceText(QString());
    } else {
        const QString remembered = host->UsbDevice();
        if (!remembered.isEmpty()) {
            int index = -1;
            for (int i = 0; i < items.size(); ++i)
                if (items[i].compare(remembered, Qt::CaseInsensitive) == 0) {
                    index = i;
                    break;
                }
            host->SetUsbDeviceIndex(index);
        } else {
            host->SetUsbDeviceIndex(0);
            host->SetUsbDevice(host->UsbDeviceText());
        }
        if (host->SettingsWindowExists() && host->UsbDeviceIndex() >= 0) {
            // A failure here leaves the status text empty and is reported
            // by the port's event guard; nothing is retried.
            usb->SelectDevice(host->UsbDevice());
            usb->Open();
            engine.SetStatus(uDef::Get(uDef::sMsg3), 0, 0, false);
            engine.Pause(300);
            engine.SetStatus(uDef::Get(uDef::sMsg4), 0, 0, false);
        }
    }
    if (listingFailure) std::rethrow_exception(listingFailure);
}

void TCommThread::USBCommArrival(QObject*)
{
    RefreshUsbDevices();
}

void TCommThread::USBCommRemove(QObject*)
{
    RefreshUsbDevices();
}

void TCommThread::USBCommSendDataEmpty(QObject*)
{
    FUSBComm->SendDataEmpty = true;
}
