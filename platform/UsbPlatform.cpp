#include "UsbPlatform.h"

#include <libudev.h>

#include <cstdio>
#include <mutex>

namespace {

QString Attr(udev_device* dev, const char* name)
{
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    return v ? QString::fromUtf8(v).trimmed() : QString();
}

bool IsHexId(const QString& s, int digits)
{
    if (s.size() != digits) return false;
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
    return true;
}

// A serial number serves as the instance part of the device path only when
// it is printable ASCII without a comma (the rule Windows applies) and holds
// no "#", which separates the parts of the path.
bool UsableSerial(const QString& serial)
{
    if (serial.isEmpty()) return false;
    for (QChar c : serial) {
        const ushort u = c.unicode();
        if (u < 0x20 || u >= 0x7F || u == ',' || u == '#') return false;
    }
    return true;
}

// The last port number of a USB port chain: "1.4" gives 4, "3" gives 3.
int LastPort(const QString& chain)
{
    const QString last = chain.section(u'.', -1);
    bool ok = false;
    const int port = last.toInt(&ok);
    return ok && port > 0 ? port : -1;
}

// Port_#P.Hub_#H: P is the port on the parent hub, H that hub's device number.
bool ReadLocation(udev_device* usbDevice, QString& location)
{
    QString chain = Attr(usbDevice, "devpath");
    if (chain.isEmpty()) {
        // The sysfs name holds the chain after the bus number: "1-1.4".
        const QString name = QString::fromUtf8(udev_device_get_sysname(usbDevice));
        if (!name.contains(u'-') || name.contains(u':')) return false;
        chain = name.section(u'-', 1);
    }
    const int port = LastPort(chain);
    if (port < 0) return false;
    udev_device* hub = udev_device_get_parent_with_subsystem_devtype(usbDevice, "usb", "usb_device");
    if (!hub) return false;
    bool ok = false;
    const int hubNo = Attr(hub, "devnum").toInt(&ok);
    if (!ok || hubNo <= 0) return false;
    location = UsbDevicePath::Location(port, hubNo);
    return true;
}

// libudev objects must not be used by two threads at once. The listing
// runs in the main thread and in the worker (the open's matching), so each
// listing makes a context of its own; the monitor keeps one for the main
// thread.
class TSystemUsbPlatform final : public IUsbPlatform {
public:
    ~TSystemUsbPlatform() override { StopMonitor(); }

    bool ListPrinters(std::vector<TUsbPrinterInterface>& out) override
    {
        udev* context = udev_new();
        if (!context) return false;
        udev_enumerate* en = udev_enumerate_new(context);
        if (!en) {
            udev_unref(context);
            return false;
        }
        bool ok = udev_enumerate_add_match_subsystem(en, "usbmisc") >= 0 &&
                  udev_enumerate_add_match_sysname(en, "lp*") >= 0 && udev_enumerate_scan_devices(en) >= 0;
        std::vector<TUsbPrinterInterface> found;
        if (ok) {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en))
            {
                udev_device* dev = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
                if (!dev) continue;
                TUsbPrinterInterface item;
                if (Describe(dev, item)) found.push_back(std::move(item));
                udev_device_unref(dev);
            }
        }
        udev_enumerate_unref(en);
        udev_unref(context);
        if (ok) out = std::move(found);
        return ok;
    }

    int StartMonitor() override
    {
        if (FMonitor) return udev_monitor_get_fd(FMonitor);
        FUdev = udev_new();
        if (FUdev) FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
        if (!FMonitor || udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "usbmisc", nullptr) < 0 ||
            udev_monitor_enable_receiving(FMonitor) < 0) {
            StopMonitor();
            return -1;
        }
        return udev_monitor_get_fd(FMonitor);
    }

    std::vector<TUsbHotPlugAction> ReadMonitor() override
    {
        std::vector<TUsbHotPlugAction> actions;
        if (!FMonitor) return actions;
        while (udev_device* dev = udev_monitor_receive_device(FMonitor)) {
            const char* subsystem = udev_device_get_subsystem(dev);
            const char* sysname = udev_device_get_sysname(dev);
            const char* action = udev_device_get_action(dev);
            // The filter already admits usbmisc only; the check stays for
            // senders that do not apply it. usbmisc also carries other USB
            // character devices (hiddev, ...): only printer nodes count.
            if (subsystem && sysname && action && qstrcmp(subsystem, "usbmisc") == 0 &&
                qstrncmp(sysname, "lp", 2) == 0) {
                if (qstrcmp(action, "add") == 0) actions.push_back(TUsbHotPlugAction::Arrival);
                else if (qstrcmp(action, "remove") == 0) actions.push_back(TUsbHotPlugAction::Removal);
            }
            udev_device_unref(dev);
        }
        return actions;
    }

    void StopMonitor() override
    {
        if (FMonitor) udev_monitor_unref(FMonitor);
        FMonitor = nullptr;
        if (FUdev) udev_unref(FUdev);
        FUdev = nullptr;
    }

private:
    // Fills item from a usbmisc lp* device; false when it is no usable
    // printer interface (no node, no class-07 interface, no ids).
    static bool Describe(udev_device* dev, TUsbPrinterInterface& item)
    {
        const char* node = udev_device_get_devnode(dev);
        if (!node || !*node) return false;
        udev_device* iface = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface");
        if (!iface || Attr(iface, "bInterfaceClass").compare(QLatin1String("07"), Qt::CaseInsensitive) != 0)
            return false;
        udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
        if (!usbDevice) return false;
        const QString vid = Attr(usbDevice, "idVendor");
        const QString pid = Attr(usbDevice, "idProduct");
        if (!IsHexId(vid, 4) || !IsHexId(pid, 4)) return false;

        QString mi;
        bool ok = false;
        if (Attr(usbDevice, "bNumInterfaces").toInt(&ok) > 1 && ok) {
            mi = Attr(iface, "bInterfaceNumber");
            if (!IsHexId(mi, 2)) return false;
        }
        const QString serial = Attr(usbDevice, "serial");
        const QString instance =
            UsableSerial(serial) ? serial : QString::fromUtf8(udev_device_get_sysname(usbDevice));

        item.DevicePath = UsbDevicePath::Make(vid, pid, mi, instance);
        item.HasLocation = ReadLocation(usbDevice, item.Location);
        if (!item.HasLocation) item.Location.clear();
        item.DevNode = QString::fromUtf8(node);
        return true;
    }

    udev* FUdev = nullptr;  // the monitor's context
    udev_monitor* FMonitor = nullptr;
};

std::mutex gReporterLock;
std::function<void(const QString&)> gReporter;

}  // namespace

std::shared_ptr<IUsbPlatform> MakeSystemUsbPlatform()
{
    return std::make_shared<TSystemUsbPlatform>();
}

QString UsbDevicePath::Make(const QString& vid, const QString& pid, const QString& mi, const QString& instance)
{
    QString path = QStringLiteral("\\\\?\\usb#vid_") + vid.toLower() + QStringLiteral("&pid_") + pid.toLower();
    if (!mi.isEmpty()) path += QStringLiteral("&mi_") + mi.toLower();
    path += u'#' + instance + u'#' + QLatin1String(kUsbPrintInterfaceClass);
    return path;
}

QString UsbDevicePath::Location(int port, int hub)
{
    return QString::asprintf("Port_#%04d.Hub_#%04d", port, hub);
}

void SetApplicationErrorReporter(std::function<void(const QString&)> reporter)
{
    std::lock_guard<std::mutex> lock(gReporterLock);
    gReporter = std::move(reporter);
}

void ReportApplicationError(const QString& message)
{
    std::function<void(const QString&)> reporter;
    {
        std::lock_guard<std::mutex> lock(gReporterLock);
        reporter = gReporter;
    }
    if (reporter) reporter(message);
    else std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}
