// A device that never stops sending (a fast USB-serial device in boot mode)
// keeps the process within a fixed amount of memory: the exchange log keeps
// its first and last records only. The device is a pseudo-terminal of the
// test's own whose other end is written as fast as it takes bytes.
#include "CommThreadTestPeer.h"
#include "EngineFixture.h"
#include "ExchangeLog.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define OVATEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVATEL_TEST_ASAN 1
#endif
#endif

namespace {

// The process's resident memory, in bytes.
int64_t ResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// A pseudo-terminal whose master end a thread of its own fills without
// pause (and empties of what the tool writes) until it is stopped.
class TFloodingDevice {
public:
    TFloodingDevice()
    {
        char name[64] = {};
        if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) return;
        termios t{};
        ::tcgetattr(FSlave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(FSlave, TCSANOW, &t);
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        SlavePath = QString::fromLocal8Bit(name);
        FThread = std::thread([this] { Run(); });
    }
    ~TFloodingDevice()
    {
        Stop();
        if (FMaster >= 0) ::close(FMaster);
        if (FSlave >= 0) ::close(FSlave);
    }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable()) FThread.join();
    }
    bool Ok() const { return !SlavePath.isEmpty(); }
    QString SlavePath;
    std::atomic<int64_t> Sent{0};

private:
    void Run()
    {
        std::vector<char> block(65536, char(0xAA));  // never the wake-up byte
        char sink[4096];
        while (!FStop) {
            pollfd pfd{FMaster, POLLOUT | POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0) continue;
            if (pfd.revents & POLLIN) (void)::read(FMaster, sink, sizeof sink);
            if (pfd.revents & POLLOUT) {
                const ssize_t n = ::write(FMaster, block.data(), block.size());
                if (n > 0) Sent += n;
            }
        }
    }
    int FMaster = -1;
    int FSlave = -1;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

TEST(BoundedMemory, AFloodingDeviceInBootModeKeepsTheProcessUnderABound)
{
    constexpr int64_t kMiB = 1 << 20;
    // Every block the raw capture receives is logged twice (the capture and
    // the frame assembly): 256 MiB sent would be 512 MiB of log.
    constexpr int64_t kFlood = 256 * kMiB;
    constexpr int64_t kLogBound = ExchangeLog::TExchangeLog::KeepHeadBytes +
                                  ExchangeLog::TExchangeLog::KeepTailBytes + 2 * kMiB;
    TFloodingDevice device;
    ASSERT_TRUE(device.Ok());
    QTemporaryDir dir;
    TFakeLinkHost host;
    host.Folder = dir.path() + u'/';
    host.Snapshot.Kind = TLinkKind::Serial;
    host.Snapshot.PortName = device.SlavePath;
    host.Snapshot.BaudText = QStringLiteral("921600");
    TMessageRecorder target;
    TCommThread engine(&host, &target);
    target.Engine = &engine;

    const int64_t before = ResidentBytes();
    int64_t peakLog = 0, peakResident = before;
    ASSERT_TRUE(engine.StartTask(ctBootHandshake, 0, 0));
    const bool flooded = PumpUntil(
        [&] {
            peakLog = std::max(peakLog, TCommThreadTestPeer::LogReservedBytes(engine));
            peakResident = std::max(peakResident, ResidentBytes());
            return device.Sent.load() >= kFlood;
        },
        60000);
    EXPECT_TRUE(engine.IsBusy());  // still the handshake, receiving all the time
    const int64_t omitted = TCommThreadTestPeer::LogOmittedRecords(engine);
    engine.Destroy();
    device.Stop();
    ASSERT_TRUE(flooded) << device.Sent.load() / kMiB << " MiB sent";
    EXPECT_LE(peakLog, kLogBound);
    EXPECT_GT(omitted, 0);
#if !defined(OVATEL_TEST_ASAN)
    // The sanitizer keeps freed memory in quarantine: the process's own
    // figure says something only without it.
    EXPECT_LT(peakResident - before, 160 * kMiB) << (peakResident - before) / kMiB << " MiB";
#endif
    // The log of the handshake is saved whole up to the bound.
    EXPECT_LT(QFileInfo(dir.filePath(QStringLiteral("debug.log"))).size(), 6 * kLogBound);
}

}  // namespace
