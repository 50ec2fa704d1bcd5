// Font download throughput (task 3) against the printer simulator, and the
// memory a download takes.
//
// Each block is one command packet 0x35 with 256 data bytes (273 bytes on
// the line) followed by the printer's 16-byte acknowledgement; one packet is
// in flight at a time. On a serial line of B baud (10 bits per byte) the
// stop-and-wait limit is therefore 256 payload bytes per 289 * 10 / B
// seconds. The bench downloads a file over a pseudo-terminal whose far side
// the simulator paces at 9600, 115200 and 921600 baud, and prints the payload
// rate achieved as a ratio of that limit.
//
// UDP on 127.0.0.1 has no line rate: its limit is the round trip itself. The
// printer's side is then a minimal responder of the bench's own (one thread,
// one socket: it answers the model query and acknowledges every other frame,
// noting only the arrival time and data of each block), not the simulator,
// which records and parses every datagram. The bench measures a bare
// stop-and-wait loop (a plain socket sending the same 273-byte frames to the
// responder and waiting for each acknowledgement) and prints the engine's
// rate against the same responder as a ratio of that baseline. The bare loop
// runs before and after every engine run, so that both see the same machine;
// each round's ratio is taken against the mean of its two bare runs.
//
// Rates: "stream" counts the blocks after the first, from the arrival of the
// first block at the printer to that of the last (microseconds), i.e. the
// steady state; "task" is the whole file over the time from the start of the
// task to its end (opening the link, the model query and writing debug.log
// included). "cold" is the first download of a fresh engine, "warm" the
// second one in the same engine. Each ratio is printed as the median over the
// rounds with the lowest and the highest round beside it.
//
// --memory downloads a 4 MiB font over UDP to a printer simulator in a
// process of its own (so that only the tool's memory is counted) and prints
// how much the process's peak resident memory grew, cold and warm.
//
// Usage: download_bench [--quick] [--serial | --udp | --memory] [--baud=N] [--rounds=N] [--verbose]
//   --quick: smaller files and fewer rounds (a smoke run); --serial, --udp:
//   only that link; --baud=N: only the serial link at N baud; --verbose: the
//   figures of every round on standard error.
#include "../tests/engine/EngineFixture.h"
#include "CommThread.h"
#include "Protocol.h"
#include "SerialComm.h"
#include "SimPrinter.h"
#include "uDef.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <termios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 256;
constexpr int kFrame = kBlock + 17;  // header, data, data check
constexpr int kAck = 16;
constexpr uint32_t kFontAddress = 0x100000;  // where the downloads write

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The printer's side of a UDP download at its barest: one thread on one
// socket on 127.0.0.1. It answers the model query with a model name and
// every other frame with a 16-byte acknowledgement of its command; of a
// memory-write block (0x35) it notes the arrival time and puts the data into
// its memory, so that a download can be timed and checked. Nothing else is
// parsed, logged or kept.
class TBareResponder {
public:
    explicit TBareResponder(int memorySize) : FMemory(memorySize, '\0')
    {
        FArrivals.reserve(size_t(memorySize / kBlock + 16));
        FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        FStop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (FFd < 0 || FStop < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::getsockname(FFd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
            return;
        FPort = ntohs(at.sin_port);
        const uint8_t model[8] = {'B', 'A', 'R', 'E', '-', '0', '0', '1'};
        FModelReply = Protocol::BuildPacket(Protocol::pcReadDeviceModel, 0, 0, model, 8);
        FBlockAck = Protocol::BuildPacket(0x35, 0, 0, nullptr, 0);
        FThread = std::thread([this] { Run(); });
    }
    ~TBareResponder()
    {
        if (FThread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(FStop, &one, sizeof one);
            FThread.join();
        }
        if (FFd >= 0) ::close(FFd);
        if (FStop >= 0) ::close(FStop);
    }
    TBareResponder(const TBareResponder&) = delete;
    TBareResponder& operator=(const TBareResponder&) = delete;

    int Port() const { return FPort; }
    // The arrival times (microseconds) of the blocks since the last Reset,
    // and the memory they wrote.
    std::vector<int64_t> Arrivals()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FArrivals;
    }
    QByteArray Memory()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FMemory;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FArrivals.clear();
        FMemory.fill('\0');
    }

private:
    void Run()
    {
        uint8_t buf[4096];
        pollfd p[2] = {{FFd, POLLIN, 0}, {FStop, POLLIN, 0}};
        for (;;) {
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents) return;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(FFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < Protocol::HeaderSize || buf[0] != 0x02 || buf[1] != 0x00) continue;
            const uint16_t command = uint16_t(buf[2] | buf[3] << 8);
            QByteArray other;
            const QByteArray* reply = &FBlockAck;
            if (command == 0x35) {
                const int64_t at = NowUs();
                // Parameter 1, the address, low byte first.
                const uint32_t address = uint32_t(buf[4]) | uint32_t(buf[5]) << 8 | uint32_t(buf[6]) << 16 |
                                         uint32_t(buf[7]) << 24;
                const int len = int(n) - Protocol::HeaderSize - 1;
                std::lock_guard<std::mutex> lock(FLock);
                FArrivals.push_back(at);
                const int64_t offset = int64_t(address) - kFontAddress;
                if (len > 0 && offset >= 0 && offset + len <= FMemory.size())
                    std::memcpy(FMemory.data() + offset, buf + Protocol::HeaderSize, size_t(len));
            } else if (command == Protocol::pcReadDeviceModel) {
                reply = &FModelReply;
            } else {
                other = Protocol::BuildPacket(command, 0, 0, nullptr, 0);
                reply = &other;
            }
            ::sendto(FFd, reply->constData(), size_t(reply->size()), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        }
    }

    int FFd = -1;
    int FStop = -1;
    int FPort = 0;
    QByteArray FModelReply, FBlockAck;
    std::mutex FLock;
    std::vector<int64_t> FArrivals;
    QByteArray FMemory;
    std::thread FThread;
};

// Quits its loop when the task ends.
class TDoneTarget : public QObject {
public:
    QEventLoop* Loop = nullptr;
    int Outcome = -1;
    bool event(QEvent* e) override
    {
        if (e->type() != TMessageEvent::EventType()) return QObject::event(e);
        auto* m = static_cast<TMessageEvent*>(e);
        if (m->Msg == UM_TASKDONE || m->Msg == UM_TASKFAILED) {
            Outcome = m->Msg == UM_TASKDONE ? 0 : int(m->WParam);
            if (Loop) Loop->quit();
        }
        return true;
    }
};

struct TResult {
    bool Ok = false;
    double StreamBytesPerSec = 0;
    double TaskBytesPerSec = 0;
    int Blocks = 0;
};

QByteArray FontBytes(int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) out[i] = char((i * 131 + (i >> 9)) & 0xFF);
    return out;
}

// Runs one font download task in `engine` and waits for its end.
bool RunOne(TCommThread& engine, TDoneTarget& target, double* taskSec)
{
    QEventLoop loop;
    target.Loop = &loop;
    target.Outcome = -1;
    QElapsedTimer wall;
    wall.start();
    // The engine announces the end of a task just before it takes the next
    // one: a start right after the announcement may have to be repeated.
    bool started = false;
    for (int i = 0; i < 2000 && !(started = engine.StartTask(ctDownloadFont, 0, 0)); ++i) QThread::msleep(1);
    if (!started) return false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15 * 60 * 1000);
    loop.exec();
    target.Loop = nullptr;
    *taskSec = double(wall.nsecsElapsed()) / 1e9;
    if (target.Outcome != 0)
        std::fprintf(stderr, "download failed: %s\n", qPrintable(engine.ErrorText(TTextWindow::Para)));
    return target.Outcome == 0;
}

struct TDownloadSetup {
    QTemporaryDir Dir;
    TFakeHost Host;
    TDoneTarget Target;
    QString Path;
    QByteArray Font;

    TDownloadSetup(int size, bool udp, const QString& portName, int baud, const QString& ip, int port)
    {
        Host.Folder = Dir.path() + u'/';
        Host.Snapshot.Kind = udp ? TLinkKind::Net : TLinkKind::Serial;
        Host.Snapshot.PortName = portName;
        Host.Snapshot.BaudText = QString::number(baud > 0 ? baud : 115200);
        Host.Snapshot.IPAddress = ip;
        Host.Snapshot.IPPort = port;
        Path = Dir.path() + QStringLiteral("/font.bin");
        Font = FontBytes(size);
        QFile f(Path);
        if (!f.open(QIODevice::WriteOnly) || f.write(Font) != Font.size()) Path.clear();
    }

    void Prepare(TCommThread& engine) const
    {
        engine.FFileList = QStringList{Path};
        engine.FKindList = QStringList{QStringLiteral("FONT")};
        engine.FCommandList = QStringList{QStringLiteral("$35")};
        engine.FAddressList = QStringList{QStringLiteral("$%1").arg(kFontAddress, 0, 16)};
    }
};

// Fills in a download's figures from the arrival times of its blocks;
// false when the printer did not get the whole file.
bool Measure(TResult& r, const std::vector<int64_t>& blockUs, bool complete, int size, double taskSec)
{
    r.Blocks = int(blockUs.size());
    if (r.Blocks < 2 || !complete) {
        std::fprintf(stderr, "download incomplete (%d blocks)\n", r.Blocks);
        return false;
    }
    const double streamSec = double(blockUs.back() - blockUs.front()) / 1e6;
    r.StreamBytesPerSec = streamSec > 0 ? double(r.Blocks - 1) * kBlock / streamSec : 0;
    r.TaskBytesPerSec = double(size) / taskSec;
    r.Ok = true;
    return true;
}

// Two font downloads of `size` bytes, one after the other in the same
// engine: {cold, warm}. Over the serial link (baud > 0) to the simulator
// on its paced pseudo-terminal; over UDP to the bare responder.
std::vector<TResult> Download(int size, int baud, bool udp)
{
    std::vector<TResult> out(2);
    std::unique_ptr<TPrinterSim> sim;
    std::unique_ptr<TBareResponder> bare;
    if (udp) {
        bare = std::make_unique<TBareResponder>(size);
        if (bare->Port() == 0) return out;
    } else {
        TSimOptions so;
        so.Parallel = false;
        so.Udp = false;
        sim = std::make_unique<TPrinterSim>(so);
        sim->SetBaudPacing(baud);
    }
    TDownloadSetup setup(size, udp, sim ? sim->SlavePath() : QString(), baud, QStringLiteral("127.0.0.1"),
                         bare ? bare->Port() : 0);
    if (setup.Path.isEmpty()) return out;
    TCommThread engine(&setup.Host, &setup.Target, TEngineOptions{});
    setup.Prepare(engine);
    size_t seen = 0;
    for (TResult& r : out) {
        double taskSec = 0;
        if (!RunOne(engine, setup.Target, &taskSec)) break;
        std::vector<int64_t> blockUs;
        bool complete = false;
        if (bare) {
            blockUs = bare->Arrivals();
            complete = bare->Memory() == setup.Font;
            bare->Reset();
        } else {
            const auto all = sim->FramesWithCommand(0x35);
            for (size_t i = std::min(seen, all.size()); i < all.size(); ++i) blockUs.push_back(all[i].AtUs);
            seen = all.size();
            complete = sim->Memory(kFontAddress, size) == setup.Font;
            sim->SetMemory(kFontAddress, QByteArray(size, '\0'));
        }
        if (!Measure(r, blockUs, complete, size, taskSec)) break;
    }
    engine.Destroy();
    return out;
}

// The bare stop-and-wait rate over UDP on 127.0.0.1: a plain socket sends
// the same frames to the bare responder and waits for each acknowledgement.
double RawUdpBytesPerSec(int blocks)
{
    TBareResponder bare(blocks * kBlock);
    if (bare.Port() == 0) return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(bare.Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return 0;
    }
    const QByteArray font = FontBytes(blocks * kBlock);
    uint8_t reply[2048];
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < blocks; ++i) {
        const QByteArray frame = Protocol::BuildPacket(
            0x35, uint32_t(kFontAddress + i * kBlock), 0, reinterpret_cast<const uint8_t*>(font.constData()) + i * kBlock,
            kBlock);
        if (::send(fd, frame.constData(), size_t(frame.size()), 0) != frame.size()) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0 || ::recv(fd, reply, sizeof reply, 0) < kAck) {
            ::close(fd);
            return 0;
        }
    }
    const double sec = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    if (bare.Memory() != font) return 0;
    return double(blocks) * kBlock / sec;
}

// The same stop-and-wait loop on the paced pseudo-terminal, without the
// engine: what the simulator and the pty allow at this rate.
double RawSerialBytesPerSec(int baud, int blocks)
{
    TSimOptions so;
    so.Udp = false;
    so.Parallel = false;
    TPrinterSim sim(so);
    sim.SetBaudPacing(baud);
    const int fd = ::open(sim.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    const QByteArray font = FontBytes(blocks * kBlock);
    uint8_t reply[256];
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < blocks; ++i) {
        const QByteArray frame = Protocol::BuildPacket(
            0x35, uint32_t(kFontAddress + i * kBlock), 0, reinterpret_cast<const uint8_t*>(font.constData()) + i * kBlock,
            kBlock);
        if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size()) break;
        int got = 0;
        while (got < kAck) {
            pollfd p{fd, POLLIN, 0};
            const ssize_t n = ::poll(&p, 1, 2000) > 0 ? ::read(fd, reply, sizeof reply) : -1;
            if (n <= 0) {
                ::close(fd);
                return 0;
            }
            got += int(n);
        }
    }
    const double sec = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    return double(blocks) * kBlock / sec;
}

// The same loop through the serial component alone (its port thread and the
// delivery of received blocks to the main thread), without the engine: the
// share of the turnaround that the component itself takes.
double CommLoopBytesPerSec(int baud, int blocks)
{
    TSimOptions so;
    so.Udp = false;
    so.Parallel = false;
    TPrinterSim sim(so);
    sim.SetBaudPacing(baud);
    TComm comm;
    comm.CommName = sim.SlavePath();
    comm.BaudRate = baud;
    comm.SetReadTimeouts(1, 0, 0);
    const QByteArray font = FontBytes(blocks * kBlock);
    auto frameOf = [&](int i) {
        return Protocol::BuildPacket(0x35, uint32_t(kFontAddress + i * kBlock), 0,
                                     reinterpret_cast<const uint8_t*>(font.constData()) + i * kBlock, kBlock);
    };
    QEventLoop loop;
    int sent = 0, got = 0;
    bool failed = false;
    comm.OnReceiveData = [&](QObject*, const uint8_t*, uint16_t len) {
        got += len;
        if (got < kAck) return;
        got -= kAck;
        if (sent == blocks) {
            loop.quit();
            return;
        }
        const QByteArray f = frameOf(sent++);
        if (!comm.SendData(reinterpret_cast<const uint8_t*>(f.constData()), uint16_t(f.size()))) failed = true;
    };
    try {
        comm.Open();
    } catch (...) {
        return 0;
    }
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        failed = true;
        loop.quit();
    });
    guard.start(60000);
    QElapsedTimer t;
    t.start();
    const QByteArray f = frameOf(sent++);
    comm.SendData(reinterpret_cast<const uint8_t*>(f.constData()), uint16_t(f.size()));
    loop.exec();
    const double sec = double(t.nsecsElapsed()) / 1e9;
    comm.Close();
    return failed ? 0 : double(blocks) * kBlock / sec;
}

double SerialLimitBytesPerSec(int baud)
{
    return double(kBlock) * baud / (10.0 * (kFrame + kAck));
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------------------------
// Memory

// A kB figure of /proc/self/status ("VmRSS", "VmHWM").
long StatusKB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray want = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(want)) return line.mid(want.size()).trimmed().split(' ').front().toLong();
    return -1;
}

// Starts the peak resident figure afresh at the present size.
bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The printer simulator as a process of its own, answering on UDP.
class TSimProcess {
public:
    bool Start(const QString& program)
    {
        FOut = FDir.filePath(QStringLiteral("sim.out"));
        FProc.setStandardOutputFile(FOut);
        FProc.setStandardErrorFile(QProcess::nullDevice());
        FProc.start(program, {});
        if (!FProc.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            QFile f(FOut);
            if (f.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : f.readAll().split('\n')) {
                    const int at = line.indexOf(" port ");
                    if (line.startsWith("Ethernet:") && at > 0) {
                        Port = line.mid(at + 6).split(' ').front().toInt();
                        return Port > 0;
                    }
                }
            }
            QThread::msleep(20);
        }
        return false;
    }
    ~TSimProcess()
    {
        if (FProc.state() != QProcess::NotRunning) {
            FProc.terminate();
            if (!FProc.waitForFinished(3000)) FProc.kill();
            FProc.waitForFinished(3000);
        }
    }
    int Port = 0;

private:
    QTemporaryDir FDir;
    QString FOut;
    QProcess FProc;
};

bool MemoryBench(int size)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/sim/printer-sim");
    TSimProcess sim;
    if (!sim.Start(program)) {
        std::printf("memory: the printer simulator (%s) did not start\n", qPrintable(program));
        return false;
    }
    TDownloadSetup setup(size, true, QString(), 0, QStringLiteral("127.0.0.1"), sim.Port);
    if (setup.Path.isEmpty()) return false;
    TCommThread engine(&setup.Host, &setup.Target, TEngineOptions{});
    setup.Prepare(engine);
    const double mib = double(size) / (1024 * 1024);
    std::printf("\nMemory: %.0f MiB font over UDP, simulator in a process of its own.\n", mib);
    std::printf("%-6s %12s %12s %12s %12s %10s\n", "run", "before kB", "peak kB", "growth kB", "kB per MiB",
                "debug.log");
    bool ok = true;
    for (const char* name : {"cold", "warm"}) {
        if (!ResetPeak()) {
            std::printf("memory: /proc/self/clear_refs cannot be written\n");
            return false;
        }
        const long before = StatusKB("VmRSS");
        double taskSec = 0;
        if (!RunOne(engine, setup.Target, &taskSec)) return false;
        const long peak = StatusKB("VmHWM");
        const qint64 logSize = QFileInfo(setup.Host.Folder + QStringLiteral("debug.log")).size();
        std::printf("%-6s %12ld %12ld %12ld %12.0f %9lldK\n", name, before, peak, peak - before,
                    double(peak - before) / mib, logSize / 1024);
        ok = ok && peak - before <= 12 * 1024;
    }
    engine.Destroy();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    int rounds = quick ? 3 : 7;
    for (const QString& a : args)
        if (a.startsWith(QStringLiteral("--rounds="))) rounds = std::max(1, a.mid(9).toInt());
    const int big = quick ? 32 * 1024 : 256 * 1024;
    const int small = quick ? 4 * 1024 : 16 * 1024;
    int onlyBaud = 0;
    for (const QString& a : args)
        if (a.startsWith(QStringLiteral("--baud="))) onlyBaud = a.mid(7).toInt();
    const bool onlyMemory = args.contains(QStringLiteral("--memory"));
    const bool onlySerial = args.contains(QStringLiteral("--serial")) || onlyBaud > 0;
    const bool onlyUdp = args.contains(QStringLiteral("--udp"));
    const bool verbose = args.contains(QStringLiteral("--verbose"));
    const bool any = onlyMemory || onlySerial || onlyUdp;
    bool allOk = true;

    std::printf("Font download (task 3), 256-byte blocks, one packet in flight; %d rounds.\n", rounds);
    std::printf("Serial limit: 256 payload bytes per (273 + 16) bytes * 10 bits at the line rate.\n");
    std::printf("UDP limit: a bare stop-and-wait socket loop against the bench's own minimal responder.\n");
    std::printf("Ratios of the limit: the median of the rounds [the lowest .. the highest round].\n\n");
    std::printf("%-14s %6s %11s %11s %-22s %-22s %-22s %-22s\n", "link", "file", "limit B/s", "warm B/s",
                "stream cold", "stream warm", "task cold", "task warm");

    struct TCase {
        int Baud;  // 0: UDP
        int Size;
    };
    std::vector<TCase> cases;
    if (!any || onlySerial) {
        if (onlyBaud > 0) cases.push_back({onlyBaud, onlyBaud < 50000 ? small : big});
        else cases = {{9600, small}, {115200, quick ? big : 64 * 1024}, {921600, big}};
    }
    if (!any || onlyUdp) cases.push_back({0, quick ? big : 1024 * 1024});

    // "median [min .. max]" of a series of ratios.
    auto spread = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%6.3f [%5.3f..%5.3f]", Median(v), *lo, *hi);
        return QByteArray(text);
    };

    for (const TCase& c : cases) {
        const bool udp = c.Baud == 0;
        const int caseRounds = c.Baud == 9600 ? 1 : rounds;
        const int bareBlocks = udp ? c.Size / kBlock : std::min(c.Size, 64 * 1024) / kBlock;
        std::vector<double> bare, comm, warm, streamCold, streamWarm, taskCold, taskWarm, bareRatio;
        bool ok = true;
        // The bare loop has no retries of its own: on a loaded machine one
        // reply can come later than its time limit. Such a run is made once
        // more; it measures the machine, not the engine.
        auto bareRun = [&] {
            for (int attempt = 0;; ++attempt) {
                const double v = udp ? RawUdpBytesPerSec(bareBlocks) : RawSerialBytesPerSec(c.Baud, bareBlocks);
                if (v > 0 || attempt == 1) return v;
                std::fprintf(stderr, "the bare loop lost a reply; run again\n");
            }
        };
        for (int r = 0; r < caseRounds && ok; ++r) {
            // The bare loop before and after the engine's runs.
            const double b1 = bareRun();
            if (!udp) comm.push_back(CommLoopBytesPerSec(c.Baud, bareBlocks));
            const std::vector<TResult> e = Download(c.Size, c.Baud, udp);
            const double b2 = bareRun();
            ok = e[0].Ok && e[1].Ok && b1 > 0 && b2 > 0;
            if (!ok) {
                std::fprintf(stderr, "round %d: engine %d %d, bare %.0f %.0f\n", r, int(e[0].Ok), int(e[1].Ok), b1, b2);
                break;
            }
            // UDP: the bare loop of the same round; serial: the line's limit.
            const double limit = udp ? (b1 + b2) / 2 : SerialLimitBytesPerSec(c.Baud);
            bare.push_back(b1);
            bare.push_back(b2);
            if (!udp) bareRatio.push_back((b1 + b2) / 2 / limit);
            warm.push_back(e[1].StreamBytesPerSec);
            streamCold.push_back(e[0].StreamBytesPerSec / limit);
            streamWarm.push_back(e[1].StreamBytesPerSec / limit);
            taskCold.push_back(e[0].TaskBytesPerSec / limit);
            taskWarm.push_back(e[1].TaskBytesPerSec / limit);
            if (verbose)
                std::fprintf(stderr, "  round %d: bare %.0f %.0f, stream cold %.0f warm %.0f, task cold %.0f warm %.0f\n",
                             r, b1, b2, e[0].StreamBytesPerSec, e[1].StreamBytesPerSec, e[0].TaskBytesPerSec,
                             e[1].TaskBytesPerSec);
        }
        const QByteArray name = udp ? QByteArray("udp 127.0.0.1") : "serial " + QByteArray::number(c.Baud);
        if (!ok) {
            std::printf("%-14s failed\n", name.constData());
            allOk = false;
            continue;
        }
        const double limit = udp ? Median(bare) : SerialLimitBytesPerSec(c.Baud);
        std::printf("%-14s %5dK %11.0f %11.0f %-22s %-22s %-22s %-22s\n", name.constData(), c.Size / 1024, limit,
                    Median(warm), spread(streamCold).constData(), spread(streamWarm).constData(),
                    spread(taskCold).constData(), spread(taskWarm).constData());
        if (udp) {
            std::vector<double> spreadOfBare;
            for (double b : bare) spreadOfBare.push_back(b / Median(bare));
            std::printf("%-14s %6s %11s %11s %-22s   (the bare loop's runs, of their median)\n", "", "", "", "",
                        spread(spreadOfBare).constData());
        } else {
            std::vector<double> commRatio;
            for (double v : comm) commRatio.push_back(v / limit);
            std::printf("%-14s %6s %11s %11.0f %-22s   (the bare loop on the pty, no engine)\n", "", "", "",
                        Median(bare), spread(bareRatio).constData());
            std::printf("%-14s %6s %11s %11.0f %-22s   (the serial component alone, no engine)\n", "", "", "",
                        Median(comm), spread(commRatio).constData());
        }
        std::fflush(stdout);
    }
    if (!any || onlySerial) std::printf("(9600 baud: one round of a %d KiB file)\n", small / 1024);

    if (!any || onlyMemory) allOk = MemoryBench(quick ? 1024 * 1024 : 4 * 1024 * 1024) && allOk;
    return allOk ? 0 : 1;
}
