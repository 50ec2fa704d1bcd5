#pragma once
// The USB printer layer: lists the USB printer-class interfaces present and
// watches them arrive and leave.
//
// Each interface is described the way the Windows device interface list
// describes it, so that the name, selection and product-id rules of the USB
// port work unchanged:
//   DevicePath  \\?\usb#vid_VVVV&pid_PPPP[&mi_NN]#<serial or bus path>#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}
//   Location    Port_#000P.Hub_#000H (the port on the parent hub and that hub's device number)
//   DevNode     the node to open, /dev/usb/lpN
//
// The system implementation reads udev (subsystem usbmisc, nodes lp*, with
// the parent usb_interface of class 07 and its usb_device). Tests inject a
// fake IUsbPlatform where a udev test bed cannot help.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The USB printer device interface class, in the form device paths carry it.
inline constexpr const char* kUsbPrintInterfaceClass = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct TUsbPrinterInterface {
    QString DevicePath;
    bool HasLocation = false;  // false: the location could not be read
    QString Location;
    QString DevNode;
};

enum class TUsbHotPlugAction { Arrival, Removal };

class IUsbPlatform {
public:
    virtual ~IUsbPlatform() = default;

    // The printer interfaces present, in the system's enumeration order.
    // False when the system gives no list at all (out is then unchanged).
    // Any thread, also two at once.
    virtual bool ListPrinters(std::vector<TUsbPrinterInterface>& out) = 0;

    // The monitor calls come from one thread (the main thread).
    // Starts watching printer interfaces arrive and leave. Returns a file
    // descriptor that turns readable while events wait to be read, or -1
    // when the system offers no watching. Calling it again while started
    // returns the same descriptor.
    virtual int StartMonitor() = 0;
    // Takes the events that wait, oldest first, without blocking. Only
    // printer interfaces count: other devices give no event.
    virtual std::vector<TUsbHotPlugAction> ReadMonitor() = 0;
    // Stops watching; the descriptor is closed.
    virtual void StopMonitor() = 0;
};

// The system's USB printer layer (libudev). Each call makes a new object.
std::shared_ptr<IUsbPlatform> MakeSystemUsbPlatform();

// Helpers shared with the fakes of the tests.
namespace UsbDevicePath {
// \\?\usb#vid_xxxx&pid_xxxx[&mi_xx]#instance#{class}; ids as given (4 hex
// digits), mi empty for a device that is not composite.
QString Make(const QString& vid, const QString& pid, const QString& mi, const QString& instance);
// Port_#%04d.Hub_#%04d
QString Location(int port, int hub);
}  // namespace UsbDevicePath

// The application's standard error box for failures that escape an event
// handler run by a component (hot plug, received data). The application
// sets a reporter that shows the message box; until then the message is
// written to stderr. Called in the main thread.
void SetApplicationErrorReporter(std::function<void(const QString& message)> reporter);
void ReportApplicationError(const QString& message);
