// TComm against a real pseudo-terminal: the slave path is the serial port,
// the test plays the printer on the master end.
#include "SerialComm.h"
#include "Exceptions.h"
#include "PlatformTestUtil.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

// Drives TComm through a real pseudo-terminal and checks how received bytes are grouped into
// blocks, how sends queue, and what opening, closing and destruction do to callbacks in flight.
// The fixture points Comm at the slave path and collects each delivered block in Blocks, so a test
// writes on the master end and compares contents and block boundaries. Delivery runs in the main
// thread, so a test must handle events, through WaitUntil or SpinFor, before it can see a block; a
// plain sleep leaves blocks undelivered, which some tests use on purpose. The last tests build
// their own TComm to control its lifetime or to call it from a second thread.
class SerialCommTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without a working
        // pseudo-terminal.
        ASSERT_TRUE(Pty.Ok());
        Comm.CommName = Pty.SlavePath;
        Comm.BaudRate = 115200;
        Comm.OnReceiveData = [this](QObject* sender, const uint8_t* buf, uint16_t len) {
            EXPECT_EQ(sender, &Comm);
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            // One entry per call keeps the block boundaries visible. QByteArray takes its own
            // copy, so Blocks does not depend on buf after the handler returns.
            Blocks.push_back(QByteArray(reinterpret_cast<const char*>(buf), len));
        };
    }

    QByteArray AllReceived() const
    {
        QByteArray all;
        for (const QByteArray& b : Blocks) all += b;
        return all;
    }

    int ReceivedSize() const { return int(AllReceived().size()); }

    // Members are destroyed in reverse order, so Comm goes before Pty and the pair outlives the
    // port that uses it.
    TPtyPair Pty;
    TComm Comm;
    std::vector<QByteArray> Blocks;
};

// Test bytes that show up losses, shifts and swaps. Without the i / 251 term the values would
// repeat every 256 bytes; with it and seed 0, byte 0 is 0 but byte 256 is (1792 + 1) & 0xFF = 1.
// The seed shifts the values, so parts with different seeds can be told apart.
QByteArray Pattern(int n, int seed = 0)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char((i * 7 + seed + i / 251) & 0xFF);
    return b;
}

TEST_F(SerialCommTest, BytesWithinTheIntervalFormOneBlock)
{
    // The 2 ms pauses below stay well inside this 20 ms interval, so the three writes have to
    // merge.
    Comm.SetReadTimeouts(20, 0, 0);
    Comm.Open();
    ASSERT_TRUE(Comm.IsOpen());

    ASSERT_TRUE(Pty.WriteMaster("ab"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(Pty.WriteMaster("cd"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(Pty.WriteMaster("ef"));
    ASSERT_TRUE(WaitUntil([&] { return ReceivedSize() >= 6; }));
    // The wait above ends on the byte count alone. Handling events for another 60 ms gives a
    // surplus block the chance to appear before the blocks are counted.
    SpinFor(60);
    ASSERT_EQ(Blocks.size(), 1u);
    EXPECT_EQ(Blocks[0], QByteArray("abcdef"));

    // After a pause longer than the interval a new block starts.
    ASSERT_TRUE(Pty.WriteMaster("gh"));
    ASSERT_TRUE(WaitUntil([&] { return Blocks.size() >= 2; }));
    EXPECT_EQ(Blocks[1], QByteArray("gh"));
}

TEST_F(SerialCommTest, OneMillisecondIntervalDeliversPromptly)
{
    Comm.SetReadTimeouts(1, 0, 0);
    EXPECT_EQ(Comm.ReadIntervalTimeout(), 1);
    Comm.Open();
    ASSERT_TRUE(Pty.WriteMaster("first"));
    ASSERT_TRUE(WaitUntil([&] { return Blocks.size() >= 1; }));
    // 30 ms of silence is far beyond the 1 ms interval, so the next write must open a second
    // block. The total then is 5 + 6 = 11 bytes.
    SpinFor(30);
    ASSERT_TRUE(Pty.WriteMaster("second"));
    ASSERT_TRUE(WaitUntil([&] { return ReceivedSize() >= 11; }));
    ASSERT_EQ(Blocks.size(), 2u);
    EXPECT_EQ(Blocks[0], QByteArray("first"));
    EXPECT_EQ(Blocks[1], QByteArray("second"));
}

TEST_F(SerialCommTest, IntervalChangeWhileOpenTakesEffect)
{
    Comm.SetReadTimeouts(20, 0, 0);
    Comm.Open();
    // This call comes after Open, so it reaches a port that is already running; both bytes must
    // still arrive, each in a block of its own.
    Comm.SetReadTimeouts(1, 0, 0);  // what the worker does at a task start
    ASSERT_TRUE(Pty.WriteMaster("x"));
    ASSERT_TRUE(WaitUntil([&] { return Blocks.size() >= 1; }));
    SpinFor(30);
    ASSERT_TRUE(Pty.WriteMaster("y"));
    ASSERT_TRUE(WaitUntil([&] { return Blocks.size() >= 2; }));
    EXPECT_EQ(Blocks[0], QByteArray("x"));
    EXPECT_EQ(Blocks[1], QByteArray("y"));
}

TEST_F(SerialCommTest, BlocksAreCappedAt4096Bytes)
{
    Comm.SetReadTimeouts(20, 0, 0);
    Comm.Open();
    // 12388 bytes, which need at least four blocks when none may exceed 4096.
    const QByteArray data = Pattern(3 * 4096 + 100);
    ASSERT_TRUE(Pty.WriteMaster(data));
    ASSERT_TRUE(WaitUntil([&] { return ReceivedSize() >= data.size(); }));
    EXPECT_EQ(AllReceived(), data);
    // The upper limit alone would also hold for a stream cut into tiny pieces, so at least one
    // block must be exactly full.
    bool capped = false;
    for (const QByteArray& b : Blocks) {
        EXPECT_LE(b.size(), 4096);
        capped = capped || b.size() == 4096;
    }
    EXPECT_TRUE(capped);
}

TEST_F(SerialCommTest, SentBytesArriveIntactAndInOrder)
{
    Comm.Open();
    const QByteArray big = Pattern(5000, 3);
    ASSERT_TRUE(Comm.SendData(reinterpret_cast<const uint8_t*>(big.constData()), uint16_t(big.size())));
    QByteArray expected = big;
    // Twenty short sends follow the 5000 bytes with nothing read in between, 5740 bytes in all.
    // Each part has its own seed, so parts in the wrong order would spoil the comparison.
    for (int i = 0; i < 20; ++i) {
        const QByteArray part = Pattern(37, i);
        ASSERT_TRUE(Comm.SendData(reinterpret_cast<const uint8_t*>(part.constData()), uint16_t(part.size())));
        expected += part;
    }
    EXPECT_EQ(Pty.ReadMaster(int(expected.size())), expected);
}

TEST_F(SerialCommTest, SendDataEmptyFollowsTheQueue)
{
    int emptyEvents = 0;
    Comm.OnSendDataEmpty = [&](QObject* sender) {
        EXPECT_EQ(sender, &Comm);
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++emptyEvents;
    };
    EXPECT_TRUE(Comm.SendDataEmpty());
    Comm.Open();
    EXPECT_TRUE(Comm.SendDataEmpty());

    // Far more than the pseudo-terminal buffers: while the other end reads
    // nothing, the queue cannot drain.
    QByteArray all;
    // 600000 bytes in total. Each piece is 60000 because the length is passed as uint16_t, which
    // ends at 65535.
    for (int i = 0; i < 10; ++i) {
        const QByteArray data = Pattern(60000, i);
        ASSERT_TRUE(Comm.SendData(reinterpret_cast<const uint8_t*>(data.constData()), uint16_t(data.size())));
        all += data;
    }
    EXPECT_FALSE(Comm.SendDataEmpty());
    // Events are handled here, so an empty event raised too early would be counted before the
    // check for zero.
    SpinFor(50);
    EXPECT_FALSE(Comm.SendDataEmpty());
    EXPECT_EQ(emptyEvents, 0);
    // Reading on the master end makes room in the device, which lets the queue drain at last.
    EXPECT_EQ(Pty.ReadMaster(int(all.size())), all);
    // The flag and the event are awaited together, since the event needs this thread to handle it
    // and may come after the flag has changed.
    ASSERT_TRUE(WaitUntil([&] { return Comm.SendDataEmpty() && emptyEvents >= 1; }));
    const QByteArray data = Pattern(10);

    // Refused sends leave the flag alone.
    EXPECT_FALSE(Comm.SendData(reinterpret_cast<const uint8_t*>(data.constData()), 0));
    EXPECT_TRUE(Comm.SendDataEmpty());
}

// With nothing queued the bytes are on the device when SendData returns:
// no round through the port thread before the printer can see them.
TEST_F(SerialCommTest, FrameIsOnTheDeviceWhenSendDataReturns)
{
    int emptyEvents = 0;
    Comm.OnSendDataEmpty = [&](QObject*) { ++emptyEvents; };
    Comm.Open();
    for (int i = 0; i < 20; ++i) {
        const QByteArray frame = Pattern(273, i);
        ASSERT_TRUE(Comm.SendData(reinterpret_cast<const uint8_t*>(frame.constData()), uint16_t(frame.size())));
        EXPECT_TRUE(Comm.SendDataEmpty()) << i;
        // A poll with a zero time-out only asks what is readable at this moment, so bytes that
        // were still on their way would make it return 0.
        pollfd pfd{Pty.Master, POLLIN, 0};
        ASSERT_EQ(::poll(&pfd, 1, 0), 1) << i;
        EXPECT_EQ(Pty.ReadMaster(int(frame.size())), frame) << i;
    }
    // A send that never waited in the queue still raises its own empty event: 20 frames, 20
    // events.
    EXPECT_TRUE(WaitUntil([&] { return emptyEvents == 20; }));
}

// Two threads writing while the device is slow to take the bytes: every
// write arrives whole and each thread's writes in their order, whether a
// write went straight to the device, in part or wholly through the queue.
TEST_F(SerialCommTest, WritesOfTwoThreadsStayWholeAndInOrder)
{
    Comm.Open();
    constexpr int kFrames = 300, kSize = 700;
    // The first two bytes hold the frame number, low byte first, and the other 698 hold the
    // thread's letter. frame(1, 258) starts with 2, 1 and goes on with B.
    auto frame = [](int thread, int i) {
        QByteArray f(kSize, char('A' + thread));
        f[0] = char(i & 0xFF);
        f[1] = char(i >> 8);
        return f;
    };
    std::atomic<bool> failed{false};
    std::thread other([&] {
        for (int i = 0; i < kFrames; ++i) {
            const QByteArray f = frame(1, i);
            if (!Comm.SendData(reinterpret_cast<const uint8_t*>(f.constData()), uint16_t(f.size()))) failed = true;
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        const QByteArray f = frame(0, i);
        ASSERT_TRUE(Comm.SendData(reinterpret_cast<const uint8_t*>(f.constData()), uint16_t(f.size())));
    }
    // Reading may start while the second thread is still sending. The total is 2 * 300 * 700 =
    // 420000 bytes.
    const QByteArray all = Pty.ReadMaster(2 * kFrames * kSize, 10000);
    other.join();
    EXPECT_FALSE(failed.load());
    ASSERT_EQ(all.size(), 2 * kFrames * kSize);
    // The next frame number expected from each thread. The threads may alternate in any way, but
    // each one's own numbers must rise without a gap.
    int next[2] = {0, 0};
    for (int at = 0; at < all.size(); at += kSize) {
        // The last byte of a 700-byte slot is a letter, while the first two are the number. If two
        // writes were mixed, the comparison with the whole expected frame below would fail.
        const char tag = all[at + kSize - 1];
        ASSERT_TRUE(tag == 'A' || tag == 'B') << at;
        const int t = tag - 'A';
        ASSERT_EQ(all.mid(at, kSize), frame(t, next[t])) << "thread " << t << " frame " << next[t];
        ++next[t];
    }
    EXPECT_EQ(next[0], kFrames);
    EXPECT_EQ(next[1], kFrames);
}

// Before a close, the port waits until the device has taken every byte,
// for as long as a line at the opened rate needs for them plus a margin.
TEST_F(SerialCommTest, WaitAllTakenWaitsForTheDeviceWithinTheLineTime)
{
    Comm.BaudRate = 921600;
    Comm.Open();
    EXPECT_TRUE(Comm.WaitAllTaken(0));  // nothing written

    // 100 kB take about 1.1 s at 921600 bit/s; the other end reads nothing,
    // so most of them stay queued: the wait gives up after line time + margin.
    QByteArray all;
    for (int i = 0; i < 5; ++i) {
        const QByteArray data = Pattern(20000, i);
        ASSERT_TRUE(Comm.SendData(reinterpret_cast<const uint8_t*>(data.constData()), uint16_t(data.size())));
        all += data;
    }
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Comm.WaitAllTaken(100));
    EXPECT_GE(t.elapsed(), 1000);

    // Read by the other end, the bytes are taken, and the wait says so.
    QByteArray read;
    std::thread reader([&] { read = Pty.ReadMaster(int(all.size()), 10000); });
    EXPECT_TRUE(Comm.WaitAllTaken(5000));
    reader.join();
    EXPECT_EQ(read, all);

    // Bytes a close threw away count as not taken until the next opening.
    const QByteArray more = Pattern(60000, 9);
    ASSERT_TRUE(Comm.SendData(reinterpret_cast<const uint8_t*>(more.constData()), uint16_t(more.size())));
    Comm.Close();
    EXPECT_FALSE(Comm.WaitAllTaken(0));
    Comm.Open();
    EXPECT_TRUE(Comm.WaitAllTaken(0));
}

TEST_F(SerialCommTest, SendDataIsRefusedWhenClosed)
{
    const uint8_t b[2] = {1, 2};
    EXPECT_FALSE(Comm.SendData(b, 2));
    // A refused send queues nothing, so the port that was never opened still reports an empty
    // queue.
    EXPECT_TRUE(Comm.SendDataEmpty());
}

TEST_F(SerialCommTest, OpenErrors)
{
    TComm missing;
    missing.CommName = QStringLiteral("/nonexistent/ttyNothing");
    // The message is compared as well as the type, hence try and catch instead of EXPECT_THROW.
    try {
        missing.Open();
        FAIL() << "opened a missing device";
    } catch (const ECommsError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error opening serial port"));
    }
    EXPECT_FALSE(missing.IsOpen());

    Comm.Open();
    try {
        Comm.Open();
        FAIL() << "second open accepted";
    } catch (const ECommsError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("This serial port already opened"));
    }
    // The refused second Open must leave the first one working.
    EXPECT_TRUE(Comm.IsOpen());
}

TEST_F(SerialCommTest, UnusualAndStandardRatesOpen)
{
    // 250000 has no termios speed constant, unlike the other two. Each round closes the port,
    // because Open on an open port raises.
    for (int rate : {9600, 115200, 250000}) {
        Comm.BaudRate = rate;
        EXPECT_NO_THROW(Comm.Open()) << rate;
        Comm.Close();
    }
    Comm.BaudRate = 0;
    EXPECT_THROW(Comm.Open(), ECommsError);
}

TEST_F(SerialCommTest, CloseTwiceAndReopen)
{
    Comm.Close();  // closed already: nothing happens
    Comm.Open();
    Comm.Close();
    Comm.Close();
    EXPECT_FALSE(Comm.IsOpen());
    Comm.SetReadTimeouts(1, 0, 0);
    // The port must be fully usable after a double Close, with the interval that was set while it
    // was closed.
    Comm.Open();
    ASSERT_TRUE(Pty.WriteMaster("again"));
    ASSERT_TRUE(WaitUntil([&] { return ReceivedSize() >= 5; }));
    EXPECT_EQ(AllReceived(), QByteArray("again"));
}

TEST_F(SerialCommTest, NothingIsDeliveredAfterClose)
{
    Comm.SetReadTimeouts(1, 0, 0);
    Comm.Open();
    ASSERT_TRUE(Pty.WriteMaster("late bytes"));
    // Give the port thread time to read and queue the block while this
    // thread handles no events, then close before the block can arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Comm.Close();
    // Events are handled only now, so a block that Close had left in the queue would be delivered
    // here and recorded.
    SpinFor(50);
    EXPECT_TRUE(Blocks.empty());
}

TEST_F(SerialCommTest, OtherEndGoingAwayClosesThePort)
{
    Comm.Open();
    // Closing the master hangs up the slave side. The port must notice this by itself, and the
    // explicit Close afterwards must do no harm.
    Pty.CloseMaster();
    EXPECT_TRUE(WaitUntil([&] { return !Comm.IsOpen(); }));
    Comm.Close();
}

TEST(SerialCommLifetime, DestroyWhileOpenWithPendingData)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    int received = 0;
    {
        // The inner scope destroys the open port while sent bytes lie unread at the master and a
        // received block waits for delivery. The counter lives outside, so a late call would still
        // be seen.
        TComm comm;
        comm.CommName = pty.SlavePath;
        comm.SetReadTimeouts(1, 0, 0);
        comm.OnReceiveData = [&](QObject*, const uint8_t*, uint16_t) { ++received; };
        comm.Open();
        const QByteArray data(2000, 'z');
        ASSERT_TRUE(comm.SendData(reinterpret_cast<const uint8_t*>(data.constData()), uint16_t(data.size())));
        ASSERT_TRUE(pty.WriteMaster("pending"));
        // A sleep, not SpinFor: with no events handled, the received block is still undelivered
        // when comm is destroyed.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    SpinFor(30);  // a block queued before the destruction must not arrive
    EXPECT_EQ(received, 0);
}

TEST(SerialCommThreads, OpenSendCloseFromAnotherThread)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TComm comm;
    comm.CommName = pty.SlavePath;
    comm.SetReadTimeouts(1, 0, 0);
    QByteArray received;
    comm.OnReceiveData = [&](QObject*, const uint8_t* buf, uint16_t len) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        received.append(reinterpret_cast<const char*>(buf), len);
    };

    // Hand-over between the threads: 1 means the worker has opened and sent, 2 lets it close and
    // reopen, 3 means it has ended.
    std::atomic<int> stage{0};
    std::atomic<bool> failed{false};
    std::thread worker([&] {
        try {
            comm.Open();
            const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
            if (!comm.SendData(ping, 4)) failed = true;
            stage = 1;
            while (stage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            comm.Close();
            comm.Open();  // and again, while the main thread keeps delivering
            comm.Close();
        } catch (...) {
            // An exception leaving a std::thread function would end the program, so it becomes a
            // flag. Stage 3 is set outside the try block, so the main thread's last wait ends
            // after a failure too.
            failed = true;
        }
        stage = 3;
    });

    ASSERT_TRUE(WaitUntil([&] { return stage.load() >= 1; }));
    EXPECT_EQ(pty.ReadMaster(4), QByteArray("ping"));
    ASSERT_TRUE(pty.WriteMaster("pong"));
    EXPECT_TRUE(WaitUntil([&] { return received.size() >= 4; }));
    // Open and Close from the main thread in between must not block either.
    stage = 2;
    // Waiting this way keeps events moving while the worker closes and reopens; join alone would
    // handle none.
    EXPECT_TRUE(WaitUntil([&] { return stage.load() == 3; }));
    worker.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(received, QByteArray("pong"));
    EXPECT_FALSE(comm.IsOpen());

    // The main thread uses the same component afterwards.
    comm.Open();
    EXPECT_TRUE(comm.IsOpen());
    comm.Close();
}

TEST(SerialCommThreads, CloseFromWorkerWaitsForARunningHandler)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TComm comm;
    comm.CommName = pty.SlavePath;
    comm.SetReadTimeouts(1, 0, 0);
    std::atomic<bool> inHandler{false};
    std::atomic<bool> handlerDone{false};
    // The handler runs in the main thread, inside WaitUntil below, and stays busy for 80 ms so
    // that the worker's Close falls in the middle of it.
    comm.OnReceiveData = [&](QObject*, const uint8_t*, uint16_t) {
        inHandler = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        handlerDone = true;
    };
    comm.Open();
    ASSERT_TRUE(pty.WriteMaster("x"));
    std::atomic<bool> closedWhileRunning{false};
    std::thread worker([&] {
        while (!inHandler.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        comm.Close();
        // Read straight after Close returns: had Close not waited for the handler, handlerDone
        // would still be false and this flag would become true.
        closedWhileRunning = !handlerDone.load();
    });
    ASSERT_TRUE(WaitUntil([&] { return handlerDone.load(); }));
    worker.join();
    EXPECT_FALSE(closedWhileRunning.load());
}

}  // namespace
