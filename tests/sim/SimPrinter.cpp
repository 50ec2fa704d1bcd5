#include "SimPrinter.h"

#include "Protocol.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int PageSize = 4096;
constexpr int ReadBufferSize = 65536;
// Largest firmware image the simulator keeps (offsets beyond are ignored).
constexpr int MaxFirmwareImage = 16 * 1024 * 1024;
// Paced links: bytes the tool had waiting in a full pty may be taken in at
// most this far back in time.
constexpr int64_t PacingBurstNs = 20000000;
// The most the pty shows as waiting at once (the line discipline's buffer
// holds 4 KiB): a pty this full may have had more bytes behind them.
constexpr int PtyInputFull = 4000;
// How long before a paced hand-over the poll loop wakes to wait out the rest
// awake: a timer wake-up is late by tens of microseconds on a loaded machine
// (30 us typically, 60 us often in a virtual machine), which would add to
// every reply a paced link delivers.
constexpr int64_t HandOverSpinNs = 80000;
// Paced links hand the bytes to the tool as the receive FIFO of a UART
// (16 bytes, as a 16550's) would: when 16 have arrived or when the last one
// of a write has, each no earlier than its last bit. The tool does not get a
// wake-up for every single byte, which no serial driver gives it either.
constexpr int TxFifoBytes = 16;

int64_t SteadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The same clock (CLOCK_MONOTONIC) in nanoseconds, as timerfd takes it.
int64_t SteadyNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Nanoseconds that `bytes` bytes take at this rate, 10 bits each (start, 8
// data, stop), rounded up: byte k of a run has arrived LineSpanNs(k + 1)
// after the run started.
int64_t LineSpanNs(int64_t bytes, int baud)
{
    const __int128 bits = __int128(bytes) * 10 * 1000000000;
    return int64_t((bits + baud - 1) / baud);
}

// How many bytes of a run have arrived completely `elapsedNs` after it started.
int64_t BytesEnded(int64_t elapsedNs, int baud)
{
    if (elapsedNs <= 0) return 0;
    return int64_t(__int128(elapsedNs) * baud / (__int128(10) * 1000000000));
}

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

TPrinterSim::TPrinterSim(TSimOptions options, std::vector<std::unique_ptr<ISimTransport>> extra)
    : FOptions(options)
{
    FStartUs = SteadyUs();
    auto add = [this](std::unique_ptr<ISimTransport> t) {
        auto s = std::make_unique<TLinkState>();
        s->T = std::move(t);
        FLinks.push_back(std::move(s));
    };
    if (options.Serial) add(std::make_unique<TSimPtyTransport>(TSimLink::Serial, true));
    if (options.Udp) {
        auto udp = std::make_unique<TSimUdpTransport>(options.UdpPort, options.UdpIpv6);
        FUdp = udp.get();
        add(std::move(udp));
    }
    if (options.Parallel) {
        auto lpt = std::make_unique<TSimPtyTransport>(TSimLink::Parallel, false);
        FParallelTarget = lpt->Path();
        add(std::move(lpt));
        QByteArray templ = QFile::encodeName(QDir::tempPath() + QStringLiteral("/ovsim-XXXXXX"));
        if (!mkdtemp(templ.data())) throw std::runtime_error("printer simulator: mkdtemp failed");
        FParallelDir = QFile::decodeName(templ);
        SetParallelPresent(true);
    }
    if (options.Usb) add(std::make_unique<TSimPtyTransport>(TSimLink::Usb, true));
    for (auto& t : extra)
        if (t) add(std::move(t));

    FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0) throw std::runtime_error("printer simulator: eventfd failed");
    FTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FTimerFd < 0) {
        ::close(FWakeFd);
        throw std::runtime_error("printer simulator: timerfd failed");
    }
    FThread = std::thread([this] { Run(); });
}

TPrinterSim::~TPrinterSim()
{
    FStop = true;
    Wake();
    if (FThread.joinable()) FThread.join();
    if (FWakeFd >= 0) ::close(FWakeFd);
    if (FTimerFd >= 0) ::close(FTimerFd);
    if (!FParallelDir.isEmpty()) {
        ::unlink(QFile::encodeName(FParallelDir + QStringLiteral("/lp0")).constData());
        ::rmdir(QFile::encodeName(FParallelDir).constData());
    }
}

// ---- where the tool connects ----

TPrinterSim::TLinkState* TPrinterSim::State(TSimLink link) const
{
    for (const auto& s : FLinks)
        if (s->T->Link() == link) return s.get();
    return nullptr;
}

QString TPrinterSim::SlavePath() const
{
    auto* s = State(TSimLink::Serial);
    return s ? s->T->Path() : QString();
}

QString TPrinterSim::UsbPath() const
{
    auto* s = State(TSimLink::Usb);
    return s ? s->T->Path() : QString();
}

int TPrinterSim::Port() const
{
    return FUdp ? FUdp->Port() : 0;
}

QString TPrinterSim::UdpAddress() const
{
    return FUdp ? FUdp->Address() : QString();
}

QString TPrinterSim::ParallelPath() const
{
    return FParallelDir.isEmpty() ? QString() : FParallelDir + QStringLiteral("/lp0");
}

QString TPrinterSim::ParallelDir() const
{
    return FParallelDir;
}

void TPrinterSim::SetParallelPresent(bool present)
{
    if (FParallelDir.isEmpty()) return;
    std::lock_guard lock(FLock);
    const QByteArray link = QFile::encodeName(ParallelPath());
    ::unlink(link.constData());
    if (present && ::symlink(QFile::encodeName(FParallelTarget).constData(), link.constData()) != 0)
        FRecords.Errors << QStringLiteral("parallel: symlink failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    FParallelPresent = present;
}

bool TPrinterSim::ParallelPresent() const
{
    std::lock_guard lock(FLock);
    return FParallelPresent && !FParallelDir.isEmpty();
}

// ---- behaviour ----

TSimBehaviour TPrinterSim::Behaviour() const
{
    std::lock_guard lock(FLock);
    return FBehaviour;
}

void TPrinterSim::SetBehaviour(const TSimBehaviour& b)
{
    std::lock_guard lock(FLock);
    FBehaviour = b;
    FFrameCount = 0;
    FEchoCount = 0;
}

void TPrinterSim::ChangeBehaviour(const std::function<void(TSimBehaviour&)>& change)
{
    std::lock_guard lock(FLock);
    change(FBehaviour);
}

void TPrinterSim::ResetCounters()
{
    std::lock_guard lock(FLock);
    FFrameCount = 0;
    FEchoCount = 0;
}

void TPrinterSim::SetBaudPacing(int baud)
{
    SetBaudPacing(TSimLink::Serial, baud);
}

void TPrinterSim::SetBaudPacing(TSimLink link, int baud)
{
    auto* s = State(link);
    if (!s) return;
    baud = std::max(0, baud);
    s->Baud = baud;
    Wake();
    // A datagram link is never paced. Otherwise wait for the loop to take the
    // rate up, or bytes written next could still be read at the old one.
    if (s->T->IsDatagram()) return;
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s->AppliedBaud.load() != baud && std::chrono::steady_clock::now() < give && !FStop)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void TPrinterSim::DiscardUnread(TSimLink link)
{
    if (auto* s = State(link)) s->T->DiscardUnread();
}

// ---- memory ----

QByteArray TPrinterSim::MemoryLocked(uint32_t address, int length) const
{
    QByteArray out;
    uint64_t a = address;
    const uint64_t end = std::min<uint64_t>(uint64_t(address) + uint64_t(std::max(0, length)), 1ull << 32);
    while (a < end) {
        const uint32_t page = uint32_t(a / PageSize);
        const int off = int(a % PageSize);
        const int n = int(std::min<uint64_t>(end - a, uint64_t(PageSize - off)));
        auto it = FMemory.find(page);
        if (it == FMemory.end())
            out.append(QByteArray(n, char(0xFF)));
        else
            out.append(it->second.constData() + off, n);
        a += uint64_t(n);
    }
    return out;
}

void TPrinterSim::SetMemoryLocked(uint32_t address, const uint8_t* data, int length)
{
    uint64_t a = address;
    int i = 0;
    while (i < length && a < (1ull << 32)) {
        const uint32_t page = uint32_t(a / PageSize);
        const int off = int(a % PageSize);
        const int n = std::min(length - i, PageSize - off);
        auto it = FMemory.find(page);
        if (it == FMemory.end()) it = FMemory.emplace(page, QByteArray(PageSize, char(0xFF))).first;
        std::memcpy(it->second.data() + off, data + i, size_t(n));
        i += n;
        a += uint64_t(n);
    }
}

void TPrinterSim::SetMemory(uint32_t address, const QByteArray& bytes)
{
    std::lock_guard lock(FLock);
    SetMemoryLocked(address, reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
}

QByteArray TPrinterSim::Memory(uint32_t address, int length) const
{
    std::lock_guard lock(FLock);
    return MemoryLocked(address, length);
}

QByteArray TPrinterSim::FirmwareImage() const
{
    std::lock_guard lock(FLock);
    return FFirmware;
}

int TPrinterSim::FirmwareEnds() const
{
    std::lock_guard lock(FLock);
    return FFirmwareEnds;
}

// ---- records ----

TSimRecords TPrinterSim::Records() const
{
    std::lock_guard lock(FLock);
    return FRecords;
}

std::vector<TSimFrame> TPrinterSim::Frames() const
{
    std::lock_guard lock(FLock);
    return FRecords.Frames;
}

std::vector<TSimFrame> TPrinterSim::FramesWithCommand(uint16_t command) const
{
    std::lock_guard lock(FLock);
    std::vector<TSimFrame> out;
    for (const auto& f : FRecords.Frames)
        if (f.Command == command) out.push_back(f);
    return out;
}

QByteArray TPrinterSim::Received(TSimLink link) const
{
    std::lock_guard lock(FLock);
    return FRecords.Received[int(link)];
}

QByteArray TPrinterSim::NonFrameBytes(TSimLink link) const
{
    std::lock_guard lock(FLock);
    return FRecords.NonFrame[int(link)];
}

QByteArray TPrinterSim::Sent(TSimLink link) const
{
    std::lock_guard lock(FLock);
    return FRecords.Sent[int(link)];
}

void TPrinterSim::ClearRecords()
{
    std::lock_guard lock(FLock);
    FRecords = TSimRecords();
}

bool TPrinterSim::WaitUntil(const std::function<bool(const TSimRecords&)>& pred, int timeoutMs) const
{
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                             [&] { return pred(FRecords); });
}

bool TPrinterSim::WaitForFrames(int count, int timeoutMs) const
{
    return WaitUntil([count](const TSimRecords& r) { return int(r.Frames.size()) >= count; }, timeoutMs);
}

bool TPrinterSim::WaitForNonFrameBytes(TSimLink link, int count, int timeoutMs) const
{
    return WaitUntil([=](const TSimRecords& r) { return r.NonFrame[int(link)].size() >= count; }, timeoutMs);
}

bool TPrinterSim::WaitForReceived(TSimLink link, int count, int timeoutMs) const
{
    return WaitUntil([=](const TSimRecords& r) { return r.Received[int(link)].size() >= count; }, timeoutMs);
}

void TPrinterSim::SetLogger(std::function<void(const QString&)> logger)
{
    std::lock_guard lock(FLock);
    FLogging = bool(logger);
    FLogger = std::move(logger);
}

void TPrinterSim::Log(const QString& line)
{
    std::function<void(const QString&)> logger;
    {
        std::lock_guard lock(FLock);
        logger = FLogger;
    }
    if (logger) logger(line);
}

int64_t TPrinterSim::NowUs() const
{
    return SteadyUs();
}

int64_t TPrinterSim::ElapsedMs() const
{
    return (SteadyUs() - FStartUs) / 1000;
}

// ---- the worker ----

void TPrinterSim::Wake()
{
    if (FWakeFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FWakeFd, &one, sizeof one);
}

void TPrinterSim::Run()
{
    // Paced links wake the loop at line times, down to a byte time (about
    // 11 us at 921600 baud); the default timer slack of 50 us would stretch
    // every one of them.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<pollfd> fds;
    while (!FStop) {
        int64_t now = SteadyNs();
        int64_t deadline = now + 1000000000;
        // The earliest time at which a paced link hands bytes to the tool.
        int64_t handOver = INT64_MAX;
        fds.assign({pollfd{FWakeFd, POLLIN, 0}, pollfd{FTimerFd, POLLIN, 0}});
        for (auto& sp : FLinks) {
            TLinkState& s = *sp;
            const int baud = s.T->IsDatagram() ? 0 : s.Baud.load();
            if (baud != s.PacedBaud) ResetPacing(s, baud, now);
            short events = 0;
            if (s.RetryReadNs > now)
                deadline = std::min(deadline, s.RetryReadNs);
            else if (baud > 0 && s.RxUnread > 0)
                deadline = std::min(deadline, RxWakeNs(s, baud));  // bytes seen stay in the pty until due
            else
                events |= POLLIN;
            if (!s.Out.empty()) {
                const int64_t due = baud > 0 ? TxNextEndNs(s, baud) : s.Out.front().DueNs;
                if (due > now && baud > 0)
                    handOver = std::min(handOver, due);
                else if (due > now)
                    deadline = std::min(deadline, due);
                else if (s.WantOut)
                    events |= POLLOUT;
                else
                    deadline = now;
            }
            if (s.Parser.PendingHeader())
                deadline = std::min(deadline, (s.LastRxUs + int64_t(FOptions.IdleFlushMs) * 1000) * 1000);
            fds.push_back(pollfd{s.T->Fd(), events, 0});
        }
        // Deadlines are absolute timer expiries. A hand-over to the tool is
        // waited for on a timer that fires a little early and the rest is
        // waited out awake (below): waking from a timer takes tens of
        // microseconds on a loaded machine, which would delay every reply.
        // Reception needs no such care: a reply starts from the line time of
        // the request's last byte however late the loop sees it, and it
        // reaches the tool only at a hand-over.
        const bool atHandOver = handOver <= deadline;
        deadline = std::min(deadline, handOver);
        const int64_t wakeAt = atHandOver ? deadline - HandOverSpinNs : deadline;
        int rc;
        if (wakeAt <= now) {
            const timespec zero{0, 0};
            rc = ppoll(fds.data(), nfds_t(fds.size()), &zero, nullptr);
        } else {
            itimerspec its{};
            its.it_value.tv_sec = time_t(wakeAt / 1000000000);
            its.it_value.tv_nsec = long(wakeAt % 1000000000);
            timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME, &its, nullptr);
            rc = ppoll(fds.data(), nfds_t(fds.size()), nullptr, nullptr);
        }
        if (rc < 0 && errno != EINTR) {
            std::lock_guard lock(FLock);
            FRecords.Errors << QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (FStop) break;
        bool linkEvent = false;
        if (rc > 0) {
            uint64_t v;
            if (fds[0].revents & POLLIN) {
                [[maybe_unused]] ssize_t n = ::read(FWakeFd, &v, sizeof v);
            }
            if (fds[1].revents & POLLIN) {
                [[maybe_unused]] ssize_t n = ::read(FTimerFd, &v, sizeof v);
            }
            for (size_t i = 2; i < fds.size(); ++i) linkEvent = linkEvent || fds[i].revents != 0;
        }
        now = SteadyNs();
        if (atHandOver && !linkEvent && !(rc > 0 && (fds[0].revents & POLLIN)) && deadline - now <= HandOverSpinNs) {
            // Bounded (HandOverSpinNs at most) and only on a paced link.
            while ((now = SteadyNs()) < deadline && !FStop) CpuRelax();
        }
        for (size_t i = 0; i < FLinks.size(); ++i) {
            TLinkState& s = *FLinks[i];
            const short rev = rc > 0 ? fds[i + 2].revents : 0;
            const bool readable = rev & (POLLIN | POLLERR | POLLHUP);
            if (rev & POLLOUT) {
                s.WantOut = false;
                // Bytes held back by a full pty go on from now.
                if (s.PacedBaud > 0 && !s.Out.empty()) {
                    s.Out.front().LineNs = now;
                    s.Out.front().LineFrom = s.Out.front().Offset;
                }
            }
            if (s.PacedBaud > 0) {
                if (readable || s.RxUnread > 0) ReadPaced(s, s.PacedBaud, now, readable);
            } else if (readable) {
                ReadLink(s, now);
            }
            WriteLink(s, now);
            if (s.Parser.PendingHeader() && now / 1000 - s.LastRxUs >= int64_t(FOptions.IdleFlushMs) * 1000) {
                QByteArray batch;
                TSimPeer none;
                s.RxAtNs = now;
                s.Parser.Flush([&](uint8_t b) { OnByte(s, b, none, batch); });
                if (!batch.isEmpty() && FLogging)
                    Log(QStringLiteral("%1: %2 non-frame bytes: %3")
                            .arg(SimLinkName(s.T->Link()))
                            .arg(batch.size())
                            .arg(HexBytes(batch)));
            }
        }
    }
}

void TPrinterSim::ResetPacing(TLinkState& s, int baud, int64_t now)
{
    // A new rate (or none): what waits in the pty is seen afresh and goes on
    // the line from now.
    s.PacedBaud = baud;
    s.AppliedBaud = baud;
    s.RxRunNs = now;
    s.RxTaken = 0;
    s.RxUnread = 0;
    s.RxBacklog = false;
    s.TxLineEndNs = now;
    if (!s.Out.empty()) s.Out.front().LineNs = -1;
}

int64_t TPrinterSim::RxWakeNs(const TLinkState& s, int baud) const
{
    // The next byte the parser decides on, or the last one seen (after it
    // the simulator watches the pty for new bytes again).
    const int64_t upTo = s.RxTaken + std::min(s.Parser.BytesToDecision(), s.RxUnread);
    return s.RxRunNs + LineSpanNs(upTo, baud);
}

int64_t TPrinterSim::TxNextEndNs(TLinkState& s, int baud)
{
    TChunk& c = s.Out.front();
    if (c.LineNs < 0) {
        // The line is free after the last byte written and the chunk is due.
        c.LineNs = std::max(s.TxLineEndNs, c.DueNs);
        c.LineFrom = c.Offset;
    }
    const int next = std::min<int>(int(c.Bytes.size()) - c.Offset, TxFifoBytes);
    return c.LineNs + LineSpanNs(c.Offset - c.LineFrom + std::max(1, next), baud);
}

void TPrinterSim::ReadPaced(TLinkState& s, int baud, int64_t now, bool readable)
{
    static thread_local std::vector<uint8_t> buf(ReadBufferSize);
    // The bytes whose last bit has arrived by now are taken in.
    if (s.RxUnread > 0) {
        const int64_t due = std::min<int64_t>(BytesEnded(now - s.RxRunNs, baud) - s.RxTaken, s.RxUnread);
        if (due > 0) {
            TSimPeer peer;
            const int n = s.T->Read(buf.data(), int(std::min<int64_t>(due, ReadBufferSize)), &peer);
            if (n < 0) {
                // An error on the descriptor: try again a little later rather than spin.
                s.RetryReadNs = now + 20000000;
                s.RxUnread = 0;
                return;
            }
            const int64_t first = s.RxTaken;
            s.RxTaken += n;
            s.RxUnread = n < due ? 0 : s.RxUnread - n;  // fewer: the pty lost some (a flush)
            if (n > 0) Consume(s, buf.data(), n, peer, s.RxRunNs, first, baud);
        }
    }
    // Bytes the tool has written since the last look go on the line behind
    // those seen before.
    int avail = 0;
    if (::ioctl(s.T->Fd(), FIONREAD, &avail) != 0) avail = 0;
    if (avail > s.RxUnread) {
        const int64_t lineEnd = s.RxRunNs + LineSpanNs(s.RxTaken + s.RxUnread, baud);
        if (s.RxUnread == 0 && lineEnd < now) {
            // The line was idle: the new bytes start now, not at the end of the
            // last ones (that time is not line time). Only when the pty was
            // full had they been waiting behind those, without a gap.
            s.RxRunNs = s.RxBacklog ? std::max(lineEnd, now - PacingBurstNs) : now;
            s.RxTaken = 0;
        }
        s.RxUnread = avail;
    } else if (avail < s.RxUnread) {
        s.RxUnread = avail;
    }
    s.RxBacklog = avail >= PtyInputFull;
    // Woken for input that is not there (a hang-up): look again a little later.
    if (readable && avail == 0 && s.RxUnread == 0) s.RetryReadNs = now + 2000000;
}

void TPrinterSim::ReadLink(TLinkState& s, int64_t now)
{
    static thread_local std::vector<uint8_t> buf(ReadBufferSize);
    const bool datagram = s.T->IsDatagram();
    TSimPeer peer;
    const int n = s.T->Read(buf.data(), ReadBufferSize, &peer);
    if (n < 0) {
        // An error on the descriptor: try again a little later rather than spin.
        s.RetryReadNs = now + 20000000;
        return;
    }
    if (n == 0) {
        if (!datagram) s.RetryReadNs = now + 2000000;
        return;
    }
    Consume(s, buf.data(), n, peer, now, 0, 0);
}

void TPrinterSim::Consume(TLinkState& s, const uint8_t* data, int n, const TSimPeer& peer, int64_t runNs,
                          int64_t first, int baud)
{
    const bool datagram = s.T->IsDatagram();
    s.LastRxUs = SteadyNs() / 1000;
    const int li = int(s.T->Link());
    {
        std::lock_guard lock(FLock);
        FRecords.Received[li].append(reinterpret_cast<const char*>(data), n);
        FRecords.Arrivals.push_back(
            TSimArrival{s.T->Link(), (NowUs() - FStartUs) / 1000, QByteArray(reinterpret_cast<const char*>(data), n)});
        if (datagram) ++FRecords.Datagrams;
    }
    FChanged.notify_all();

    QByteArray batch;
    auto flushLog = [&] {
        if (batch.isEmpty()) return;
        if (FLogging) Log(QStringLiteral("%1: %2 non-frame bytes: %3").arg(SimLinkName(s.T->Link())).arg(batch.size()).arg(HexBytes(batch)));
        batch.clear();
    };
    const TSimFrameParser::TByteSink onByte = [&](uint8_t b) { OnByte(s, b, peer, batch); };
    const TSimFrameParser::TFrameSink onFrame = [&](TSimFrame&& f) {
        flushLog();
        OnFrame(s, std::move(f), peer);
    };
    const int rejectedBefore = s.Parser.RejectedHeaders();
    if (baud > 0) {
        // Up to each byte the parser decides on, with that byte's line time,
        // which a reply to it starts from.
        for (int i = 0; i < n;) {
            const int k = std::min(n - i, std::max(1, s.Parser.BytesToDecision()));
            s.RxAtNs = runNs + LineSpanNs(first + i + k, baud);
            s.Parser.Feed(data + i, k, onFrame, onByte);
            i += k;
        }
    } else {
        s.RxAtNs = runNs;
        s.Parser.Feed(data, n, onFrame, onByte);
    }
    if (datagram) s.Parser.Flush(onByte);
    flushLog();
    if (s.Parser.RejectedHeaders() != rejectedBefore) {
        std::lock_guard lock(FLock);
        FRecords.RejectedHeaders[li] += s.Parser.RejectedHeaders() - rejectedBefore;
    }
}

void TPrinterSim::WriteLink(TLinkState& s, int64_t now)
{
    const int baud = s.PacedBaud;
    while (!s.Out.empty() && !s.WantOut) {
        TChunk& c = s.Out.front();
        if (c.DueNs > now) return;
        const int remaining = int(c.Bytes.size()) - c.Offset;
        int count = remaining;
        if (baud > 0) {
            // Only bytes that have arrived at the tool's end of the line by
            // now, a FIFO's worth or the rest of the write.
            if (TxNextEndNs(s, baud) > now) return;
            count = int(std::min<int64_t>(remaining, c.LineFrom + BytesEnded(now - c.LineNs, baud) - c.Offset));
            if (count <= 0) return;
        }
        // The record is made under the same lock hold as the write, so that a
        // test which has read the bytes finds them in the records.
        std::unique_lock lock(FLock);
        const int64_t at = (NowUs() - FStartUs) / 1000;
        const int n = s.T->Write(reinterpret_cast<const uint8_t*>(c.Bytes.constData()) + c.Offset, count, c.Peer, c.Foreign);
        if (n < 0) {
            FRecords.Errors << QStringLiteral("%1: write failed (%2 bytes dropped)%3")
                                   .arg(SimLinkName(s.T->Link()))
                                   .arg(remaining)
                                   .arg(c.Foreign ? QStringLiteral(", no foreign sender") : QString());
            lock.unlock();
            FChanged.notify_all();
            if (baud > 0) s.TxLineEndNs = std::max(s.TxLineEndNs, now);
            s.Out.pop_front();
            continue;
        }
        if (n == 0) {
            s.WantOut = true;
            return;
        }
        FRecords.Sent[int(s.T->Link())].append(c.Bytes.constData() + c.Offset, n);
        FRecords.Writes.push_back(TSimWrite{s.T->Link(), at, c.Bytes.mid(c.Offset, n), c.Foreign});
        lock.unlock();
        FChanged.notify_all();
        c.Offset += n;
        if (baud > 0) s.TxLineEndNs = c.LineNs + LineSpanNs(c.Offset - c.LineFrom, baud);
        if (c.Offset >= int(c.Bytes.size()))
            s.Out.pop_front();
        else if (baud > 0)
            return;
    }
}

void TPrinterSim::OnByte(TLinkState& s, uint8_t b, const TSimPeer& peer, QByteArray& logBatch)
{
    logBatch.append(char(b));
    bool echo = false;
    int delay = 0;
    {
        std::lock_guard lock(FLock);
        FRecords.NonFrame[int(s.T->Link())].append(char(b));
        const TSimBehaviour& be = FBehaviour;
        if (s.T->Answers() && !be.SilentAll && be.EchoFromByte > 0 && (!be.EchoByte || *be.EchoByte == b)) {
            ++FEchoCount;
            if (FEchoCount >= be.EchoFromByte) {
                echo = true;
                delay = be.ReplyDelayMs;
                ++FRecords.Echoes;
            }
        }
    }
    FChanged.notify_all();
    if (echo) {
        if (FLogging) Log(QStringLiteral("%1: echo %2").arg(SimLinkName(s.T->Link())).arg(HexBytes(QByteArray(1, char(b)))));
        Schedule(s, QByteArray(1, char(b)), peer, s.RxAtNs, delay, nullptr);
    }
}

void TPrinterSim::OnFrame(TLinkState& s, TSimFrame&& f, const TSimPeer& peer)
{
    TSimBehaviour b;
    int index = 0;
    const bool answers = s.T->Answers();
    f.Link = s.T->Link();
    {
        std::lock_guard lock(FLock);
        f.Seq = FSeq++;
        // The time its last byte arrived, which a reply is timed from (on a
        // loaded machine the frame may be handled a little later).
        f.AtUs = s.RxAtNs / 1000 - FStartUs;
        f.AtMs = f.AtUs / 1000;
        FRecords.Frames.push_back(f);
        if (answers) {
            index = FFrameCount++;
            b = FBehaviour;
        }
    }
    FChanged.notify_all();
    const QString link = SimLinkName(f.Link);
    if (FLogging) Log(link + QStringLiteral(": ") + DescribeFrame(f));
    if (!answers) return;
    if (!f.DataOk) {
        Log(link + QStringLiteral(": no reply (data check wrong)"));
        return;
    }
    if (b.SilentAll || b.SilentCommands.count(f.Command) || index < b.SilentFirstFrames) {
        Log(link + QStringLiteral(": no reply (silent)"));
        return;
    }
    std::optional<QByteArray> reply;
    if (b.Hook) reply = b.Hook(f);
    if (!reply) reply = BuiltInReply(f, b);
    if (reply->isEmpty()) {
        Log(link + QStringLiteral(": no reply"));
        return;
    }
    Schedule(s, *reply, peer, s.RxAtNs, b.ReplyDelayMs, &b);
}

QByteArray TPrinterSim::BuiltInReply(const TSimFrame& f, const TSimBehaviour& b)
{
    using namespace Protocol;
    switch (f.Command) {
    case pcReadDeviceModel: {
        uint8_t name[8] = {};
        std::memcpy(name, b.Model.constData(), size_t(std::min<qsizetype>(8, b.Model.size())));
        return BuildPacket(pcReadDeviceModel, 0, 0, name, 8);
    }
    case pcReadMemory: {
        const int cap = std::clamp(b.MaxReplyData, 1, TSimFrameParser::MaxData);
        const int want = f.Param2 == 0 ? cap : int(std::min<uint32_t>(f.Param2, uint32_t(cap)));
        const QByteArray data = Memory(f.Param1, want);
        return BuildPacket(pcReadMemory, f.Param1, 0, reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()));
    }
    case pcStreamCommand:
        if (!f.Data.isEmpty() && uint8_t(f.Data[0]) == 0x93)
            return BuildPacket(pcStreamCommand, 0, 0, reinterpret_cast<const uint8_t*>(b.StreamQueryData.constData()),
                               int(b.StreamQueryData.size()));
        break;
    case 0x35: {  // memory write: the data go to parameter 1
        std::lock_guard lock(FLock);
        SetMemoryLocked(f.Param1, reinterpret_cast<const uint8_t*>(f.Data.constData()), int(f.Data.size()));
        break;
    }
    case pcDownloadFirmwareBlock: {
        std::lock_guard lock(FLock);
        const uint64_t end = uint64_t(f.Param1) + uint64_t(f.Data.size());
        if (end <= uint64_t(MaxFirmwareImage)) {
            if (uint64_t(FFirmware.size()) < end) FFirmware.resize(qsizetype(end), char(0xFF));
            std::memcpy(FFirmware.data() + f.Param1, f.Data.constData(), size_t(f.Data.size()));
        }
        break;
    }
    case pcDownloadFirmwareEnd: {
        std::lock_guard lock(FLock);
        ++FFirmwareEnds;
        break;
    }
    default: break;
    }
    return BuildPacket(f.Command, 0, 0, nullptr, 0);
}

void TPrinterSim::Schedule(TLinkState& s, QByteArray bytes, const TSimPeer& peer, int64_t atNs, int delayMs,
                           const TSimBehaviour* faults)
{
    const int64_t due = atNs + int64_t(std::max(0, delayMs)) * 1000000;
    std::vector<QByteArray> pieces;
    bool foreign = false, right = true;
    int gapMs = 0;
    if (faults) {
        if (faults->Corrupt == TSimCorrupt::HeaderCheck && bytes.size() >= Protocol::HeaderSize)
            bytes[14] = char(uint8_t(bytes[14]) ^ 0xFF);
        if (faults->Corrupt == TSimCorrupt::DataCheck && bytes.size() > Protocol::HeaderSize)
            bytes[bytes.size() - 1] = char(uint8_t(bytes[bytes.size() - 1]) ^ 0xFF);
        bytes.prepend(faults->GarbagePrefix);
        int pos = 0;
        for (int size : faults->SplitSizes) {
            if (pos >= bytes.size()) break;
            if (size <= 0) continue;
            pieces.push_back(bytes.mid(pos, size));
            pos += size;
        }
        if (pos < bytes.size()) pieces.push_back(bytes.mid(pos));
        gapMs = std::max(0, faults->SplitGapMs);
        if (s.T->Link() == TSimLink::Udp && faults->Foreign != TSimForeign::Off) {
            foreign = true;
            right = faults->Foreign == TSimForeign::ForeignThenRight;
        }
    } else {
        pieces.push_back(bytes);
    }
    if (FLogging)
        Log(QStringLiteral("%1: reply %2 bytes%3%4: %5")
                .arg(SimLinkName(s.T->Link()))
                .arg(bytes.size())
                .arg(pieces.size() > 1 ? QStringLiteral(" in %1 writes").arg(pieces.size()) : QString())
                .arg(delayMs > 0 ? QStringLiteral(" after %1 ms").arg(delayMs) : QString())
                .arg(HexBytes(bytes)));
    int64_t at = due;
    auto queue = [&](bool fromForeign) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            TChunk c;
            c.Bytes = pieces[i];
            c.DueNs = at;
            c.Peer = peer;
            c.Foreign = fromForeign;
            s.Out.push_back(std::move(c));
            at += int64_t(gapMs) * 1000000;
        }
    };
    if (foreign) queue(true);
    if (right) queue(false);
}
