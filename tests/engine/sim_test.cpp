// The printer simulator itself, driven from raw descriptors and sockets the
// way the tool's links use it: the serial pty, UDP on 127.0.0.1 and the
// parallel stand-in.
#include "Protocol.h"
#include "SimPrinter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Builds requests and expected replies alike with the engine's own packet builder. A fault in the
// builder could therefore hide in both; the byte-for-byte model test guards against that with a
// reply written in hex.
QByteArray Frame(uint16_t cmd, uint32_t p1, uint32_t p2, const QByteArray& data = {})
{
    return Protocol::BuildPacket(cmd, p1, p2, reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()));
}

// Eight single bits that XOR to 0xFF, so the whole query is 16 + 8 + 1 = 25 bytes and ends in FF.
const QByteArray ModelQueryData("\x01\x02\x04\x08\x10\x20\x40\x80", 8);
QByteArray ModelQuery()
{
    return Frame(Protocol::pcReadDeviceModel, 0, 0, ModelQueryData);
}
// The name field is exactly 8 bytes: a longer name is cut, a shorter one filled with zeros, so
// "TP80" becomes 54 50 38 30 00 00 00 00. The reply thus has 25 bytes for every name.
QByteArray ModelReply(const QByteArray& name)
{
    QByteArray data = name.left(8);
    data.append(QByteArray(8 - data.size(), '\0'));
    return Frame(Protocol::pcReadDeviceModel, 0, 0, data);
}

// The steady clock is not moved by changes of the system time. Parts of a millisecond are dropped,
// so a result can be just under the true time.
int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Owns one descriptor, with -1 for none, and closes it at the end of its life. Copying is ruled
// out because two owners would close the same number twice, perhaps after it had been given to
// another file.
class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return FFd; }
    // Closes the descriptor held so far before taking the new one. The argument is evaluated
    // first, so reset(open(...)) opens the new one while the old is still open.
    void reset(int fd = -1)
    {
        if (FFd >= 0) ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

// Opens a pty slave the way a serial port is used: raw, 8 bits.
int OpenRaw(const QString& path, int flags = O_RDWR)
{
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    const int fd = ::open(path.toLocal8Bit().constData(), flags | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fd;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        // Without raw mode the terminal layer would hold input back until a line end, change CR
        // and LF, and echo the simulator's replies back to it as if the tool had sent them.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Repeats the write because one call may take just a part of the bytes. The fatal assertion needs
// a void function and leaves this function alone: the calling test goes on after a failure.
void WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        ASSERT_GT(n, 0) << strerror(errno);
        done += n;
    }
}

// Reads until count bytes have come or timeoutMs has passed.
QByteArray ReadBytes(int fd, int count, int timeoutMs)
{
    QByteArray out;
    const auto start = Clock::now();
    while (out.size() < count) {
        // The limit holds for the whole call, not for each piece: every round waits only for what
        // is left of it. On a timeout the bytes so far are returned, and the caller's comparison
        // fails.
        const int left = timeoutMs - int(MsSince(start));
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        char buf[4096];
        // Asks for no more than is still missing, so on a stream any surplus stays in line for a
        // later ReadQuiet to find.
        const ssize_t n = ::read(fd, buf, std::min<size_t>(sizeof buf, size_t(count - out.size())));
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

// Whatever arrives within quietMs.
QByteArray ReadQuiet(int fd, int quietMs)
{
    QByteArray out;
    // The quiet time starts anew after every piece, and the function returns once quietMs pass
    // without input. An empty result means silence, and costs the full quietMs unless the read
    // itself fails.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) return out;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return out;
        out.append(buf, n);
    }
}

struct TDatagram {
    QByteArray Bytes;
    QString From;  // "a.b.c.d:port"
};

// A UDP socket on the loopback address with a port of its own, so that replies to several clients
// can be told apart. It is not connected: a connected socket would drop datagrams from any address
// but the simulator's, and the foreign sender tests need to see those.
class TUdpClient {
public:
    explicit TUdpClient(int simPort)
    {
        FFd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        // The port stays 0, which lets the system choose a free one at the bind.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FFd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        FSim.sin_family = AF_INET;
        FSim.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FSim.sin_port = htons(uint16_t(simPort));
    }
    void Send(const QByteArray& bytes)
    {
        ::sendto(FFd.get(), bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr*>(&FSim), sizeof FSim);
    }
    std::optional<TDatagram> Receive(int timeoutMs)
    {
        pollfd p{FFd.get(), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        // Larger than any UDP payload, so no datagram is cut.
        char buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(FFd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // Only a negative count is a failure; an empty datagram gives 0 and is returned as one
        // with no bytes.
        if (n < 0) return std::nullopt;
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        return TDatagram{QByteArray(buf, n), QStringLiteral("%1:%2").arg(QString::fromLatin1(ip)).arg(ntohs(from.sin_port))};
    }

private:
    TFd FFd;
    sockaddr_in FSim{};
};

TSimOptions FastOptions()
{
    TSimOptions o;
    // The tests that pause on the serial link do so for 20 ms, which is below this time.
    o.IdleFlushMs = 50;
    return o;
}

// Every test gets a new simulator, so its counts and records start at zero, and an open serial
// port on it. The port is opened in SetUp because a fatal assertion cannot be used in a
// constructor.
class SimTest : public ::testing::Test {
protected:
    SimTest() : sim(FastOptions()) {}
    void SetUp() override
    {
        serial.reset(OpenRaw(sim.SlavePath()));
        ASSERT_GE(serial.get(), 0) << sim.SlavePath().toStdString();
    }
    // Sends a frame on the serial link and returns what comes back within timeoutMs.
    QByteArray Ask(const QByteArray& frame, int replyLen, int timeoutMs = 3000)
    {
        WriteAll(serial.get(), frame);
        return ReadBytes(serial.get(), replyLen, timeoutMs);
    }
    // The frame has arrived and the printer stays quiet.
    void ExpectNoReply(int frames)
    {
        // The count is the total since the simulator started, not since the last call: a test that
        // has already sent one frame passes 2. Waiting for the frame first makes the silence count
        // from its arrival and not from the write.
        ASSERT_TRUE(sim.WaitForFrames(frames, 3000));
        EXPECT_EQ(ReadQuiet(serial.get(), 150), QByteArray());
    }

    // Declared before the port, so the port is closed first and the simulator goes last.
    TPrinterSim sim;
    TFd serial;
};

// ---- frame parser ----

struct TParseCase {
    const char* name;
    QByteArray input;
    int frames;
    // Compared only when the case expects a frame.
    bool dataOk;
    // All bytes outside frames in the order they came, those before and after a frame joined
    // together.
    QByteArray nonFrame;
    // Starts of 02 00 that turned out not to be a header. A lone 02 followed by another byte does
    // not count.
    int rejected;
};

TEST(SimFrameParser, PicksFramesOutOfTheStream)
{
    const QByteArray q = ModelQuery();
    QByteArray badHeader = q;
    // With a wrong header check the 25 bytes are no frame at all: they come out as non-frame bytes
    // and one header is rejected.
    badHeader[14] = char(badHeader[14] ^ 0x01);
    QByteArray badData = q;
    // With only the data check wrong the frame is still delivered, marked by DataOk, and none of
    // its bytes count as non-frame.
    badData[badData.size() - 1] = char(badData[badData.size() - 1] ^ 0x01);
    QByteArray huge = Frame(0x34, 0, 0);
    huge[12] = char(0xFF);
    huge[13] = char(0xFF);
    // The length is now 65535 with a header check that fits, so the length is the only ground for
    // rejecting it.
    huge[14] = char(Protocol::Xor(reinterpret_cast<const uint8_t*>(huge.constData()), 14));
    const QByteArray raw("\x1F\x1B\x1F\x80", 4);
    const TParseCase cases[] = {
        {"clean frame", q, 1, true, {}, 0},
        {"garbage before", QByteArray("\xAA\x02\x01\x55", 4) + q, 1, true, QByteArray("\xAA\x02\x01\x55", 4), 0},
        {"raw command then frame", raw + q + raw, 1, true, raw + raw, 0},
        {"header check wrong", badHeader, 0, true, badHeader, 1},
        {"data check wrong", badData, 1, false, {}, 0},
        {"02 00 in raw bytes before a frame", QByteArray("\x1F\x81\x02\x00", 4) + q, 1, true,
         QByteArray("\x1F\x81\x02\x00", 4), 1},
        {"length beyond any reply", huge, 0, true, huge, 1},
        {"frame without data", Frame(0x32, 1, 2), 1, true, {}, 0},
    };
    // How a stream is cut into calls must not change the result, so each case runs in three step
    // sizes, each with a new parser.
    for (const auto& c : cases) {
        for (int step : {int(c.input.size()), 1, 5}) {  // whole, byte by byte, in pieces
            SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
            TSimFrameParser p;
            std::vector<TSimFrame> frames;
            QByteArray nonFrame;
            for (int i = 0; i < c.input.size(); i += step)
                p.Feed(reinterpret_cast<const uint8_t*>(c.input.constData()) + i, std::min<int>(step, int(c.input.size()) - i),
                       [&](TSimFrame&& f) { frames.push_back(std::move(f)); },
                       [&](uint8_t b) { nonFrame.append(char(b)); });
            // Hands over what the parser may still hold as a possible start of a frame; without it
            // the end of the stream could be missing from nonFrame.
            p.Flush([&](uint8_t b) { nonFrame.append(char(b)); });
            ASSERT_EQ(int(frames.size()), c.frames);
            if (c.frames) {
                EXPECT_EQ(frames[0].DataOk, c.dataOk);
            }
            EXPECT_EQ(nonFrame.toHex(' '), c.nonFrame.toHex(' '));
            EXPECT_EQ(p.RejectedHeaders(), c.rejected);
        }
    }
}

TEST(SimFrameParser, DecodesHeaderFields)
{
    // All bytes of the two parameters differ, so a wrong byte order or swapped fields would show.
    // Raw must hold the whole frame, 16 + 3 + 1 = 20 bytes, checks included.
    const QByteArray f = Frame(0x1234, 0x11223344, 0xA0B0C0D0, QByteArray("xyz"));
    TSimFrameParser p;
    std::vector<TSimFrame> frames;
    p.Feed(reinterpret_cast<const uint8_t*>(f.constData()), int(f.size()), [&](TSimFrame&& x) { frames.push_back(x); },
           [](uint8_t) {});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Command, 0x1234);
    EXPECT_EQ(frames[0].Param1, 0x11223344u);
    EXPECT_EQ(frames[0].Param2, 0xA0B0C0D0u);
    EXPECT_EQ(frames[0].DataLength, 3);
    EXPECT_EQ(frames[0].Data, QByteArray("xyz"));
    EXPECT_EQ(frames[0].Raw, f);
}

// ---- serial pty ----

TEST_F(SimTest, AnswersTheModelQueryByteForByte)
{
    sim.ChangeBehaviour([](TSimBehaviour& b) { b.Model = "TP80"; });
    const QByteArray reply = Ask(ModelQuery(), 25);
    // The reply is written out by hand, so it does not lean on the packet builder. The two check
    // bytes stand as 00 and are filled in below: 02 ^ 30 ^ 08 = 3A for the header and 0C for the
    // name.
    const QByteArray expected = QByteArray::fromHex("0200300000000000000000000800"
                                                    "00"  // header check, patched below
                                                    "00"
                                                    "5450383000000000"
                                                    "00");
    QByteArray exp = expected;
    exp[14] = char(Protocol::Xor(reinterpret_cast<const uint8_t*>(exp.constData()), 14));
    exp[24] = char(Protocol::Xor(reinterpret_cast<const uint8_t*>(exp.constData()) + 16, 8));
    EXPECT_EQ(reply.toHex(' '), exp.toHex(' '));
    // Ties the helper to the hand-written bytes, which is what lets the other tests compare with
    // ModelReply alone.
    EXPECT_EQ(reply, ModelReply("TP80"));

    const auto frames = sim.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Link, TSimLink::Serial);
    EXPECT_EQ(frames[0].Command, Protocol::pcReadDeviceModel);
    EXPECT_EQ(frames[0].Data, ModelQueryData);
    EXPECT_TRUE(frames[0].ChecksOk());
    EXPECT_EQ(sim.Received(TSimLink::Serial), ModelQuery());
    EXPECT_EQ(sim.Sent(TSimLink::Serial), reply);
}

TEST_F(SimTest, AcknowledgesOtherPacketsWithTheCommandEchoed)
{
    // The acknowledgement is a bare header of 16 bytes: same command, both parameters 0 and no
    // data, even though the request carried a byte.
    EXPECT_EQ(Ask(Frame(0x81, 0, 0, QByteArray("\x04", 1)), 16), Frame(0x81, 0, 0));
    EXPECT_EQ(Ask(Frame(Protocol::pcCheckConnection, 0, 0), 16), Frame(Protocol::pcCheckConnection, 0, 0));
}

TEST_F(SimTest, RecordsRawCommandsWithoutAnswering)
{
    // The last 02 could be the start of a frame. The wait for all 8 bytes ends only when the
    // simulator has given it up as a raw byte.
    const QByteArray raw = QByteArray::fromHex("1f1b1f80") + QByteArray::fromHex("1d214602");  // ends in 02
    WriteAll(serial.get(), raw);
    ASSERT_TRUE(sim.WaitForNonFrameBytes(TSimLink::Serial, int(raw.size()), 3000));
    EXPECT_EQ(sim.NonFrameBytes(TSimLink::Serial), raw);
    EXPECT_TRUE(sim.Frames().empty());
    EXPECT_EQ(ReadQuiet(serial.get(), 100), QByteArray());
}

TEST_F(SimTest, AssemblesAFrameSplitOverWritesAfterGarbage)
{
    const QByteArray q = ModelQuery();
    // The 02 in the garbage is followed by 07 and so starts no frame. The real frame is cut after
    // 7 bytes, inside its first parameter.
    WriteAll(serial.get(), QByteArray("\x00\x02\x07", 3) + q.left(7));
    // Waits for the 3 + 7 bytes, so the two writes cannot reach the simulator as one block.
    ASSERT_TRUE(sim.WaitForReceived(TSimLink::Serial, 10, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteAll(serial.get(), q.mid(7));
    EXPECT_EQ(ReadBytes(serial.get(), 25, 3000), ModelReply("SIM-0001"));
    EXPECT_EQ(sim.NonFrameBytes(TSimLink::Serial), QByteArray("\x00\x02\x07", 3));
}

TEST_F(SimTest, KeepsAnsweringWhenTheToolReopensThePort)
{
    EXPECT_EQ(Ask(ModelQuery(), 25), ModelReply("SIM-0001"));
    // Closes the port before the next open; the later reset alone would open the new descriptor
    // first, and the port would never be fully closed. Closing the last slave descriptor of a pty
    // can show as a hang-up on the other side, and the simulator has to survive that.
    serial.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    serial.reset(OpenRaw(sim.SlavePath()));
    ASSERT_GE(serial.get(), 0);
    EXPECT_EQ(Ask(ModelQuery(), 25), ModelReply("SIM-0001"));
}

TEST_F(SimTest, DiscardUnreadDropsRepliesTheToolDidNotRead)
{
    WriteAll(serial.get(), ModelQuery());
    // The whole reply of 25 bytes must be out before it is discarded; a part sent later would
    // still arrive and break the silence.
    ASSERT_TRUE(sim.WaitUntil([](const TSimRecords& r) { return r.SentOn(TSimLink::Serial).size() >= 25; }, 3000));
    sim.DiscardUnread();
    EXPECT_EQ(ReadQuiet(serial.get(), 50), QByteArray());
}

// ---- behaviour switches ----

TEST_F(SimTest, SilentAllAnswersNothing)
{
    // The echo is switched on as well, to show that SilentAll overrides it: the loose 55 after the
    // query would otherwise come back.
    sim.ChangeBehaviour([](TSimBehaviour& b) {
        b.SilentAll = true;
        b.EchoFromByte = 1;
    });
    WriteAll(serial.get(), ModelQuery() + QByteArray("\x55", 1));
    ExpectNoReply(1);
    EXPECT_EQ(sim.Records().Echoes, 0);
}

TEST_F(SimTest, SilentForGivenCommandsOnly)
{
    // A silent command is still recorded as a frame, which is what ExpectNoReply waits for. Other
    // commands get their usual reply.
    sim.ChangeBehaviour([](TSimBehaviour& b) { b.SilentCommands = {Protocol::pcReadDeviceModel}; });
    WriteAll(serial.get(), ModelQuery());
    ExpectNoReply(1);
    EXPECT_EQ(Ask(Frame(0x32, 0, 0), 16), Frame(0x32, 0, 0));
}

TEST_F(SimTest, SilentForTheFirstFrames)
{
    TSimBehaviour b;
    // The first two frames go unanswered and the third gets its reply.
    b.SilentFirstFrames = 2;
    sim.SetBehaviour(b);
    WriteAll(serial.get(), ModelQuery());
    ExpectNoReply(1);
    WriteAll(serial.get(), ModelQuery());
    ExpectNoReply(2);
    EXPECT_EQ(Ask(ModelQuery(), 25), ModelReply("SIM-0001"));
    // SetBehaviour starts the count again.
    sim.SetBehaviour(b);
    WriteAll(serial.get(), ModelQuery());
    // The fourth frame in all: SetBehaviour restarts the count of silent frames but keeps the
    // records.
    ExpectNoReply(4);
}

TEST_F(SimTest, NoReplyToAFrameWithAWrongDataCheck)
{
    QByteArray q = ModelQuery();
    // The check byte FF becomes BF. The header is still right, so the frame is recorded, but not
    // answered.
    q[q.size() - 1] = char(q[q.size() - 1] ^ 0x40);
    WriteAll(serial.get(), q);
    ExpectNoReply(1);
    EXPECT_FALSE(sim.Frames()[0].DataOk);
}

TEST_F(SimTest, CorruptsTheChosenCheckByte)
{
    const QByteArray good = ModelReply("SIM-0001");
    sim.ChangeBehaviour([](TSimBehaviour& b) { b.Corrupt = TSimCorrupt::HeaderCheck; });
    QByteArray r = Ask(ModelQuery(), 25);
    ASSERT_EQ(r.size(), 25);
    // A right header XORs to 0 over its 16 bytes, since byte 14 cancels the 14 before it and byte
    // 15 is 0. The next two comparisons show that byte 14 is the only one changed.
    EXPECT_NE(Protocol::Xor(reinterpret_cast<const uint8_t*>(r.constData()), 16), 0);
    EXPECT_EQ(r.left(14), good.left(14));
    EXPECT_EQ(r.mid(15), good.mid(15));

    sim.ChangeBehaviour([](TSimBehaviour& b) { b.Corrupt = TSimCorrupt::DataCheck; });
    r = Ask(ModelQuery(), 25);
    ASSERT_EQ(r.size(), 25);
    EXPECT_EQ(Protocol::Xor(reinterpret_cast<const uint8_t*>(r.constData()), 16), 0);
    // The 8 data bytes and their check byte XOR to 0 when they agree; here they must not, while
    // the header stays right.
    EXPECT_NE(Protocol::Xor(reinterpret_cast<const uint8_t*>(r.constData()) + 16, 9), 0);
    EXPECT_EQ(r.left(24), good.left(24));
}

TEST_F(SimTest, SplitsTheReplyIntoTimedWrites)
{
    sim.ChangeBehaviour([](TSimBehaviour& b) {
        // The sizes cover only the first pieces and the rest goes out in one last write: 25 bytes
        // leave as 3, 5 and 17.
        b.SplitSizes = {3, 5};
        b.SplitGapMs = 40;
    });
    EXPECT_EQ(Ask(ModelQuery(), 25), ModelReply("SIM-0001"));
    const auto writes = sim.Records().Writes;
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].Bytes.size(), 3);
    EXPECT_EQ(writes[1].Bytes.size(), 5);
    EXPECT_EQ(writes[2].Bytes.size(), 17);
    // No piece leaves before its time (counted from the request; a loaded
    // machine may only make them later).
    const int64_t asked = sim.Frames().at(0).AtMs;
    // The second piece is due after one gap of 40 ms, the third after two. One millisecond is
    // allowed for times cut to whole milliseconds.
    EXPECT_GE(writes[1].AtMs - asked, 39);
    EXPECT_GE(writes[2].AtMs - asked, 79);
}

TEST_F(SimTest, SendsGarbageBeforeTheReply)
{
    // Holds an 02 that is not followed by 00, so a receiver must not take it for a frame. The
    // length is given because the last byte is 0. In all 4 + 25 = 29 bytes come back.
    const QByteArray garbage("\xEE\x02\x01\x00", 4);
    sim.ChangeBehaviour([&](TSimBehaviour& b) { b.GarbagePrefix = garbage; });
    EXPECT_EQ(Ask(ModelQuery(), 29), garbage + ModelReply("SIM-0001"));
}

TEST_F(SimTest, AnswersLate)
{
    sim.ChangeBehaviour([](TSimBehaviour& b) { b.ReplyDelayMs = 200; });
    const auto start = Clock::now();
    EXPECT_EQ(Ask(ModelQuery(), 25), ModelReply("SIM-0001"));
    // Only a lower bound, 10 ms under the set delay, as a busy machine can make the reply later
    // but not earlier.
    EXPECT_GE(MsSince(start), 190);
}

TEST_F(SimTest, EchoesTheWakeUpByteFromTheNthOn)
{
    sim.ChangeBehaviour([](TSimBehaviour& b) {
        b.EchoFromByte = 3;
        b.EchoByte = 0x55;
    });
    // Two wake-up bytes and another byte in between: no echo yet.
    for (int i = 0; i < 2; ++i) {
        // The 11 must not count towards the third byte. If it did, the 55 of the second round
        // would be the third byte and would come back too early.
        WriteAll(serial.get(), QByteArray("\x55\x11", 2));
        // The count is a total, so it is 2 after the first round and 4 after the second.
        ASSERT_TRUE(sim.WaitForNonFrameBytes(TSimLink::Serial, 2 * (i + 1), 3000));
    }
    EXPECT_EQ(sim.Records().Echoes, 0);
    EXPECT_EQ(ReadQuiet(serial.get(), 50), QByteArray());
    // The third one comes back, and so does every later one.
    WriteAll(serial.get(), QByteArray("\x55", 1));
    EXPECT_EQ(ReadBytes(serial.get(), 1, 3000), QByteArray("\x55", 1));
    WriteAll(serial.get(), QByteArray("\x55", 1));
    EXPECT_EQ(ReadBytes(serial.get(), 1, 3000), QByteArray("\x55", 1));
    EXPECT_EQ(sim.Records().Echoes, 2);
}

TEST_F(SimTest, EchoesAnyByteWhenNoneIsChosen)
{
    // With no EchoByte set, every byte outside a frame counts, so the first one is echoed at once.
    sim.ChangeBehaviour([](TSimBehaviour& b) { b.EchoFromByte = 1; });
    WriteAll(serial.get(), QByteArray("\x7A", 1));
    EXPECT_EQ(ReadBytes(serial.get(), 1, 3000), QByteArray("\x7A", 1));
    // Frames are answered, not echoed.
    EXPECT_EQ(Ask(ModelQuery(), 25), ModelReply("SIM-0001"));
    // Ask took exactly the 25 bytes of the reply, so an echo of the query would still be waiting
    // here.
    EXPECT_EQ(ReadQuiet(serial.get(), 50), QByteArray());
}

TEST_F(SimTest, HookRepliesOrStaysQuiet)
{
    sim.ChangeBehaviour([](TSimBehaviour& b) {
        // The hook has three answers: bytes are sent as the reply, an empty array means no reply,
        // and nullopt leaves the frame to the usual handling.
        b.Hook = [](const TSimFrame& f) -> std::optional<QByteArray> {
            if (f.Command == 0x92) return Frame(0x92, 7, 0, QByteArray("clock"));
            if (f.Command == 0x81) return QByteArray();
            return std::nullopt;
        };
    });
    EXPECT_EQ(Ask(Frame(0x92, 0, 0, QByteArray("\x01", 1)), 22), Frame(0x92, 7, 0, QByteArray("clock")));
    WriteAll(serial.get(), Frame(0x81, 0, 0, QByteArray("\x04", 1)));
    // Two, because the 0x92 frame before it is counted too.
    ExpectNoReply(2);
    EXPECT_EQ(Ask(ModelQuery(), 25), ModelReply("SIM-0001"));
}

TEST_F(SimTest, ReadsMemoryUpToTheReplyCap)
{
    QByteArray image;
    // The values repeat only every 256 bytes, so a read from a slightly wrong address gives
    // different data.
    for (int i = 0; i < 3000; ++i) image.append(char(i * 7));
    sim.SetMemory(0x1CF000, image);
    sim.ChangeBehaviour([](TSimBehaviour& b) { b.MaxReplyData = 1000; });
    // Parameter 2 = 0: as much as the printer likes, here the cap.
    QByteArray r = Ask(Frame(Protocol::pcReadMemory, 0x1CF000 + 100, 0), 1017);
    // 16 + 1000 + 1: the cap limits the data, not the whole frame. The reply repeats the address
    // in its first parameter.
    ASSERT_EQ(r.size(), 1017);
    EXPECT_EQ(r, Frame(Protocol::pcReadMemory, 0x1CF000 + 100, 0, image.mid(100, 1000)));
    // A length below the cap is kept; unwritten memory reads FF.
    r = Ask(Frame(Protocol::pcReadMemory, 0x1CF000 + 2995, 10), 27);
    // The image ends at offset 3000, so 5 of the 10 bytes come from it and 5 were never written.
    EXPECT_EQ(r.mid(16, 10), image.mid(2995, 5) + QByteArray(5, char(0xFF)));
}

TEST_F(SimTest, StoresMemoryWritesAndFirmwareBlocks)
{
    const QByteArray block(256, 'A');
    // Parameter 1 is the address to write to. The acknowledgement does not repeat it.
    EXPECT_EQ(Ask(Frame(0x35, 0x2000, 0, block), 16), Frame(0x35, 0, 0));
    EXPECT_EQ(sim.Memory(0x2000, 256), block);

    const QByteArray b0(256, '\x11'), b1(256, '\x22');
    // The second block is sent first: the image must be put together by the offset in parameter 1,
    // not in order of arrival.
    EXPECT_EQ(Ask(Frame(Protocol::pcDownloadFirmwareBlock, 256, 0, b1), 16), Frame(0x33, 0, 0));
    EXPECT_EQ(Ask(Frame(Protocol::pcDownloadFirmwareBlock, 0, 0, b0), 16), Frame(0x33, 0, 0));
    EXPECT_EQ(Ask(Frame(Protocol::pcDownloadFirmwareEnd, 0, 0), 16), Frame(0x2E, 0, 0));
    EXPECT_EQ(sim.FirmwareImage(), b0 + b1);
    EXPECT_EQ(sim.FirmwareEnds(), 1);
}

TEST_F(SimTest, BaudPacingSlowsBothDirections)
{
    sim.SetBaudPacing(9600);  // about 1.04 ms a byte
    const QByteArray raw(150, '\x41');
    const auto start = Clock::now();
    // The write may return at once, as the pty buffers the bytes. The time is therefore taken
    // until the simulator has counted all 150.
    WriteAll(serial.get(), raw);
    ASSERT_TRUE(sim.WaitForReceived(TSimLink::Serial, 150, 5000));
    EXPECT_GE(MsSince(start), 120);  // 150 bytes minus the allowed 20 ms burst

    sim.SetMemory(0, QByteArray(200, '\x42'));
    const auto asked = Clock::now();
    const QByteArray r = Ask(Frame(Protocol::pcReadMemory, 0, 200), 217, 5000);
    EXPECT_EQ(r.size(), 217);
    EXPECT_GE(MsSince(asked), 180);  // 16 bytes in, 217 out (about 225 ms less a 20 ms burst)

    // 0 switches the pacing off; the simulator must answer as usual after it.
    sim.SetBaudPacing(0);
    EXPECT_EQ(Ask(ModelQuery(), 25), ModelReply("SIM-0001"));
}

// ---- UDP ----

TEST_F(SimTest, UdpRepliesToEachSender)
{
    ASSERT_GT(sim.Port(), 0);
    EXPECT_EQ(sim.UdpAddress(), QStringLiteral("127.0.0.1"));
    // Two clients with different commands, so replies sent to the wrong port would show in the
    // bytes.
    TUdpClient a(sim.Port()), b(sim.Port());
    a.Send(ModelQuery());
    b.Send(Frame(0x32, 0, 0));
    const auto ra = a.Receive(3000);
    const auto rb = b.Receive(3000);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->Bytes, ModelReply("SIM-0001"));
    EXPECT_EQ(ra->From, QStringLiteral("127.0.0.1:%1").arg(sim.Port()));
    EXPECT_EQ(rb->Bytes, Frame(0x32, 0, 0));
    ASSERT_TRUE(sim.WaitForFrames(2, 3000));
    EXPECT_EQ(sim.Frames()[0].Link, TSimLink::Udp);
    EXPECT_EQ(sim.Records().Datagrams, 2);
}

TEST_F(SimTest, UdpDatagramsAreParsedOnTheirOwn)
{
    TUdpClient c(sim.Port());
    const QByteArray q = ModelQuery();
    // If the simulator kept these 10 bytes as the start of a frame, the query that follows would
    // be spoilt and get no reply.
    c.Send(q.left(10));  // half a frame: non-frame bytes, never joined with the next datagram
    c.Send(q);
    const auto r = c.Receive(3000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Bytes, ModelReply("SIM-0001"));
    EXPECT_EQ(sim.NonFrameBytes(TSimLink::Udp), q.left(10));
    EXPECT_EQ(sim.Frames().size(), 1u);
}

TEST_F(SimTest, UdpForeignSenderFirst)
{
    TUdpClient c(sim.Port());
    const QString printer = QStringLiteral("127.0.0.1:%1").arg(sim.Port());

    // The same reply is sent twice, first from another loopback address and then from the
    // printer's own. The bytes are equal, so only the sender tells them apart.
    sim.ChangeBehaviour([](TSimBehaviour& b) { b.Foreign = TSimForeign::ForeignThenRight; });
    c.Send(ModelQuery());
    auto first = c.Receive(3000);
    auto second = c.Receive(3000);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->From.startsWith(QStringLiteral("127.0.0.2:"))) << first->From.toStdString();
    EXPECT_EQ(first->Bytes, ModelReply("SIM-0001"));
    EXPECT_EQ(second->From, printer);
    EXPECT_EQ(second->Bytes, ModelReply("SIM-0001"));

    sim.ChangeBehaviour([](TSimBehaviour& b) { b.Foreign = TSimForeign::ForeignOnly; });
    c.Send(ModelQuery());
    first = c.Receive(3000);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->From.startsWith(QStringLiteral("127.0.0.2:")));
    // No second reply from the right address may follow.
    EXPECT_FALSE(c.Receive(150));
}

TEST(SimIpv6, ListensOnIpv6Loopback)
{
    TSimOptions o;
    o.Serial = o.Parallel = false;
    o.UdpIpv6 = true;
    // Held by pointer so that it can be made inside the try block and still be used after it.
    std::unique_ptr<TPrinterSim> sim;
    try {
        sim = std::make_unique<TPrinterSim>(o);
    } catch (const std::exception& e) {
        // A machine without IPv6 makes the constructor throw. The test is then skipped, not
        // failed.
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    EXPECT_EQ(sim->UdpAddress(), QStringLiteral("::1"));
    TFd fd(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr = in6addr_loopback;
    to.sin6_port = htons(uint16_t(sim->Port()));
    const QByteArray q = ModelQuery();
    ::sendto(fd.get(), q.constData(), size_t(q.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // The first send gave the socket a port of its own, and the reply comes back to it as one
    // datagram.
    EXPECT_EQ(ReadBytes(fd.get(), 25, 3000), ModelReply("SIM-0001"));
}

// ---- parallel stand-in ----

TEST_F(SimTest, ParallelStandInRecordsAndNeverAnswers)
{
    const QString path = sim.ParallelPath();
    ASSERT_FALSE(path.isEmpty());
    // Opened the way the tool's parallel layer opens it: write-only, never created.
    TFd lpt(::open(path.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(lpt.get(), 0) << strerror(errno);
    const QByteArray raw = QByteArray::fromHex("1f1b1f800a0d");  // LF and CR pass unchanged
    // The query would be answered on the other links, so it shows that the silence belongs to the
    // parallel link.
    WriteAll(lpt.get(), ModelQuery() + raw);
    ASSERT_TRUE(sim.WaitForNonFrameBytes(TSimLink::Parallel, int(raw.size()), 3000));
    EXPECT_EQ(sim.Received(TSimLink::Parallel), ModelQuery() + raw);
    EXPECT_EQ(sim.NonFrameBytes(TSimLink::Parallel), raw);
    const auto frames = sim.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Link, TSimLink::Parallel);
    // Leaves time for a wrong reply to be sent before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sim.Sent(TSimLink::Parallel).isEmpty());
}

TEST_F(SimTest, ParallelPathCanBeMadeToVanish)
{
    // Keeps the path bytes alive for both opens below.
    const QByteArray path = sim.ParallelPath().toLocal8Bit();
    sim.SetParallelPresent(false);
    EXPECT_FALSE(sim.ParallelPresent());
    EXPECT_LT(::open(path.constData(), O_WRONLY | O_NOCTTY), 0);
    // The open has no O_CREAT, so a vanished path is an error and no plain file appears in its
    // place.
    EXPECT_EQ(errno, ENOENT);
    sim.SetParallelPresent(true);
    TFd lpt(::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    EXPECT_GE(lpt.get(), 0);
}

// ---- USB stand-in node ----

TEST(SimUsb, UsbNodeAnswersLikeTheSerialLink)
{
    TSimOptions o;
    o.Usb = true;
    // The other links are off, so the reply can come only through the USB node, and SlavePath is
    // empty.
    o.Serial = o.Udp = o.Parallel = false;
    TPrinterSim sim(o);
    ASSERT_FALSE(sim.UsbPath().isEmpty());
    EXPECT_TRUE(sim.SlavePath().isEmpty());
    TFd fd(OpenRaw(sim.UsbPath()));
    ASSERT_GE(fd.get(), 0);
    WriteAll(fd.get(), ModelQuery());
    EXPECT_EQ(ReadBytes(fd.get(), 25, 3000), ModelReply("SIM-0001"));
    // The frame is recorded under its own link, although the node is opened and read like the
    // serial port.
    EXPECT_EQ(sim.Frames().at(0).Link, TSimLink::Usb);
}

}  // namespace
