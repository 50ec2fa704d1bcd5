// Font download throughput (task 3) against the printer simulator.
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
// bench measures a bare stop-and-wait loop (a plain socket sending the same
// 273-byte frames to the simulator and waiting for each acknowledgement) and
// prints the engine's rate as a ratio of that baseline, so the ratio is the
// share of the loopback round-trip rate that the engine keeps.
//
// Two rates are printed per link: "stream", the blocks after the first (from
// the arrival of the first block at the printer to that of the last, i.e.
// the steady state), and "task", the whole file over the time from the start
// of the task to its end (including opening the link and the model query).
//
// Usage: download_bench [--quick] [--serial | --udp] [--baud=N]
//   --quick: smaller files (for a smoke run); --serial, --udp: only that
//   link; --baud=N: only the serial link at N baud.
#include "../tests/engine/EngineFixture.h"
#include "CommThread.h"
#include "Protocol.h"
#include "SimPrinter.h"
#include "uDef.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <termios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 256;
constexpr int kFrame = kBlock + 17;  // header, data, data check
constexpr int kAck = 16;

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

// One font download of `size` bytes on the serial link (baud > 0) or UDP.
TResult Download(int size, int baud, bool udp)
{
    TResult r;
    QTemporaryDir dir;
    TSimOptions so;
    so.Parallel = false;
    TPrinterSim sim(so);
    if (!udp) sim.SetBaudPacing(baud);

    TFakeHost host;
    host.Folder = dir.path() + u'/';
    host.Snapshot.Kind = udp ? TLinkKind::Net : TLinkKind::Serial;
    host.Snapshot.PortName = sim.SlavePath();
    host.Snapshot.BaudText = QString::number(baud > 0 ? baud : 115200);
    host.Snapshot.IPAddress = QStringLiteral("127.0.0.1");
    host.Snapshot.IPPort = sim.Port();

    const QString path = dir.path() + QStringLiteral("/font.bin");
    const QByteArray font = FontBytes(size);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(font) != font.size()) return r;
    }

    TDoneTarget target;
    TCommThread engine(&host, &target, TEngineOptions{});
    engine.FFileList = QStringList{path};
    engine.FKindList = QStringList{QStringLiteral("FONT")};
    engine.FCommandList = QStringList{QStringLiteral("$35")};
    engine.FAddressList = QStringList{QStringLiteral("$100000")};

    QEventLoop loop;
    target.Loop = &loop;
    const int64_t startMs = sim.ElapsedMs();
    QElapsedTimer wall;
    wall.start();
    if (!engine.StartTask(ctDownloadFont, 0, 0)) return r;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15 * 60 * 1000);
    loop.exec();
    const double taskSec = double(wall.nsecsElapsed()) / 1e9;
    (void)startMs;
    engine.Destroy();

    if (target.Outcome != 0) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(engine.ErrorText(TTextWindow::Para)));
        return r;
    }
    const auto blocks = sim.FramesWithCommand(0x35);
    r.Blocks = int(blocks.size());
    if (r.Blocks < 2 || sim.Memory(0x100000, size) != font) {
        std::fprintf(stderr, "download incomplete (%d blocks)\n", r.Blocks);
        return r;
    }
    const double streamSec = double(blocks.back().AtMs - blocks.front().AtMs) / 1000.0;
    r.StreamBytesPerSec = streamSec > 0 ? double(r.Blocks - 1) * kBlock / streamSec : 0;
    r.TaskBytesPerSec = double(size) / taskSec;
    r.Ok = true;
    return r;
}

// The bare stop-and-wait rate over UDP on 127.0.0.1: a plain socket sends
// the same frames and waits for each acknowledgement.
double RawUdpBytesPerSec(int blocks)
{
    TSimOptions so;
    so.Serial = false;
    so.Parallel = false;
    TPrinterSim sim(so);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(sim.Port()));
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
            0x35, uint32_t(0x100000 + i * kBlock), 0, reinterpret_cast<const uint8_t*>(font.constData()) + i * kBlock,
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
            0x35, uint32_t(0x100000 + i * kBlock), 0, reinterpret_cast<const uint8_t*>(font.constData()) + i * kBlock,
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

double SerialLimitBytesPerSec(int baud)
{
    return double(kBlock) * baud / (10.0 * (kFrame + kAck));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int big = quick ? 32 * 1024 : 256 * 1024;
    const int small = quick ? 4 * 1024 : 16 * 1024;
    const bool onlySerial = app.arguments().contains(QStringLiteral("--serial")) ||
                            !app.arguments().filter(QStringLiteral("--baud=")).isEmpty();
    const bool onlyUdp = app.arguments().contains(QStringLiteral("--udp"));

    std::printf("Font download (task 3), 256-byte blocks, one packet in flight.\n");
    std::printf("Serial limit: 256 payload bytes per (273 + 16) bytes * 10 bits at the line rate.\n\n");
    std::printf("%-14s %8s %12s %12s %12s %8s %8s %12s %8s\n", "link", "file", "limit B/s", "stream B/s",
                "task B/s", "stream", "task", "bare B/s", "bare");

    bool allOk = true;
    struct TSerialCase {
        int Baud;
        int Size;
    };
    std::vector<TSerialCase> serial{{9600, small}, {115200, big}, {921600, big}};
    int onlyBaud = 0;
    for (const QString& a : app.arguments())
        if (a.startsWith(QStringLiteral("--baud="))) onlyBaud = a.mid(7).toInt();
    if (onlyBaud > 0) serial = {{onlyBaud, onlyBaud < 50000 ? small : big}};
    for (const auto& c : serial) {
        if (onlyUdp) break;
        const TResult r = Download(c.Size, c.Baud, false);
        const double limit = SerialLimitBytesPerSec(c.Baud);
        if (!r.Ok) {
            std::printf("serial %-7d  failed\n", c.Baud);
            allOk = false;
            continue;
        }
        const double bare = RawSerialBytesPerSec(c.Baud, std::min(c.Size, 64 * 1024) / kBlock);
        std::printf("serial %-7d %7dK %12.0f %12.0f %12.0f %8.3f %8.3f %12.0f %8.3f\n", c.Baud, c.Size / 1024, limit,
                    r.StreamBytesPerSec, r.TaskBytesPerSec, r.StreamBytesPerSec / limit, r.TaskBytesPerSec / limit,
                    bare, bare / limit);
    }

    // Loopback timings swing with the machine's load: the best of three
    // runs of each is compared.
    double raw = onlySerial ? 1 : 0;
    TResult u;
    for (int round = 0; round < 3 && !onlySerial; ++round) {
        raw = std::max(raw, RawUdpBytesPerSec(big / kBlock));
        const TResult one = Download(big, 0, true);
        if (!one.Ok) {
            u = one;
            break;
        }
        if (!u.Ok || one.StreamBytesPerSec > u.StreamBytesPerSec) u = one;
    }
    if (onlySerial) {
    } else if (!u.Ok || raw <= 0) {
        std::printf("udp 127.0.0.1   failed\n");
        allOk = false;
    } else {
        std::printf("%-14s %7dK %12.0f %12.0f %12.0f %8.3f %8.3f\n", "udp 127.0.0.1", big / 1024, raw,
                    u.StreamBytesPerSec, u.TaskBytesPerSec, u.StreamBytesPerSec / raw, u.TaskBytesPerSec / raw);
        std::printf("  (udp limit: a bare stop-and-wait loop over the same loopback path; best of 3 each)\n");
    }
    std::printf("\nThe 9600-baud run uses a %d KiB file (256 KiB would take about five minutes).\n", small / 1024);
    return allOk ? 0 : 1;
}
