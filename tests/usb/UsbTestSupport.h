#pragma once
// Shared pieces of the USB tests: a udev test bed with USB printers, a fake
// USB layer for tests that need a pseudo-terminal as the printer's node, and
// a pseudo-terminal pair.
#include "FakeUsbPlatform.h"
#include "UsbPlatform.h"

#include <QCoreApplication>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")

namespace usbtest {

// Processes events until cond holds or ms pass.
template <class F>
bool WaitFor(F cond, int ms = 10000)
{
    return QTest::qWaitFor(cond, ms);
}

// Processes events for ms milliseconds.
inline void Spin(int ms)
{
    QTest::qWait(ms);
}

// ---------------------------------------------------------------------------
// A udev test bed. The test program runs under umockdev's preload library,
// which sends the udev calls of the process to the test bed while it lives.
class TTestBed {
public:
    TTestBed()
    {
        FBed = umockdev_testbed_new();
        // Only a test bed seen through the preload library answers.
        if (!umockdev_in_mock_environment()) {
            ADD_FAILURE() << "the USB tests must run under umockdev-wrapper (ctest does that)";
            g_object_unref(FBed);
            FBed = nullptr;
            return;
        }
        // Bus 1 with its root hub (device number 1).
        FRootHub = Add("usb", "usb1", nullptr, {"busnum", "1", "devnum", "1", "devpath", "0"},
                       {"DEVTYPE", "usb_device"});
    }
    ~TTestBed()
    {
        if (FBed) g_object_unref(FBed);
    }
    TTestBed(const TTestBed&) = delete;
    TTestBed& operator=(const TTestBed&) = delete;

    bool Ok() const { return FBed != nullptr; }
    UMockdevTestbed* Bed() const { return FBed; }
    const std::string& RootHub() const { return FRootHub; }

    // Adds a device; returns its sysfs path.
    std::string Add(const char* subsystem, const std::string& name, const std::string* parent,
                    std::vector<std::string> attributes, std::vector<std::string> properties)
    {
        std::vector<gchar*> attrs, props;
        for (auto& a : attributes) attrs.push_back(const_cast<gchar*>(a.c_str()));
        attrs.push_back(nullptr);
        for (auto& p : properties) props.push_back(const_cast<gchar*>(p.c_str()));
        props.push_back(nullptr);
        gchar* path = umockdev_testbed_add_devicev(FBed, subsystem, name.c_str(), parent ? parent->c_str() : nullptr,
                                                   attrs.data(), props.data());
        std::string result = path ? path : "";
        g_free(path);
        return result;
    }

    struct TPrinter {
        std::string Device;     // usb_device
        std::string Interface;  // usb_interface
        std::string Lp;         // usbmisc lpN
        std::string Node;       // /dev/usb/lpN
    };

    // A USB printer: a usb_device (name like "1-3") under parent (the root
    // hub by default; null for no parent hub), with one interface per entry
    // of interfaces (class, number) and an lp node on every class-07 one.
    TPrinter AddPrinter(const std::string& name, const std::string& vid, const std::string& pid,
                        const std::string& serial, int lpNumber, const std::string* parent = nullptr,
                        bool topLevel = false, std::vector<std::pair<std::string, std::string>> interfaces = {{"07", "00"}},
                        const std::string& devnum = "7")
    {
        TPrinter p;
        const std::string* par = topLevel ? nullptr : (parent ? parent : &FRootHub);
        std::vector<std::string> attrs = {"idVendor", vid, "idProduct", pid, "busnum", "1", "devnum", devnum,
                                          "bNumInterfaces", " " + std::to_string(interfaces.size())};
        const std::string chain = name.substr(name.find('-') + 1);
        attrs.push_back("devpath");
        attrs.push_back(chain);
        if (!serial.empty()) {
            attrs.push_back("serial");
            attrs.push_back(serial);
        }
        p.Device = Add("usb", name, par, attrs, {"DEVTYPE", "usb_device"});
        int lp = lpNumber;
        for (auto& [cls, number] : interfaces) {
            const std::string ifName = name + ":1." + std::to_string(std::stoi(number, nullptr, 16));
            const std::string iface = Add("usb", ifName, &p.Device, {"bInterfaceClass", cls, "bInterfaceNumber", number},
                                          {"DEVTYPE", "usb_interface"});
            if (cls != "07") continue;
            const std::string lpName = "lp" + std::to_string(lp++);
            const std::string node = "/dev/usb/" + lpName;
            const std::string lpPath = AddNode(iface, lpName, "usbmisc", "usb/" + lpName, 180, lp - 1);
            if (p.Lp.empty()) {
                p.Interface = iface;
                p.Lp = lpPath;
                p.Node = node;
            }
        }
        return p;
    }

    // A device with a node under /dev (devname without "/dev/"); the node
    // is a pseudo-terminal whose controlling side DevFd gives.
    std::string AddNode(const std::string& parent, const std::string& name, const char* subsystem,
                        const std::string& devname, int major, int minor)
    {
        const std::string path = parent + "/" + name;
        const std::string mm = std::to_string(major) + ":" + std::to_string(minor);
        const std::string text = "P: " + path.substr(4) + "\nN: " + devname + "\nE: SUBSYSTEM=" + subsystem +
                                 "\nE: DEVNAME=/dev/" + devname + "\nE: MAJOR=" + std::to_string(major) +
                                 "\nE: MINOR=" + std::to_string(minor) + "\nA: dev=" + mm + "\n";
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(FBed, text.c_str(), &error)) {
            ADD_FAILURE() << "test bed: " << (error ? error->message : "?");
            if (error) g_error_free(error);
        }
        return path;
    }

    void Uevent(const std::string& path, const char* action) { umockdev_testbed_uevent(FBed, path.c_str(), action); }
    void Remove(const std::string& path) { umockdev_testbed_remove_device(FBed, path.c_str()); }
    // The controlling side of a node's pseudo-terminal (owned by the bed).
    int DevFd(const std::string& node) { return umockdev_testbed_get_dev_fd(FBed, node.c_str()); }

private:
    UMockdevTestbed* FBed = nullptr;
    std::string FRootHub;
};

// ---------------------------------------------------------------------------
// A pseudo-terminal pair in raw mode: the slave path stands in for a
// printer node, the test drives the master.
class TPty {
public:
    TPty()
    {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        FSlavePath = QString::fromLocal8Bit(::ptsname(FMaster));
        // Raw mode on the line, so that bytes pass unchanged both ways.
        const int s = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ::tcgetattr(s, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(s, TCSANOW, &t);
        // Keep one slave descriptor of the test's own open until the
        // component has opened the node: a pty whose every slave is closed
        // hangs up its master.
        FKeep = s;
    }
    ~TPty()
    {
        CloseMaster();
        if (FKeep >= 0) ::close(FKeep);
    }
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const QString& SlavePath() const { return FSlavePath; }
    int Master() const { return FMaster; }
    void CloseMaster()
    {
        if (FMaster >= 0) ::close(FMaster);
        FMaster = -1;
    }

    // Writes all bytes to the master.
    bool Write(const std::string& bytes) { return WriteAll(FMaster, bytes); }
    // Reads from the master until count bytes came or ms passed.
    std::string Read(size_t count, int ms = 10000) { return ReadSome(FMaster, count, ms); }

    static bool WriteAll(int fd, const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += size_t(n);
            else if (n < 0 && errno == EINTR) continue;
            else if (n < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else return false;
        }
        return true;
    }
    static std::string ReadSome(int fd, size_t count, int ms)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
        }
        return got;
    }

private:
    int FMaster = -1;
    int FKeep = -1;
    QString FSlavePath;
};

using ::TFakeUsbPlatform;

}  // namespace usbtest
