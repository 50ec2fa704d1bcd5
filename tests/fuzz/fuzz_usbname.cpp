// USB device names: names made from any device path and location, and any
// typed name, are parsed without fault; a name made from a well-formed path
// selects that device's product id.
#include "FuzzInput.h"
#include "USBComm.h"
#include "UsbPlatform.h"

#include <QCoreApplication>

namespace {

// Stands in for the system's USB layer with a single interface. ListPrinters copies Item on each
// call, so the test can fill it after TUSBComm was built and before ListDevices.
class TOnePrinter : public IUsbPlatform {
public:
    TUsbPrinterInterface Item;
    bool ListPrinters(std::vector<TUsbPrinterInterface>& out) override
    {
        out = {Item};
        return true;
    }
    int StartMonitor() override { return -1; }
    std::vector<TUsbHotPlugAction> ReadMonitor() override { return {}; }
    void StopMonitor() override {}
};

QString HexDigits(TFuzzInput& in)
{
    // The modulus 22 is the length of this set, 10 digits and 6 letters in each case. The mixed
    // case is why the ids are compared in upper case later.
    static const char kHex[] = "0123456789abcdefABCDEF";
    QString s;
    for (int i = 0; i < 4; ++i) s += QChar(kHex[in.Byte() % 22]);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    auto platform = std::make_shared<TOnePrinter>();
    TUSBComm usb(nullptr, platform);
    QStringList names;

    const uint8_t mode = in.Byte();
    if (mode & 1) {
        // A well-formed interface with a location the input chooses.
        const QString vid = HexDigits(in), pid = HexDigits(in);
        const QString mi = (mode & 2) ? QStringLiteral("0%1").arg(in.Byte() % 10) : QString();
        QString instance = QString::fromUtf8(in.Piece());
        // "#" separates the parts of a device path, so one inside the instance would add a part.
        instance.remove(u'#');
        platform->Item.DevicePath = UsbDevicePath::Make(vid, pid, mi, instance);
        platform->Item.HasLocation = true;
        platform->Item.Location = UsbDevicePath::Location(in.Byte(), in.Byte());
        usb.ListDevices(names);
        if (names.size() != 1) FuzzFail("one interface, not one name");
        usb.SelectDevice(names.first());
        // The name is all that SelectDevice is given, so it must lead back to both ids.
        if (usb.PID != pid.toUpper()) FuzzFail("name selects another product id:", names.first() + QStringLiteral(" -> ") + usb.PID);
        if (usb.Vid != vid.toUpper()) FuzzFail("name selects another vendor id:", names.first() + QStringLiteral(" -> ") + usb.Vid);
    } else {
        platform->Item.DevicePath = QString::fromUtf8(in.Piece());
        platform->Item.HasLocation = (mode & 2) != 0;
        platform->Item.Location = QString::fromUtf8(in.Piece());
        usb.ListDevices(names);
        // No result is checked in this branch; the names listed, and then a free text, only have
        // to be handled without a fault.
        for (const QString& name : names) usb.SelectDevice(name);
        usb.SelectDevice(QString::fromUtf8(in.Rest()));
    }
    return 0;
}
