/*
 * Serves printers and hot-plug events from memory through the IUsbPlatform calls. Signal queues an
 * action and then writes to an eventfd, the descriptor StartMonitor hands out, so a reader polling
 * it wakes up and collects the queue with ReadMonitor. The printer list and the events are
 * independent: call SetPrinters before Signal if a listing made in response should see the new
 * state. One mutex guards the list, the queue, the failure flag and the call counter, so test and
 * reader may run on different threads.
 */
#pragma once
// A USB layer whose printers and hot-plug events the test sets (the udev
// listing and monitor replaced), for the USB port, the engine's hot-plug
// handlers and the main window.
#include "UsbPlatform.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

class TFakeUsbPlatform : public IUsbPlatform {
public:
    // Non-blocking, so ReadMonitor returns an empty list at once when nothing was signalled.
    TFakeUsbPlatform() { FEventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~TFakeUsbPlatform() override
    {
        if (FEventFd >= 0) ::close(FEventFd);
    }

    bool ListPrinters(std::vector<TUsbPrinterInterface>& out) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FListCalls;
        // A failing call is still counted and leaves out untouched.
        if (FFailListing) return false;
        out = FPrinters;
        return true;
    }
    int StartMonitor() override
    {
        FMonitoring = true;
        return FEventFd;
    }
    std::vector<TUsbHotPlugAction> ReadMonitor() override
    {
        uint64_t v;
        // One read resets the counter however many signals came, so the whole queue is handed over
        // below. Reading first means an event queued later still leaves the descriptor readable.
        [[maybe_unused]] ssize_t n = ::read(FEventFd, &v, sizeof v);
        std::lock_guard<std::mutex> lock(FLock);
        std::vector<TUsbHotPlugAction> events(FEvents.begin(), FEvents.end());
        FEvents.clear();
        return events;
    }
    void StopMonitor() override { FMonitoring = false; }

    // Test side.
    void SetPrinters(std::vector<TUsbPrinterInterface> printers)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FPrinters = std::move(printers);
    }
    void SetListingFails(bool fails)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FFailListing = fails;
    }
    void Signal(TUsbHotPlugAction action)
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FEvents.push_back(action);
        }
        // Written only after the event is queued, so a woken reader finds it.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(FEventFd, &one, sizeof one);
    }
    int ListCalls()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FListCalls;
    }
    std::atomic<bool> FMonitoring{false};

    static TUsbPrinterInterface Printer(const QString& vid, const QString& pid, const QString& instance,
                                        const QString& node, int port = 1, int hub = 1)
    {
        TUsbPrinterInterface p;
        p.DevicePath = UsbDevicePath::Make(vid, pid, QString(), instance);
        p.HasLocation = true;
        p.Location = UsbDevicePath::Location(port, hub);
        p.DevNode = node;
        return p;
    }

private:
    std::mutex FLock;
    std::vector<TUsbPrinterInterface> FPrinters;
    std::deque<TUsbHotPlugAction> FEvents;
    bool FFailListing = false;
    int FListCalls = 0;
    int FEventFd = -1;
};

