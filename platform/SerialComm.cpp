#include "SerialComm.h"
#include "Exceptions.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The QSerialPort, its block timer and the block being collected live in a
// thread of their own and are touched only there. Calls from other threads
// are handed over as queued calls (Open and Close wait for theirs); the port
// thread never waits for any other thread, so Open and Close cannot deadlock
// whichever thread calls them. Received blocks and the send-queue-empty
// event go back to the thread that created the component as queued calls.
//
// A write with nothing queued before it does not wait for the port thread:
// the caller hands the bytes to the device's descriptor itself (the
// QSerialPort object is not touched, and has nothing buffered then), under
// the send lock that the port thread takes before it closes the descriptor.
// Only what the device does not take at once goes through the port thread.
//
// Every write also moves on the time at which a line at the opened rate
// would have carried every byte handed over so far: a wait for the device to
// take the bytes is bounded by it (plus a margin), whatever the device, the
// driver or a pseudo-terminal buffers on the way.
//
// Every Open and Close starts a new epoch. A queued call carries the epoch
// it was made in and is dropped when that epoch has ended, so nothing that
// was received or sent before a Close is delivered after it.
namespace {
int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nanoseconds that `bytes` bytes take on a line at this rate, 10 bits each.
int64_t LineNs(int64_t bytes, int baud)
{
    if (baud <= 0) return 0;
    return bytes * 10 * 1000000000 / baud;
}
}  // namespace

class TCommPrivate {
public:
    static constexpr int kMaxBlock = 4096;

    explicit TCommPrivate(TComm* owner) : q(owner)
    {
        Thread.setObjectName(QStringLiteral("TComm port"));
        Ctx = new QObject;
        Ctx->moveToThread(&Thread);
        Thread.start();
        RunInPort([this] { SetUpInPort(); });
    }

    ~TCommPrivate()
    {
        RunInPort([this] {
            delete Port;
            Port = nullptr;
            delete Timer;
            Timer = nullptr;
        });
        Thread.quit();
        Thread.wait();
        delete Ctx;
    }

    // Runs fn in the port thread and waits for it.
    template <typename F>
    void RunInPort(F fn)
    {
        if (QThread::currentThread() == &Thread) fn();
        else QMetaObject::invokeMethod(Ctx, std::move(fn), Qt::BlockingQueuedConnection);
    }

    bool InOwnerThread() const { return QThread::currentThread() == q->thread(); }

    // --- port thread ---------------------------------------------------

    void SetUpInPort()
    {
        Port = new QSerialPort(Ctx);
        Timer = new QTimer(Ctx);
        Timer->setSingleShot(true);
        Timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(Timer, &QTimer::timeout, Ctx, [this] { FlushBlock(); });
        QObject::connect(Port, &QSerialPort::readyRead, Ctx, [this] { ReadInPort(); });
        QObject::connect(Port, &QSerialPort::bytesWritten, Ctx, [this] { CheckSendEmpty(); });
        QObject::connect(Port, &QSerialPort::errorOccurred, Ctx, [this](QSerialPort::SerialPortError error) {
            // The device went away (unplugged, or the other end of a
            // pseudo-terminal closed): the port is of no further use, and
            // left open it would keep reporting end-of-file in a busy loop.
            if (error != QSerialPort::ResourceError && !(error == QSerialPort::ReadError && HungUp())) return;
            const quint64 epoch = Epoch.load();
            QMetaObject::invokeMethod(Ctx, [this, epoch] {
                if (epoch == Epoch.load()) CloseInPort();
            }, Qt::QueuedConnection);
        });
    }

    bool HungUp() const
    {
        if (!Port->isOpen() || Port->handle() < 0) return true;
        pollfd pfd{int(Port->handle()), POLLIN, 0};
        return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    bool Writable() const
    {
        if (!Port->isOpen() || Port->handle() < 0) return false;
        pollfd pfd{int(Port->handle()), POLLOUT, 0};
        return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLOUT) && !(pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    enum TOpenResult { orOpened, orAlreadyOpen, orFailed };

    struct TSettings {
        QString Name;
        int BaudRate;
        bool XonXoff;
        bool Dtr;
        bool Rts;
    };

    TOpenResult OpenInPort(const TSettings& s)
    {
        if (Port->isOpen()) return orAlreadyOpen;
        if (s.Name.isEmpty() || s.BaudRate <= 0) return orFailed;
        Port->setPortName(s.Name);
        if (!Port->setBaudRate(s.BaudRate)) {
            Port->clearError();
            return orFailed;
        }
        Port->setDataBits(QSerialPort::Data8);
        Port->setParity(QSerialPort::NoParity);
        Port->setStopBits(QSerialPort::OneStop);
        Port->setFlowControl(s.XonXoff ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl);
        if (!Port->open(QIODevice::ReadWrite)) {
            Port->clearError();
            return orFailed;
        }
        // Pseudo-terminals and some adapters refuse the modem lines; the
        // port is usable all the same.
        Port->setDataTerminalReady(s.Dtr);
        Port->setRequestToSend(s.Rts);
        Port->clearError();
        Block.clear();
        {
            std::lock_guard<std::mutex> lock(SendMutex);
            ++Epoch;
            QueuedSends = 0;
            SendEmpty = true;
            Dropped = false;
            LineBaud = s.BaudRate;
            LineFreeNs = 0;
            // Direct writes need a descriptor that never blocks.
            const int fd = int(Port->handle());
            DirectFd = fd >= 0 && (::fcntl(fd, F_GETFL) & O_NONBLOCK) ? fd : -1;
        }
        Opened = true;
        return orOpened;
    }

    void CloseInPort()
    {
        Timer->stop();
        Block.clear();
        Opened = false;
        {
            // No direct write is under way, and none starts, once the
            // descriptor is closed.
            std::lock_guard<std::mutex> lock(SendMutex);
            // What was not handed to the device yet is lost with the port.
            if (QueuedSends > 0 || (Port->isOpen() && Port->bytesToWrite() > 0)) Dropped = true;
            DirectFd = -1;
            ++Epoch;
            QueuedSends = 0;
            SendEmpty = true;
        }
        TakenCond.notify_all();
        if (Port->isOpen()) Port->close();
        Port->clearError();
    }

    void ReadInPort()
    {
        if (!Port->isOpen()) return;
        Block += Port->readAll();
        while (Block.size() >= kMaxBlock) {
            Deliver(Block.left(kMaxBlock));
            Block.remove(0, kMaxBlock);
        }
        RestartBlockTimer();
    }

    // A block ends after the read interval passes without a new byte; an
    // interval of 1 ms or less hands over what has arrived at once.
    void RestartBlockTimer()
    {
        if (Block.isEmpty()) {
            Timer->stop();
            return;
        }
        const int interval = Interval.load();
        if (interval <= 1) FlushBlock();
        else Timer->start(interval);
    }

    void FlushBlock()
    {
        Timer->stop();
        if (Block.isEmpty()) return;
        Deliver(Block);
        Block.clear();
    }

    void Deliver(const QByteArray& bytes)
    {
        const quint64 epoch = Epoch.load();
        QMetaObject::invokeMethod(q, [this, epoch, bytes] {
            std::lock_guard<std::recursive_mutex> lock(DeliverMutex);
            if (epoch != Epoch.load() || !q->OnReceiveData) return;
            q->OnReceiveData(q, reinterpret_cast<const uint8_t*>(bytes.constData()), uint16_t(bytes.size()));
        }, Qt::QueuedConnection);
    }

    void WriteInPort(quint64 epoch, const QByteArray& bytes)
    {
        {
            std::lock_guard<std::mutex> lock(SendMutex);
            if (epoch != Epoch.load()) return;  // queued before a Close
            --QueuedSends;
        }
        if (Port && Port->isOpen()) {
            // QSerialPort only buffers the bytes and writes them on its next
            // round through the event loop. When nothing waits before them and
            // the device has room, they are handed over at once. (Never into a
            // full device: QSerialPort takes the EAGAIN for a lost device.)
            const bool nothingQueued = Port->bytesToWrite() == 0;
            Port->write(bytes);
            if (nothingQueued && Writable()) Port->flush();
        }
        CheckSendEmpty();
    }

    // Hands as much as the device takes at once to it, from the calling
    // thread (send lock held, nothing queued). The count written, or -1 when
    // the device failed.
    int WriteDirect(const uint8_t* data, int len)
    {
        int done = 0;
        while (done < len) {
            const ssize_t n = ::write(DirectFd, data + done, size_t(len - done));
            if (n > 0) {
                done += int(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                return -1;
            }
        }
        return done;
    }

    void NotifySendEmpty(quint64 epoch)
    {
        QMetaObject::invokeMethod(q, [this, epoch] {
            std::lock_guard<std::recursive_mutex> lock(DeliverMutex);
            if (epoch != Epoch.load() || !q->OnSendDataEmpty) return;
            q->OnSendDataEmpty(q);
        }, Qt::QueuedConnection);
    }

    void CheckSendEmpty()
    {
        quint64 epoch;
        {
            std::lock_guard<std::mutex> lock(SendMutex);
            if (SendEmpty || QueuedSends > 0) return;
            if (Port && Port->isOpen() && Port->bytesToWrite() > 0) return;
            SendEmpty = true;
            epoch = Epoch.load();
        }
        TakenCond.notify_all();
        NotifySendEmpty(epoch);
    }

    TComm* const q;
    QThread Thread;
    QObject* Ctx = nullptr;          // lives in Thread
    QSerialPort* Port = nullptr;     // port thread only
    QTimer* Timer = nullptr;         // port thread only
    QByteArray Block;                // port thread only

    std::atomic<bool> Opened{false};
    std::atomic<int> Interval{20};
    std::atomic<quint64> Epoch{0};

    // True when the driver reports nothing left in its output queue (send
    // lock held). A pseudo-terminal reports none.
    bool DriverQueueEmpty() const
    {
        int n = 0;
        if (DirectFd < 0 || ::ioctl(DirectFd, TIOCOUTQ, &n) != 0) return true;
        return n <= 0;
    }

    mutable std::mutex SendMutex;    // Epoch changes, QueuedSends, SendEmpty, DirectFd, direct writes, line time
    int QueuedSends = 0;
    bool SendEmpty = true;
    int DirectFd = -1;               // the open port's descriptor, for direct writes
    bool Dropped = false;            // the last close threw away bytes not yet written
    int LineBaud = 0;                // the rate the port was opened at
    int64_t LineFreeNs = 0;          // when a line at LineBaud has carried every byte handed over
    std::condition_variable TakenCond;  // SendEmpty set, or the port closed

    // Held while an event handler runs in the owner thread; a Close from
    // another thread waits for a running handler before it returns.
    std::recursive_mutex DeliverMutex;
};

TComm::TComm(QObject* parent) : QObject(parent), d(std::make_unique<TCommPrivate>(this)) {}

TComm::~TComm()
{
    Close();
    d.reset();
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void TComm::SetReadTimeouts(int intervalMs, int /*totalMultiplier*/, int /*totalConstant*/)
{
    // Only the interval matters here: blocks are handed over as they end,
    // and the callers wait for replies with limits of their own.
    d->Interval = intervalMs;
    QMetaObject::invokeMethod(d->Ctx, [p = d.get()] {
        if (p->Port && p->Port->isOpen()) p->RestartBlockTimer();
    }, Qt::QueuedConnection);
}

int TComm::ReadIntervalTimeout() const
{
    return d->Interval.load();
}

void TComm::Open()
{
    const TCommPrivate::TSettings settings{CommName, BaudRate, Inx_XonXoffFlow || Outx_XonXoffFlow,
                                           DtrControl == DtrEnable, RtsControl == RtsEnable};
    TCommPrivate::TOpenResult result = TCommPrivate::orFailed;
    d->RunInPort([&] { result = d->OpenInPort(settings); });
    if (result == TCommPrivate::orAlreadyOpen) throw ECommsError(QStringLiteral("This serial port already opened"));
    if (result == TCommPrivate::orFailed) throw ECommsError(QStringLiteral("Error opening serial port"));
}

void TComm::Close()
{
    d->RunInPort([this] { d->CloseInPort(); });
    // A handler that is running in the owner thread finishes before Close
    // returns (not waited for when Close is called from that thread itself).
    if (!d->InOwnerThread()) {
        std::lock_guard<std::recursive_mutex> lock(d->DeliverMutex);
    }
}

bool TComm::IsOpen() const
{
    return d->Opened.load();
}

bool TComm::SendData(const uint8_t* data, uint16_t len)
{
    if (len == 0 || !data || !d->Opened.load()) return false;
    quint64 epoch;
    int direct = 0;
    {
        std::lock_guard<std::mutex> lock(d->SendMutex);
        epoch = d->Epoch.load();
        d->LineFreeNs = std::max(d->LineFreeNs, SteadyNs()) + LineNs(len, d->LineBaud);
        if (d->SendEmpty && d->QueuedSends == 0 && d->DirectFd >= 0) {
            direct = d->WriteDirect(data, len);
            if (direct < 0) return false;  // the device failed; the port thread learns it on its own
            if (direct == len) {
                d->NotifySendEmpty(epoch);
                return true;
            }
        }
        ++d->QueuedSends;
        d->SendEmpty = false;
        // Posted under the send lock: a write that went to the device in part
        // must have its rest queued before any other thread's write can be.
        const QByteArray bytes(reinterpret_cast<const char*>(data) + direct, len - direct);
        QMetaObject::invokeMethod(d->Ctx, [p = d.get(), epoch, bytes] { p->WriteInPort(epoch, bytes); },
                                  Qt::QueuedConnection);
    }
    return true;
}

bool TComm::SendDataEmpty() const
{
    std::lock_guard<std::mutex> lock(d->SendMutex);
    return d->SendEmpty;
}

bool TComm::WaitAllTaken(int marginMs)
{
    std::unique_lock<std::mutex> lock(d->SendMutex);
    if (!d->Opened.load()) return !d->Dropped;
    const quint64 epoch = d->Epoch.load();
    const int64_t deadline = std::max(d->LineFreeNs, SteadyNs()) + int64_t(std::max(0, marginMs)) * 1000000;
    for (;;) {
        // Closed meanwhile (a hang-up): true only when nothing was lost.
        if (d->Epoch.load() != epoch) return !d->Dropped;
        if (d->SendEmpty && d->DriverQueueEmpty()) return true;
        const int64_t left = deadline - SteadyNs();
        if (left <= 0) return false;
        // The queue running empty wakes the wait at once; the driver's own
        // queue is looked at every few milliseconds.
        d->TakenCond.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(left, 5000000)));
    }
}
