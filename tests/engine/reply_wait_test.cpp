// Which reply a request takes and how long it waits for it: late replies to
// earlier requests, replies that need long on a slow line, and the waits of
// every link kind.
#include "CommThreadTestPeer.h"
#include "EngineFixture.h"
#include "Protocol.h"
#include "SimPrinter.h"
#include "tasks_transfer_fixture.h"
#include "uDef.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace TransferTest;

// ---------------------------------------------------------------------------
// Late replies

struct LateReplies : Transfer {
    // Every reply after the first frame with this command comes delayMs late.
    void DelayAfter(uint16_t command, int delayMs)
    {
        TPrinterSim* s = sim.get();
        TSimBehaviour b;
        b.Hook = [s, command, delayMs](const TSimFrame& f) -> std::optional<QByteArray> {
            if (f.Command == command) s->ChangeBehaviour([delayMs](TSimBehaviour& bb) { bb.ReplyDelayMs = delayMs; });
            return std::nullopt;
        };
        sim->SetBehaviour(b);
    }
};

// Replies 800 ms late, the query wait 600 ms: every request is asked again
// before its reply comes, and the reply to the first try arrives while the
// next request waits. Each request takes only the reply to its own address.
TEST_F(LateReplies, ReadBackFileHoldsThePrintersMemory)
{
    const uint32_t start = 0x40000;
    const QByteArray memory = Pattern(3000, 11);
    sim->SetMemory(start, memory);
    DelayAfter(Protocol::pcReadDeviceModel, 800);
    Start(1.0);
    Use(TLink::Serial);
    engine->FFileName = dir.path() + QStringLiteral("/late.bin");
    ASSERT_TRUE(RunTask(*engine, ctReadMemoryToFile, int32_t(start), 2500, 60000));

    ASSERT_EQ(target.Outcome(), 0) << engine->ErrorText(TTextWindow::Para).toStdString();
    EXPECT_EQ(ReadFile(engine->FFileName), memory);
    EXPECT_EQ(engine->StatusText(TTextWindow::Para), uDef::sUploadMsg);
    // The addresses asked for, in order, each as often as it took.
    const auto reads = sim->FramesWithCommand(Protocol::pcReadMemory);
    uint32_t asked = start;
    for (const auto& f : reads) {
        if (f.Param1 != asked) {
            EXPECT_EQ(f.Param1, asked + 1000);
            asked += 1000;
        }
    }
    EXPECT_EQ(asked, start + 2000);
}

// A late reply to one query is not taken for the next query's, on the
// serial link (assembled from the byte stream) and over UDP (datagrams).
struct LateQuery {
    const char* Name;
    TLink Link;
    uint16_t FirstCommand;
    uint16_t SecondCommand;
};

void PrintTo(const LateQuery& c, std::ostream* os) { *os << c.Name; }

struct LateQueries : LateReplies, ::testing::WithParamInterface<LateQuery> {
    // The query's data: the model query's bit pattern, the clock's 0x93.
    static std::vector<uint8_t> QueryData(uint16_t command)
    {
        if (command == Protocol::pcStreamCommand) return {0x93};
        return {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    }
    static QByteArray ReplyData(uint16_t command)
    {
        return command == Protocol::pcStreamCommand ? QByteArray("12:00:05") : QByteArray("SIM-0001");
    }
    // Runs one query in a thread of its own while this thread handles the
    // serial component's events; the reply data, or "<failed>".
    QByteArray Query(uint16_t command)
    {
        std::vector<uint8_t> buf(256, 0);
        std::vector<uint8_t> data = QueryData(command);
        std::copy(data.begin(), data.end(), buf.begin());
        auto done = std::async(std::launch::async, [&] {
            try {
                const int m = TCommThreadTestPeer::QueryPacket(*engine, command, 0, 0, buf.data(), int(buf.size()),
                                                               int(data.size()), 1);
                return QByteArray(reinterpret_cast<const char*>(buf.data()), std::clamp(m, 0, 256));
            } catch (const ECommunicationException&) {
                return QByteArray("<failed>");
            }
        });
        PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
        return done.get();
    }
};

TEST_P(LateQueries, TheSecondQueryTakesItsOwnReply)
{
    const LateQuery c = GetParam();
    TSimBehaviour b;
    b.StreamQueryData = ReplyData(Protocol::pcStreamCommand);
    b.Model = ReplyData(Protocol::pcReadDeviceModel);
    b.ReplyDelayMs = 800;  // the first query's reply comes after its wait (600 ms)
    sim->SetBehaviour(b);
    // Serial query wait 600 ms at full scale; UDP's 3000 ms scaled to 600.
    Start(c.Link == TLink::Udp ? 0.2 : 1.0);
    Use(c.Link);
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    TCommThreadTestPeer::FBaudRate(*engine) = 115200;
    TCommThreadTestPeer::OpenLink(*engine, sim->SlavePath(), 115200, true);
    // Replies are assembled only while a task runs.
    TCommThreadTestPeer::FTask(*engine) = ctGetClock;

    EXPECT_EQ(Query(c.FirstCommand), QByteArray("<failed>"));
    // The second query's reply comes 300 ms after it, 100 ms after the late one.
    sim->ChangeBehaviour([](TSimBehaviour& bb) { bb.ReplyDelayMs = 300; });
    const QByteArray second = Query(c.SecondCommand);
    QByteArray expected = ReplyData(c.SecondCommand);
    expected.append(QByteArray(8 - expected.size(), '\0'));
    EXPECT_EQ(second, expected) << engine->LogLines().join(u'\n').toStdString();
    TCommThreadTestPeer::CloseLink(*engine);
    TCommThreadTestPeer::FTask(*engine) = ctNone;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateQueries,
    ::testing::Values(
        LateQuery{"SerialModelThenClock", TLink::Serial, Protocol::pcReadDeviceModel, Protocol::pcStreamCommand},
        LateQuery{"SerialClockThenModel", TLink::Serial, Protocol::pcStreamCommand, Protocol::pcReadDeviceModel},
        LateQuery{"UdpModelThenClock", TLink::Udp, Protocol::pcReadDeviceModel, Protocol::pcStreamCommand},
        LateQuery{"UdpClockThenModel", TLink::Udp, Protocol::pcStreamCommand, Protocol::pcReadDeviceModel}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Slow lines

// At 9600 bit/s a reply of 1000 data bytes is 1.06 s on the line, longer than
// the query wait of 600 ms: the wait covers it.
TEST_F(Transfer, ReadBackAtNineThousandSixHundredBitsPerSecond)
{
    const uint32_t start = 0x2000;
    const QByteArray memory = Pattern(3000, 5);
    sim->SetMemory(start, memory);
    sim->SetBaudPacing(9600);
    Start(1.0);
    Use(TLink::Serial);
    host.Snapshot.BaudText = QStringLiteral("9600");
    engine->FFileName = dir.path() + QStringLiteral("/slow.bin");
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(RunTask(*engine, ctReadMemoryToFile, int32_t(start), 3000, 60000));

    ASSERT_EQ(target.Outcome(), 0) << engine->ErrorText(TTextWindow::Para).toStdString();
    EXPECT_EQ(ReadFile(engine->FFileName), memory);
    EXPECT_EQ(engine->StatusText(TTextWindow::Para), uDef::sUploadMsg);
    // One request per reply: none was asked again.
    EXPECT_EQ(sim->FramesWithCommand(Protocol::pcReadMemory).size(), 3u);
    EXPECT_GE(t.elapsed(), 3 * 1017 * 10 * 1000 / 9600);
}


// ---------------------------------------------------------------------------
// The waits of each link
//
// A wait is the shortest of a few runs of the same packet: load on the
// machine only makes a run longer, so the shortest run shows the wait
// itself, and a wait that is changed either way moves it out of its bounds.

// Line time of n bytes in milliseconds at this rate, 10 bits a byte, rounded up.
int LineMs(int bytes, int baud)
{
    return (bytes * 10 * 1000 + baud - 1) / baud;
}

struct Waits : Transfer {
    // The engine without the tests' floor under shortened reply waits: a
    // scaled wait is the protocol's wait times the scale.
    void StartUnfloored(double scale)
    {
        TEngineOptions o;
        o.TimeScale = scale;
        o.MinReplyWaitMs = 0;
        engine = std::make_unique<TCommThread>(&host, &target, o);
        target.Engine = engine.get();
        TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int) { return sim->ParallelPath(); });
    }
    // Opens the link of the snapshot without identification.
    void Open(TLink link, int baud = 115200)
    {
        Use(link);
        TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
        TCommThreadTestPeer::FBaudRate(*engine) = baud;
        TCommThreadTestPeer::OpenLink(*engine, sim->SlavePath(), baud, true);
    }
    // The shortest of `runs` runs of op, in milliseconds.
    template <class Op>
    static int64_t Shortest(int runs, Op op)
    {
        int64_t best = INT64_MAX;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            op();
            best = std::min<int64_t>(best, t.elapsed());
        }
        return best;
    }
    // One try of a packet (acknowledgement) or a query that gets no answer.
    void Ack(uint16_t command)
    {
        try {
            TCommThreadTestPeer::SendPacket(*engine, command, 0, 0, nullptr, 0, 1);
        } catch (const ECommunicationException&) {
        }
    }
    void Query(uint16_t command)
    {
        uint8_t buf[64] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
        try {
            TCommThreadTestPeer::QueryPacket(*engine, command, 0, 0, buf, sizeof buf, 8, 1);
        } catch (const ECommunicationException&) {
        }
    }
};

struct ReplyWaitCase {
    const char* Name;
    TLink Link;
    bool Query;     // a query (else a packet awaiting its acknowledgement)
    int WaitMs;     // the protocol's wait for an answer
    int Baud;       // the task's rate (serial: the line time is added)
    int Runs;
};

void PrintTo(const ReplyWaitCase& c, std::ostream* os) { *os << c.Name; }

struct ReplyWaits : Waits, ::testing::WithParamInterface<ReplyWaitCase> {};

// A printer that never answers: each try waits the protocol's wait (scaled
// by one half) and, on the serial link, the line time of the request and of
// a reply header at the task's rate.
TEST_P(ReplyWaits, AnUnansweredTryWaitsItsTime)
{
    const ReplyWaitCase c = GetParam();
    TSimBehaviour silent;
    silent.SilentAll = true;
    sim->SetBehaviour(silent);
    constexpr double kHalf = 0.5;
    StartUnfloored(kHalf);
    Open(c.Link, c.Baud);
    const int requestBytes = c.Query ? 25 : 16;
    const int expected = int(c.WaitMs * kHalf) +
                         (c.Link == TLink::Serial ? LineMs(requestBytes + Protocol::HeaderSize, c.Baud) : 0);
    const int64_t shortest = Shortest(c.Runs, [&] { c.Query ? Query(Protocol::pcReadDeviceModel) : Ack(0x79); });
    EXPECT_GE(shortest, expected - 1);
    EXPECT_LE(shortest, expected + 60);
    TCommThreadTestPeer::CloseLink(*engine);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ReplyWaits,
    ::testing::Values(ReplyWaitCase{"SerialAcknowledgement", TLink::Serial, false, 3000, 115200, 2},
                      ReplyWaitCase{"SerialQuery", TLink::Serial, true, 600, 115200, 3},
                      // At a slow rate the line time counts: 41 bytes at 1200 bit/s take 342 ms.
                      ReplyWaitCase{"SerialQueryAt1200", TLink::Serial, true, 600, 1200, 3},
                      ReplyWaitCase{"SerialAcknowledgementAt1200", TLink::Serial, false, 3000, 1200, 2},
                      ReplyWaitCase{"UdpAcknowledgement", TLink::Udp, false, 1000, 0, 3},
                      ReplyWaitCase{"UdpQuery", TLink::Udp, true, 3000, 0, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// The pauses that stand for an answer, at full scale: packet 0x92 on the
// serial link pauses 30 ms whether or not the printer answers; the parallel
// link pauses LptInterval after a packet and 100 ms after a query.
struct PauseCase {
    const char* Name;
    TLink Link;
    bool Silent;
    bool Query;
    uint16_t Command;
    int LptIntervalMs;
    int PauseMs;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.Name; }

struct Pauses : Waits, ::testing::WithParamInterface<PauseCase> {};

TEST_P(Pauses, StandForTheAnswer)
{
    const PauseCase c = GetParam();
    TSimBehaviour b;
    b.SilentAll = c.Silent;
    sim->SetBehaviour(b);
    uDef::LptInterval = c.LptIntervalMs;
    StartUnfloored(1.0);
    Open(c.Link);
    if (c.Link == TLink::Parallel) engine->FOpened = true;
    const int64_t shortest = Shortest(5, [&] {
        if (c.Query) {
            Query(c.Command);
        } else {
            const uint8_t data[1] = {0x80};
            TCommThreadTestPeer::SendPacket(*engine, c.Command, 0, 0, data, 1, 1);
        }
    });
    EXPECT_GE(shortest, c.PauseMs - 1);
    EXPECT_LE(shortest, c.PauseMs + 20);
    TCommThreadTestPeer::CloseLink(*engine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pauses,
    ::testing::Values(PauseCase{"StreamCommandAnswered", TLink::Serial, false, false, 0x92, 100, 30},
                      PauseCase{"StreamCommandUnanswered", TLink::Serial, true, false, 0x92, 100, 30},
                      PauseCase{"ParallelPacket", TLink::Parallel, false, false, 0x81, 70, 70},
                      PauseCase{"ParallelPacketShortInterval", TLink::Parallel, false, false, 0x81, 15, 15},
                      PauseCase{"ParallelQuery", TLink::Parallel, false, true, 0x30, 40, 100}),
    [](const auto& info) { return std::string(info.param.Name); });


// After a boot handshake missing answers raise nothing: packets and queries
// go on quietly, a query returns no data and leaves the buffer as it was.
struct QuietAfterBoot : Waits, ::testing::WithParamInterface<TLink> {};

TEST_P(QuietAfterBoot, UnansweredPacketsAndQueriesRaiseNothing)
{
    TSimBehaviour silent;
    silent.SilentAll = true;
    sim->SetBehaviour(silent);
    StartUnfloored(0.02);
    Open(GetParam());
    engine->FIgnoreTimeout = true;
    engine->FOpened = true;
    EXPECT_NO_THROW(TCommThreadTestPeer::SendPacket(*engine, 0x79, 0, 0, nullptr, 0, 3));
    uint8_t buf[32];
    std::fill(std::begin(buf), std::end(buf), uint8_t(0xA5));
    buf[0] = 0x93;
    int m = -1;
    EXPECT_NO_THROW(m = TCommThreadTestPeer::QueryPacket(*engine, 0x92, 0, 0, buf, sizeof buf, 1, 2));
    EXPECT_EQ(m, 0);
    EXPECT_EQ(buf[0], 0x93);
    EXPECT_TRUE(std::all_of(buf + 1, std::end(buf), [](uint8_t v) { return v == 0xA5; }));
    EXPECT_TRUE(engine->FOpened.load());
    // Every try went out.
    ASSERT_TRUE(sim->WaitForFrames(5, 2000));
    EXPECT_EQ(sim->FramesWithCommand(0x79).size(), 3u);
    EXPECT_EQ(sim->FramesWithCommand(0x92).size(), 2u);
    // Cleared again, the same packet fails.
    engine->FIgnoreTimeout = false;
    EXPECT_THROW(TCommThreadTestPeer::SendPacket(*engine, 0x79, 0, 0, nullptr, 0, 1), ECommunicationException);
    TCommThreadTestPeer::CloseLink(*engine);
}

INSTANTIATE_TEST_SUITE_P(Links, QuietAfterBoot, ::testing::Values(TLink::Serial, TLink::Udp), LinkName);

// The boot handshake's raw capture: each received block is logged twice
// (once by the capture, once as any received block), kept from the fill
// position whatever its bytes, and also passes the frame assembly. Nothing
// reaches the idle receive display.
struct RawCapture : Waits {
    QStringList ReceiveEntries(int bytes) const
    {
        return engine->LogLines().filter(QStringLiteral("Receive %1 Bytes ").arg(bytes));
    }
    void Deliver(const QByteArray& block)
    {
        engine->CommReceiveData(nullptr, reinterpret_cast<const uint8_t*>(block.constData()), uint16_t(block.size()));
    }
};

TEST_F(RawCapture, ABlockIsLoggedTwiceAndAssembled)
{
    StartUnfloored(0.1);
    engine->FRawReceive = 1;
    const QByteArray reply = Protocol::BuildPacket(0x30, 0, 0, nullptr, 0);
    Deliver(reply);
    const QStringList lines = engine->LogLines();
    ASSERT_EQ(ReceiveEntries(16).size(), 2);
    // Each entry: its line and one dump line, the same bytes both times.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], lines[3]);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("    02 00 30 00 ")));
    EXPECT_TRUE(TCommThreadTestPeer::ReplyAccepted(*engine));
    EXPECT_EQ(TCommThreadTestPeer::RxByte(*engine, 0), 0x02);
    EXPECT_TRUE(host.MemoBlocks.empty());
}

TEST_F(RawCapture, TheEchoIsKeptAndAFrameBehindItIsStillFound)
{
    StartUnfloored(0.1);
    engine->FRawReceive = 1;
    Deliver(QByteArray("U", 1));
    EXPECT_EQ(TCommThreadTestPeer::RxByte(*engine, 0), 'U');
    EXPECT_EQ(ReceiveEntries(1).size(), 2);
    EXPECT_FALSE(TCommThreadTestPeer::ReplyAccepted(*engine));
    Deliver(Protocol::BuildPacket(0x32, 0, 0, nullptr, 0));
    EXPECT_EQ(ReceiveEntries(16).size(), 2);
    EXPECT_TRUE(TCommThreadTestPeer::ReplyAccepted(*engine));
    EXPECT_TRUE(host.MemoBlocks.empty());
    // Without the capture, an idle engine shows the bytes instead.
    engine->FRawReceive = 0;
    Deliver(QByteArray("U", 1));
    EXPECT_EQ(host.Memo, QByteArray("U"));
    EXPECT_EQ(ReceiveEntries(1).size(), 2);
}

}  // namespace
