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

}  // namespace
