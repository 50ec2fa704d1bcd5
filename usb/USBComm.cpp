#include "USBComm.h"

#include "Exceptions.h"
#include "UsbPlatform.h"

#include <QByteArray>
#include <QMetaObject>
#include <QSocketNotifier>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kNoDeviceSet = QStringLiteral("Failed to open handle to HID device set");
const QString kOpenFailed = QStringLiteral("Error open USB DEVICE ");
const QString kNoEvent = QStringLiteral("Unable to create event");
const QString kNoReader = QStringLiteral("Unable to create read thread");
const QString kNoWriter = QStringLiteral("Unable to create write thread");

constexpr int kReadBlock = 2048;
constexpr int kMaxLocation = 255;

QString AsciiUpper(QString s)
{
    for (QChar& c : s)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 'a' + 'A');
    return s;
}

// The identity part of a device path: between its first and second "#",
// upper-cased. Without a second "#" everything after the first; without
// any "#" the whole path.
QString IdentityPart(const QString& path)
{
    QString rest = path;
    const qsizetype first = rest.indexOf(u'#');
    if (first >= 0) rest = rest.mid(first + 1);
    const qsizetype second = rest.indexOf(u'#');
    if (second >= 0) rest.truncate(second);
    return AsciiUpper(rest);
}

// Splits text the way a delimited string list does when its delimiter is
// not strict: leading blanks and control characters are skipped, an item
// also ends at a blank or control character, an item that begins with a
// double quote runs to the closing quote (a doubled quote stands for one),
// and a delimiter at the very end adds an empty item. A zero character ends
// the text.
QStringList DelimitedItems(const QString& text, char16_t delimiter)
{
    QStringList items;
    const qsizetype n = text.size();
    auto at = [&](qsizetype k) -> char16_t { return k < n ? text[k].unicode() : 0; };
    auto blank = [&](qsizetype k) { return at(k) >= 1 && at(k) <= 0x20; };
    qsizetype i = 0;
    while (blank(i)) ++i;
    while (at(i) != 0) {
        QString item;
        if (at(i) == u'"') {
            ++i;
            while (at(i) != 0) {
                if (at(i) == u'"') {
                    if (at(i + 1) != u'"') {
                        ++i;
                        break;
                    }
                    ++i;
                }
                item += QChar(at(i));
                ++i;
            }
        } else {
            const qsizetype start = i;
            while (at(i) > 0x20 && at(i) != delimiter) ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (blank(i)) ++i;
        if (at(i) == delimiter) {
            if (at(i + 1) == 0) items << QString();
            do ++i;
            while (blank(i));
        }
    }
    return items;
}

struct TSelectedIds {
    QString Vid, Pid;
};

// The vendor and product id texts a device name selects: its first
// "-"-separated item split at "&"; the first four characters of each (the
// VID_ and PID_ prefixes) are dropped without being checked. Fewer than two
// ids select nothing.
TSelectedIds SelectedIds(const QString& name)
{
    const QStringList parts = DelimitedItems(name, u'-');
    const QStringList ids = DelimitedItems(parts.isEmpty() ? QString() : parts.first(), u'&');
    if (ids.size() < 2) return {};
    return {ids[0].mid(4), ids[1].mid(4)};
}

// The product id of the interface with this device path: the one that its
// listed name selects. A device is the chosen one when this equals PID; the
// id text found elsewhere in the path (the vendor id, the serial number) does
// not make it so.
QString ProductIdOf(const QString& devicePath)
{
    return SelectedIds(IdentityPart(devicePath)).Pid;
}

}  // namespace

class TUSBCommPrivate {
public:
    explicit TUSBCommPrivate(TUSBComm* owner, std::shared_ptr<IUsbPlatform> platform)
        : q(owner), Platform(platform ? std::move(platform) : MakeSystemUsbPlatform())
    {
    }

    TUSBComm* q;
    std::shared_ptr<IUsbPlatform> Platform;
    QSocketNotifier* Notifier = nullptr;

    // Serialises SelectDevice, Open, Close and SendData.
    mutable std::mutex Lock;
    int Fd = -1;       // the open device; -1 while closed
    QString OpenPath;  // device path of the open device (upper case)
    int CloseFd = -1;  // eventfd: readable once Close wants both threads to end
    std::thread Reader, Writer;
    std::atomic<bool> ReaderAlive{false}, WriterAlive{false};

    // The writer's queue.
    std::mutex QueueLock;
    std::condition_variable QueueCond;
    std::deque<QByteArray> Queue;
    bool Closing = false;

    void Fire(const TUSBComm::TNotifyEvent& event);
    void DeliverData(const QByteArray& block);
    void DeliverSendEmpty();
    void MonitorReadable();

    void ReadLoop(int fd, int closeFd);
    void WriteLoop(int fd, int closeFd);
    bool WriteBlock(int fd, int closeFd, const QByteArray& block);
    void StopThreads();
};

namespace {
void ReportEscaped(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        ReportApplicationError(e.Message());
    } catch (const std::exception& e) {
        ReportApplicationError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportApplicationError(QStringLiteral("Unknown error"));
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Events in the creating thread

void TUSBCommPrivate::Fire(const TUSBComm::TNotifyEvent& event)
{
    if (!event) return;
    const TUSBComm::TNotifyEvent call = event;  // a handler may reassign the event
    ReportEscaped([&] { call(q); });
}

void TUSBCommPrivate::DeliverData(const QByteArray& block)
{
    if (!q->OnReceiveData) return;
    const TUSBComm::TReceiveDataEvent call = q->OnReceiveData;
    ReportEscaped([&] {
        call(q, reinterpret_cast<const uint8_t*>(block.constData()), uint16_t(block.size()));
    });
}

void TUSBCommPrivate::DeliverSendEmpty()
{
    if (!q->OnSendDataEmpty) return;
    const TUSBComm::TSendDataEmptyEvent call = q->OnSendDataEmpty;
    ReportEscaped([&] { call(q); });
}

void TUSBCommPrivate::MonitorReadable()
{
    const std::vector<TUsbHotPlugAction> actions = Platform->ReadMonitor();
    for (TUsbHotPlugAction action : actions)
        Fire(action == TUsbHotPlugAction::Arrival ? q->OnUSBArrival : q->OnUSBRemove);
}

// ---------------------------------------------------------------------------
// Reader and writer

void TUSBCommPrivate::ReadLoop(int fd, int closeFd)
{
    uint8_t buffer[kReadBlock];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {closeFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents & POLLNVAL) break;
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // One copy per block; it belongs to the queued call from here on.
            QByteArray block(reinterpret_cast<const char*>(buffer), qsizetype(n));
            QMetaObject::invokeMethod(
                q, [this, block] { DeliverData(block); }, Qt::QueuedConnection);
            continue;
        }
        if (n == 0) break;  // end of file: the device is gone
        if (errno == EINTR) continue;
        // A hung-up or failed device that reports nothing to read must not
        // keep the reader spinning.
        if (errno == EAGAIN && (fds[0].revents & (POLLERR | POLLHUP)) == 0) continue;
        break;
    }
    ReaderAlive.store(false);
}

bool TUSBCommPrivate::WriteBlock(int fd, int closeFd, const QByteArray& block)
{
    const char* data = block.constData();
    qsizetype remaining = block.size();
    while (remaining > 0) {
        const ssize_t n = ::write(fd, data, size_t(remaining));
        if (n > 0) {
            data += n;
            remaining -= n;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {closeFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno != EINTR) return false;
        if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL)) return false;
    }
    return true;
}

void TUSBCommPrivate::WriteLoop(int fd, int closeFd)
{
    bool notify = true;  // report the next time the queue runs empty
    for (;;) {
        QByteArray block;
        bool empty = false;
        {
            std::unique_lock<std::mutex> lock(QueueLock);
            if (Closing) break;
            if (Queue.empty()) {
                q->SendDataEmpty.store(true);
                empty = true;
            } else {
                block = std::move(Queue.front());
                Queue.pop_front();
            }
        }
        if (empty) {
            if (notify) {
                QMetaObject::invokeMethod(
                    q, [this] { DeliverSendEmpty(); }, Qt::QueuedConnection);
                notify = false;
            }
            std::unique_lock<std::mutex> lock(QueueLock);
            QueueCond.wait(lock, [this] { return Closing || !Queue.empty(); });
            continue;
        }
        if (!WriteBlock(fd, closeFd, block)) break;
        notify = true;
    }
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        Queue.clear();  // blocks still queued are dropped unwritten
        q->SendDataEmpty.store(true);
    }
    WriterAlive.store(false);
}

// Ends both threads; the caller holds Lock. Every wait inside them includes
// the close signal, so the joins are bounded.
void TUSBCommPrivate::StopThreads()
{
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        Closing = true;
    }
    QueueCond.notify_all();
    if (CloseFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(CloseFd, &one, sizeof one);
    }
    if (Reader.joinable()) Reader.join();
    if (Writer.joinable()) Writer.join();
    std::lock_guard<std::mutex> lock(QueueLock);
    Queue.clear();
    q->SendDataEmpty.store(true);
}

// ---------------------------------------------------------------------------
// TUSBComm

TUSBComm::TUSBComm(QObject* owner, std::shared_ptr<IUsbPlatform> platform)
    : QObject(owner), d(std::make_unique<TUSBCommPrivate>(this, std::move(platform)))
{
    SendDataEmpty.store(true);
    const int fd = d->Platform->StartMonitor();
    if (fd >= 0) {
        d->Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(d->Notifier, &QSocketNotifier::activated, this, [this] { d->MonitorReadable(); });
    }
}

TUSBComm::~TUSBComm()
{
    Close();
    if (d->Notifier) {
        d->Notifier->setEnabled(false);
        delete d->Notifier;
        d->Notifier = nullptr;
    }
    d->Platform->StopMonitor();
}

void TUSBComm::ListDevices(QStringList& names)
{
    std::vector<TUsbPrinterInterface> found;
    if (!d->Platform->ListPrinters(found)) throw ECommsError(kNoDeviceSet);
    names.clear();
    for (const TUsbPrinterInterface& item : found) {
        QString name = IdentityPart(item.DevicePath);
        if (item.HasLocation) {
            QString location = item.Location;
            const qsizetype zero = location.indexOf(QChar(0));
            if (zero >= 0) location.truncate(zero);
            name += u'-' + location.left(kMaxLocation);
        }
        names << name;
    }
}

void TUSBComm::SelectDevice(const QString& name)
{
    std::lock_guard<std::mutex> lock(d->Lock);
    const TSelectedIds ids = SelectedIds(name);
    Vid = ids.Vid;
    PID = ids.Pid;
}

void TUSBComm::Open()
{
    std::lock_guard<std::mutex> lock(d->Lock);
    if (d->Fd >= 0) {
        // The open device stays open while it is the chosen one (or none is
        // chosen); another chosen device takes its place.
        if (PID.isEmpty() || ProductIdOf(d->OpenPath) == PID) return;
        d->StopThreads();
        ::close(d->CloseFd);
        ::close(d->Fd);
        d->CloseFd = d->Fd = -1;
        d->OpenPath.clear();
    }

    std::vector<TUsbPrinterInterface> found;
    if (!d->Platform->ListPrinters(found)) throw ECommsError(kNoDeviceSet);
    int fd = -1;
    QString openPath;
    if (!PID.isEmpty()) {
        for (const TUsbPrinterInterface& item : found) {
            const QString path = AsciiUpper(item.DevicePath);
            if (ProductIdOf(path) != PID) continue;
            const QByteArray node = item.DevNode.toLocal8Bit();
            const int f = ::open(node.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (f < 0) continue;
            // Exclusive: a printer another program holds is not shared.
            if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
                ::close(f);
                continue;
            }
            fd = f;
            openPath = path;
            break;
        }
    }
    if (fd < 0) throw ECommsError(kOpenFailed);

    // Stale input of a terminal-like node is discarded; other nodes refuse
    // the request, which does not matter.
    ::tcflush(fd, TCIOFLUSH);
    SendDataEmpty.store(true);

    const int closeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (closeFd < 0) {
        ::close(fd);
        throw ECommsError(kNoEvent);
    }
    d->Fd = fd;
    d->CloseFd = closeFd;
    d->OpenPath = openPath;
    {
        std::lock_guard<std::mutex> qlock(d->QueueLock);
        d->Closing = false;
        d->Queue.clear();
    }
    auto giveUp = [&](const QString& text) {
        d->StopThreads();
        ::close(d->CloseFd);
        ::close(d->Fd);
        d->CloseFd = d->Fd = -1;
        d->OpenPath.clear();
        throw ECommsError(text);
    };
    try {
        d->ReaderAlive.store(true);
        d->Reader = std::thread([this, fd, closeFd] { d->ReadLoop(fd, closeFd); });
    } catch (const std::system_error&) {
        d->ReaderAlive.store(false);
        giveUp(kNoReader);
    }
    try {
        d->WriterAlive.store(true);
        d->Writer = std::thread([this, fd, closeFd] { d->WriteLoop(fd, closeFd); });
    } catch (const std::system_error&) {
        d->WriterAlive.store(false);
        giveUp(kNoWriter);
    }
}

void TUSBComm::Close()
{
    std::lock_guard<std::mutex> lock(d->Lock);
    if (d->Fd < 0) return;
    d->StopThreads();
    ::close(d->CloseFd);
    ::close(d->Fd);  // also releases the exclusive lock
    d->CloseFd = d->Fd = -1;
    d->OpenPath.clear();
}

bool TUSBComm::IsOpen() const
{
    std::lock_guard<std::mutex> lock(d->Lock);
    return d->Fd >= 0;
}

bool TUSBComm::SendData(const uint8_t* data, uint16_t len)
{
    std::lock_guard<std::mutex> lock(d->Lock);
    if (d->Fd < 0 || !d->Writer.joinable() || !d->WriterAlive.load() || len == 0 || !data) return false;
    try {
        QByteArray block(reinterpret_cast<const char*>(data), qsizetype(len));
        std::lock_guard<std::mutex> qlock(d->QueueLock);
        d->Queue.push_back(std::move(block));
        SendDataEmpty.store(false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    d->QueueCond.notify_one();
    return true;
}

bool TUSBComm::ReaderRunning() const
{
    return d->ReaderAlive.load();
}

bool TUSBComm::WriterRunning() const
{
    return d->WriterAlive.load();
}
