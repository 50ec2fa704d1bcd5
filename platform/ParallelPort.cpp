#include "ParallelPort.h"
#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Opens a device write-only without ever creating or truncating a file, and
// without making it the controlling terminal or waiting for a carrier.
int OpenDevice(const QString& path)
{
    if (path.isEmpty()) return -1;
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

TnrLPT::TnrLPT()
    : FResolver([](int portNo) { return QStringLiteral("/dev/lp%1").arg(portNo - 1); })
{
}

TnrLPT::~TnrLPT()
{
    SetActive(false);
}

void TnrLPT::SetDeviceResolver(TDeviceResolver resolver)
{
    FResolver = std::move(resolver);
}

QString TnrLPT::DevicePath(int portNo) const
{
    if (portNo < 1 || !FResolver) return QString();
    return FResolver(portNo);
}

bool TnrLPT::Probe(int portNo) const
{
    const int fd = OpenDevice(DevicePath(portNo));
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

void TnrLPT::SetActive(bool active)
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!active) return;
    const int fd = OpenDevice(DevicePath(LptPortNo));
    if (fd < 0) throw ECommsError(QStringLiteral("Error opening parallel port"));
    // Back to ordinary blocking mode for the device; Write switches to
    // non-blocking only while it pushes bytes, so that it can give up.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FFd = fd;
}

bool TnrLPT::Active() const
{
    return FFd >= 0;
}

bool TnrLPT::Write(const uint8_t* data, int len)
{
    if (FFd < 0 || len < 0 || (len > 0 && !data)) return false;
    if (len == 0) return true;

    // A blocking write to a printer that takes no data (offline, out of
    // paper) can wait without end; the bytes are pushed without blocking and
    // the wait for the device is bounded instead.
    const int flags = ::fcntl(FFd, F_GETFL);
    if (flags < 0) return false;
    ::fcntl(FFd, F_SETFL, flags | O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, WriteTimeoutMs));
    int done = 0;
    bool ok = true;
    while (done < len) {
        const ssize_t n = ::write(FFd, data + done, size_t(len - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ok = false;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ok = false;
            break;
        }
        // The lp driver has no poll support (it always reports ready), so
        // a short pause keeps this from spinning; devices that do support
        // poll wake it as soon as they take data again.
        const auto before = Clock::now();
        pollfd pfd{FFd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, int(std::min<long long>(left, 20)));
        if (ready < 0 && errno != EINTR) {
            ok = false;
            break;
        }
        if (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL))) {
            ok = false;
            break;
        }
        if (ready > 0 && Clock::now() - before < std::chrono::milliseconds(1))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::fcntl(FFd, F_SETFL, flags);
    return ok;
}

QStringList TnrLPT::ListPorts(const QString& devDir)
{
    static const QRegularExpression lpName(QStringLiteral("^lp([0-9]+)$"));
    QList<long long> numbers;
    const QStringList names = QDir(devDir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = lpName.match(name);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const long long n = m.captured(1).toLongLong(&ok);
        if (ok && n < 0x7FFFFFFF && !numbers.contains(n)) numbers << n;
    }
    std::sort(numbers.begin(), numbers.end());
    QStringList ports;
    for (long long n : numbers) ports << QStringLiteral("LPT%1").arg(n + 1);
    return ports;
}
