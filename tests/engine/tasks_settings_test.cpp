// The single-packet setting tasks, the raw byte pairs, flow control and the
// boot handshake, run by the engine against the printer simulator over a
// real pseudo-terminal (serial link) and UDP on 127.0.0.1.
#include "CommThreadTestPeer.h"
#include "AnsiCodec.h"
#include "EngineFixture.h"
#include "Protocol.h"
#include "SimPrinter.h"
#include "uDef.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>

// Readable texts in failure messages (internal linkage: found by lookup in
// QString's namespace, clashing with no other test file).
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Waits of the protocol shrink with the scale: at 0.2 the model query waits
// 120 ms and an acknowledgement 600 ms per try.
constexpr double kScale = 0.2;
// For the tasks that must run into time-outs: 60 ms per query, 300 ms per
// acknowledgement try.
constexpr double kFailScale = 0.1;

const QByteArray kModelQueryData("\x01\x02\x04\x08\x10\x20\x40\x80", 8);
const QByteArray kBlock("\xA1\xB2\xC3\x00\x7F", 5);

QByteArray Frame(uint16_t cmd, uint32_t p1, uint32_t p2, const QByteArray& data)
{
    return Protocol::BuildPacket(cmd, p1, p2, reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()));
}

struct SettingTasks : TSimEngineTest {
    void SetUp() override
    {
        TSimEngineTest::SetUp();
        uDef::RestoreBuiltInTexts();
    }
    void Start(double scale = kScale) { StartEngine(scale); }
    void TearDown() override
    {
        TSimEngineTest::TearDown();
        uDef::RestoreBuiltInTexts();
    }
    // Runs a task from a clean slate of records and messages.
    void Run(int task, int32_t p1 = 0, int32_t p2 = 0)
    {
        sim->ClearRecords();
        target.Records.clear();
        ASSERT_TRUE(RunTask(*engine, task, p1, p2, 30000)) << "task " << task;
    }
    // The frames of the last task other than the model query.
    std::vector<TSimFrame> SettingFrames() const
    {
        std::vector<TSimFrame> out;
        for (const TSimFrame& f : sim->Frames())
            if (f.Command != Protocol::pcReadDeviceModel) out.push_back(f);
        return out;
    }
    // The outcome message of the last task: 0 for UM_TASKDONE, else the WParam of UM_TASKFAILED.
    int Outcome() const { return target.Outcome(); }
    QString LastStatus() const
    {
        const QStringList s = target.StatusTexts();
        return s.isEmpty() ? QString() : s.last();
    }
    void ExpectFailed(const QString& text)
    {
        EXPECT_EQ(Outcome(), 1);
        EXPECT_EQ(engine->ErrorText(TTextWindow::Main), text);
        EXPECT_EQ(engine->ErrorText(TTextWindow::Para), text);
        // The text travels with UM_TASKFAILED: it is set before the post.
        for (const auto& r : target.Records) {
            if (r.Msg == UM_TASKFAILED) {
                EXPECT_EQ(r.Error, text);
            }
        }
    }
};

// ---------------------------------------------------------------------------
// The table of single-packet settings

enum class Params { Zero, Args };
enum class Data { None, Block, LowByte, Byte00, Byte01 };

struct TRowCase {
    int Task;
    uint16_t Command;
    Params P;
    Data D;
    const char16_t* Text;  // built-in success text
};

const TRowCase kRows[] = {
    {5, 0x20, Params::Args, Data::None, u"设置IP 成功"},
    {6, 0x80, Params::Zero, Data::LowByte, u"设置代码页成功"},
    {8, 0x81, Params::Zero, Data::LowByte, u"设置波特率成功"},
    {9, 0x82, Params::Args, Data::Block, u"设置设备开关选项成功"},
    {10, 0x79, Params::Args, Data::None, u"设置默认参数成功"},
    {11, 0x83, Params::Args, Data::Block, u"设置蓝牙参数成功"},
    {12, 0x8A, Params::Args, Data::Block, u"设置WIFI IP成功"},
    {13, 0x8B, Params::Args, Data::None, u"设置 WIFI IP AP 成功"},
    {14, 0x84, Params::Args, Data::Block, u"设置红外参数成功"},
    {15, 0x85, Params::Args, Data::Block, u"设置设备参数成功"},
    {18, 0x86, Params::Args, Data::Block, u"设置休眠时间，关机时间成功"},
    {19, 0x88, Params::Args, Data::Block, u"设置所有参数成功"},
    {20, 0x82, Params::Args, Data::Block, u"设置设备开关选项成功"},
    {21, 0x89, Params::Args, Data::Block, u"设置WIFI 参数成功"},
    {24, 0x8C, Params::Args, Data::Block, u"设置票据回收时间成功"},
    {47, 0x90, Params::Args, Data::Block, u"打印尺寸切换成功"},
    {48, 0x91, Params::Args, Data::Block, u"设置完成"},
    {42, 0x8D, Params::Zero, Data::Byte00, u"设置流控成功"},
    {43, 0x8D, Params::Zero, Data::Byte01, u"设置流控成功"},
};

TEST_F(SettingTasks, EachSettingSendsItsFrameAndShowsItsText)
{
    Start();
    UseSerial();
    engine->ParamBlock = [] { return kBlock; };
    // Arguments the windows never pass, so that every byte shows where it came from.
    const int32_t p1 = 0x112233F4, p2 = int32_t(0x8899AABB);
    for (const TRowCase& row : kRows) {
        SCOPED_TRACE(row.Task);
        Run(row.Task, p1, p2);

        QByteArray data;
        switch (row.D) {
        case Data::None: break;
        case Data::Block: data = kBlock; break;
        case Data::LowByte: data = QByteArray(1, char(0xF4)); break;
        case Data::Byte00: data = QByteArray(1, char(0x00)); break;
        case Data::Byte01: data = QByteArray(1, char(0x01)); break;
        }
        const bool args = row.P == Params::Args;
        const QByteArray expected = Frame(row.Command, args ? uint32_t(p1) : 0, args ? p2 : 0, data);

        // The model query first, then exactly the setting frame.
        const auto frames = sim->Frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].Command, Protocol::pcReadDeviceModel);
        EXPECT_EQ(frames[0].Data, kModelQueryData);
        EXPECT_EQ(frames[1].Raw.toHex(' '), expected.toHex(' '));
        EXPECT_TRUE(sim->NonFrameBytes(TSimLink::Serial).isEmpty());

        EXPECT_EQ(Outcome(), 0);
        EXPECT_EQ(LastStatus(), QString::fromUtf16(row.Text));
        EXPECT_EQ(engine->StatusText(TTextWindow::Para), QString::fromUtf16(row.Text));
        EXPECT_FALSE(engine->FOpened.load());
        EXPECT_FALSE(engine->FComm->IsOpen());
    }
    // A code that names no rate changes neither the rate nor the box.
    EXPECT_TRUE(host.BaudTexts.isEmpty());
}

TEST_F(SettingTasks, CodePageSendsOnlyTheLowByteOfTheArgument)
{
    Start();
    UseSerial();
    Run(ctSetCodePage, 255, 0);
    auto frames = SettingFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Data, QByteArray(1, char(0xFF)));
    Run(ctSetCodePage, 0x1234, 0);
    frames = SettingFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Data, QByteArray(1, char(0x34)));
    EXPECT_EQ(frames[0].Param1, 0u);
    EXPECT_EQ(frames[0].Param2, 0u);
}

TEST_F(SettingTasks, WithoutParameterBlockTheDataIsEmpty)
{
    Start();
    UseSerial();
    Run(ctSetBluetoothParams);
    auto frames = SettingFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Raw.size(), 16);
    EXPECT_EQ(Outcome(), 0);
}

TEST_F(SettingTasks, SuccessTextIsReadFromTheTextTableWhenShown)
{
    Start();
    UseSerial();
    {
        std::lock_guard<std::mutex> lock(uDef::TableLock());
        uDef::sMsg9 = QStringLiteral("Device parameters set");
    }
    Run(ctSetDeviceParams);
    EXPECT_EQ(LastStatus(), QStringLiteral("Device parameters set"));
}

// Flow control takes its data byte from the task, not from the argument.
TEST_F(SettingTasks, FlowControlDataByteIgnoresTheArgument)
{
    Start();
    UseSerial();
    for (auto [task, arg, byte] : {std::tuple{42, 1, '\x00'}, std::tuple{42, 0x0101, '\x00'},
                                  std::tuple{43, 0, '\x01'}, std::tuple{43, 0xFF, '\x01'}}) {
        SCOPED_TRACE(task);
        Run(task, arg, 0);
        const auto frames = SettingFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].Command, 0x8D);
        EXPECT_EQ(frames[0].Data, QByteArray(1, byte));
        EXPECT_EQ(LastStatus(), QStringLiteral("设置流控成功"));
    }
}

// ---------------------------------------------------------------------------
// Failures

struct TFailCase {
    const char* Name;
    bool Net;
    int Task;
    std::set<uint16_t> Silent;  // empty: the printer answers nothing at all
    const char* Text;
    int SettingFrames;  // setting frames that reach the printer
};

void PrintTo(const TFailCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SettingFailures : public SettingTasks, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(SettingFailures, FailureTextOutcomeAndNoSuccessText)
{
    const TFailCase& c = GetParam();
    TSimBehaviour b;
    if (c.Silent.empty()) b.SilentAll = true;
    else b.SilentCommands = c.Silent;
    sim->SetBehaviour(b);
    Start(kFailScale);
    if (c.Net) UseNet();
    else UseSerial();
    engine->ParamBlock = [] { return kBlock; };
    Run(c.Task, 4, 0);

    ExpectFailed(QString::fromLatin1(c.Text));
    EXPECT_EQ(int(SettingFrames().size()), c.SettingFrames);
    // No success text was announced, and the baud-rate box kept its text.
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    EXPECT_TRUE(host.BaudTexts.isEmpty());
    EXPECT_FALSE(engine->FOpened.load());
    EXPECT_FALSE(engine->FComm->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingFailures,
    ::testing::Values(TFailCase{"QueryUnansweredSerial", false, ctSetCodePage, {}, "Received Failed", 0},
                      TFailCase{"QueryUnansweredNet", true, ctSetDeviceParams, {}, "Received Failed", 0},
                      TFailCase{"NotAcknowledged", false, ctSetDeviceParams, {0x85}, "Download Data Failed", 3},
                      TFailCase{"BaudNotAcknowledged", false, ctSetBaudRate, {0x81}, "Download Data Failed", 3},
                      TFailCase{"NotAcknowledgedNet", true, ctCloseWifi, {0x8B}, "Download Data Failed", 3},
                      TFailCase{"FlowControlNotAcknowledged", false, ctSetHardwareFlowControl, {0x8D},
                                "Download Data Failed", 3}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SettingTasks, MissingSerialPortFailsWithTheComponentText)
{
    Start();
    UseSerial(QStringLiteral("/dev/no-such-tty"));
    Run(ctRestoreDefaults);
    EXPECT_EQ(Outcome(), 1);
    const QString text = engine->ErrorText(TTextWindow::Para);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_NE(text, QStringLiteral("Undefined Error"));
    // The worker goes on.
    UseSerial();
    Run(ctRestoreDefaults);
    EXPECT_EQ(Outcome(), 0);
}

// ---------------------------------------------------------------------------
// Task 8: the link follows the printer's new rate

TEST(BaudRateCodes, RatesOfTheCodes)
{
    const int rates[] = {9600, 19200, 38400, 57600, 115200, 1200, 2400, 4800, 230400, 460800, 921600};
    for (uint32_t code = 0; code < std::size(rates); ++code)
        EXPECT_EQ(TCommThread::BaudRateOfCode(code), rates[code]) << code;
    EXPECT_EQ(TCommThread::BaudRateOfCode(11), 0);
    EXPECT_EQ(TCommThread::BaudRateOfCode(0xFFFFFFFFu), 0);
}

TEST_F(SettingTasks, BaudRateChangeIsFollowedByTheBoxAndTheNextTask)
{
    // The pty's line speed as the next task's port has it, read by the
    // printer when the model query arrives.
    const int slave = ::open(sim->SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    const auto speed = std::make_shared<std::atomic<int>>(-1);
    auto seenSpeed = [speed] { return speed->load(); };
    sim->ChangeBehaviour([&](TSimBehaviour& b) {
        b.Hook = [speed, slave](const TSimFrame& f) -> std::optional<QByteArray> {
            termios t{};
            if (f.Command == Protocol::pcReadDeviceModel && ::tcgetattr(slave, &t) == 0)
                speed->store(int(cfgetospeed(&t)));
            return std::nullopt;
        };
    });

    Start();
    UseSerial();
    Run(ctSetBaudRate, 4, 0);
    const auto frames = SettingFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Raw.toHex(' '), QByteArray("02 00 81 00 00 00 00 00 00 00 00 00 01 00 82 00 04 04"));
    EXPECT_EQ(seenSpeed(), int(B9600));
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(LastStatus(), QStringLiteral("设置波特率成功"));
    ASSERT_EQ(host.BaudTexts, QStringList{QStringLiteral("115200")});
    EXPECT_EQ(TCommThreadTestPeer::FBaudRate(*engine), 115200);

    // The main window's box now reads 115200: the next task opens at that rate.
    host.Snapshot.BaudText = host.BaudTexts.last();
    Run(ctRestoreDefaults);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(seenSpeed(), int(B115200));
    EXPECT_EQ(engine->FComm->BaudRate, 115200);

    // Code 8 shows the rate without separators.
    Run(ctSetBaudRate, 8, 0);
    EXPECT_EQ(host.BaudTexts.last(), QStringLiteral("230400"));
    EXPECT_EQ(seenSpeed(), int(B115200));

    // Not acknowledged: neither the rate nor the box change.
    sim->ChangeBehaviour([](TSimBehaviour& b) { b.SilentCommands = {0x81}; });
    engine.reset();
    Start(kFailScale);
    host.Snapshot.BaudText = QStringLiteral("230400");
    Run(ctSetBaudRate, 0, 0);
    ExpectFailed(QStringLiteral("Download Data Failed"));
    EXPECT_EQ(host.BaudTexts.size(), 2);
    EXPECT_EQ(TCommThreadTestPeer::FBaudRate(*engine), 230400);
    EXPECT_EQ(seenSpeed(), int(B230400));
    sim->ChangeBehaviour([](TSimBehaviour& b) { b.Hook = nullptr; });
    ::close(slave);
}

TEST_F(SettingTasks, BaudRateBoxFollowsOnEthernetToo)
{
    Start();
    UseNet();
    Run(ctSetBaudRate, 3, 0);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(host.BaudTexts, QStringList{QStringLiteral("57600")});
    // An unsigned code outside the table leaves the box alone.
    Run(ctSetBaudRate, -1, 0);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(host.BaudTexts.size(), 1);
    const auto frames = SettingFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Data, QByteArray(1, char(0xFF)));
}

// ---------------------------------------------------------------------------
// Task 22: one packet 0x87 per Bluetooth command line

TEST_F(SettingTasks, BluetoothCommandsOnePacketPerLine)
{
    Start();
    UseSerial();
    struct TCase {
        QStringList Lines;
    };
    const TCase cases[] = {
        {{QStringLiteral("AT+NAME=Printer"), QStringLiteral("AT+PIN=0000"), QStringLiteral("AT+RESET")}},
        {{QStringLiteral("AT"), QString(), QStringLiteral("AT+X")}},
        {{}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Lines.join(u'|').toStdString());
        engine->FAddressList = c.Lines;
        Run(ctSendBluetoothCommands, 7, 9);
        const auto frames = SettingFrames();
        ASSERT_EQ(frames.size(), size_t(c.Lines.size()));
        for (int i = 0; i < c.Lines.size(); ++i) {
            EXPECT_EQ(frames[size_t(i)].Command, 0x87);
            EXPECT_EQ(frames[size_t(i)].Param1, 7u);
            EXPECT_EQ(frames[size_t(i)].Param2, 9u);
            EXPECT_EQ(frames[size_t(i)].Data, c.Lines[i].toLatin1());
            EXPECT_EQ(frames[size_t(i)].Raw.size(), c.Lines[i].isEmpty() ? 16 : c.Lines[i].size() + 17);
        }
        EXPECT_EQ(Outcome(), 0);
        EXPECT_EQ(LastStatus(), QStringLiteral("蓝牙控制指令发送成功"));
    }
}

TEST_F(SettingTasks, BluetoothLinesUseTheAnsiCodePage)
{
    SetAnsiCodePage("GBK");
    Start();
    UseSerial();
    engine->FAddressList = QStringList{QStringLiteral("AT+NAME=蓝牙")};
    Run(ctSendBluetoothCommands);
    SetAnsiCodePage(QByteArray());
    const auto frames = SettingFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Data, QByteArray("AT+NAME=\xC0\xB6\xD1\xC0"));
    EXPECT_EQ(frames[0].DataLength, 12);
}

TEST_F(SettingTasks, BluetoothLinesStopAtTheFirstUnacknowledgedOne)
{
    // The printer does not acknowledge the line "BAD".
    sim->ChangeBehaviour([](TSimBehaviour& b) {
        b.Hook = [](const TSimFrame& f) -> std::optional<QByteArray> {
            if (f.Command == 0x87 && f.Data == "BAD") return QByteArray();
            return std::nullopt;
        };
    });
    Start(kFailScale);
    UseSerial();
    engine->FAddressList = QStringList{QStringLiteral("ONE"), QStringLiteral("BAD"), QStringLiteral("THREE")};
    Run(ctSendBluetoothCommands);
    ExpectFailed(QStringLiteral("Download Data Failed"));
    QList<QByteArray> sent;
    for (const TSimFrame& f : SettingFrames()) sent << f.Data;
    EXPECT_EQ(sent, (QList<QByteArray>{"ONE", "BAD", "BAD", "BAD"}));
    EXPECT_TRUE(target.StatusTexts().isEmpty());
}

TEST_F(SettingTasks, BluetoothLineLongerThanAPacketIsRefused)
{
    Start();
    UseSerial();
    engine->FAddressList = QStringList{QStringLiteral("OK"), QString(Protocol::MaxSendData + 1, u'A'),
                                       QStringLiteral("AFTER")};
    Run(ctSendBluetoothCommands);
    EXPECT_EQ(Outcome(), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Download Data Failed"));
    const auto frames = SettingFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Data, "OK");
    // A line of exactly the limit still goes out whole.
    engine->FAddressList = QStringList{QString(Protocol::MaxSendData, u'B')};
    Run(ctSendBluetoothCommands);
    EXPECT_EQ(Outcome(), 0);
    ASSERT_EQ(SettingFrames().size(), 1u);
    EXPECT_EQ(SettingFrames()[0].DataLength, Protocol::MaxSendData);
}

// ---------------------------------------------------------------------------
// Raw byte pairs

TEST_F(SettingTasks, RawPairsWriteExactlyTwoBytesAndLeaveThePortUsable)
{
    Start();
    UseSerial();
    const std::pair<int, QByteArray> pairs[] = {
        {ctRaw8DOff, QByteArray("\x8D\x00", 2)},
        {ctBluetoothHideOff, QByteArray("\x8E\x00", 2)},
        {ctRaw8DOn, QByteArray("\x8D\x01", 2)},
        {ctBluetoothHideOn, QByteArray("\x8E\x01", 2)},
    };
    for (const auto& [task, bytes] : pairs) {
        SCOPED_TRACE(task);
        Run(task, 5, 5);
        ASSERT_TRUE(sim->WaitForReceived(TSimLink::Serial, 2, 2000));
        PumpFor(30);
        EXPECT_EQ(sim->Received(TSimLink::Serial).toHex(' '), bytes.toHex(' '));
        EXPECT_TRUE(sim->Frames().empty());
        EXPECT_EQ(Outcome(), 0);
        EXPECT_TRUE(target.StatusTexts().isEmpty());
        // Left open, and marked open so that the next task reopens it.
        EXPECT_TRUE(engine->FComm->IsOpen());
        EXPECT_TRUE(engine->FOpened.load());
    }
    // Two pairs in a row, then a setting task: the link opens again.
    Run(ctRaw8DOn);
    Run(ctRestoreDefaults);
    EXPECT_EQ(Outcome(), 0);
    ASSERT_EQ(SettingFrames().size(), 1u);
    EXPECT_EQ(SettingFrames()[0].Command, 0x79);
    EXPECT_FALSE(engine->FComm->IsOpen());
}

TEST_F(SettingTasks, RawPairReachesThePrinterOverEthernet)
{
    Start();
    UseNet();
    Run(ctBluetoothHideOn);
    ASSERT_TRUE(sim->WaitForReceived(TSimLink::Udp, 2, 2000));
    EXPECT_EQ(sim->Received(TSimLink::Udp), QByteArray("\x8E\x01", 2));
    EXPECT_EQ(Outcome(), 0);
    // After a setting task has opened and closed the link as well.
    Run(ctRestoreDefaults);
    Run(ctRaw8DOff);
    ASSERT_TRUE(sim->WaitForReceived(TSimLink::Udp, 2, 2000));
    EXPECT_EQ(sim->Received(TSimLink::Udp), QByteArray("\x8D\x00", 2));
    EXPECT_FALSE(TCommThreadTestPeer::Udp(*engine).Active());
}

TEST_F(SettingTasks, RawPairOnAMissingPortFailsAndTheWorkerGoesOn)
{
    Start();
    UseSerial(QStringLiteral("/dev/no-such-tty"));
    Run(ctBluetoothHideOn);
    EXPECT_EQ(Outcome(), 1);
    EXPECT_FALSE(engine->ErrorText(TTextWindow::Para).isEmpty());
    EXPECT_NE(engine->ErrorText(TTextWindow::Para), QStringLiteral("Undefined Error"));
    EXPECT_FALSE(engine->FOpened.load());
    UseSerial();
    Run(ctBluetoothHideOn);
    EXPECT_EQ(Outcome(), 0);
}

// ---------------------------------------------------------------------------
// Raw commands (used by the printing tasks)

TEST_F(SettingTasks, RawCommandOpensWritesAndCloses)
{
    Start();
    UseSerial();
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    TCommThreadTestPeer::FBaudRate(*engine) = 9600;
    const uint8_t cmd[] = {0x1F, 0x1B, 0x1F, 0x80, 0x04, 0x05, 0x06, 0x44};
    EXPECT_TRUE(TCommThreadTestPeer::SendRawCommand(*engine, cmd, 4, true));
    ASSERT_TRUE(sim->WaitForNonFrameBytes(TSimLink::Serial, 4, 2000));
    EXPECT_EQ(sim->NonFrameBytes(TSimLink::Serial), QByteArray("\x1F\x1B\x1F\x80"));
    EXPECT_TRUE(sim->Frames().empty());  // identification skipped
    EXPECT_FALSE(engine->FComm->IsOpen());
    EXPECT_FALSE(engine->FOpened.load());
    EXPECT_EQ(TCommThreadTestPeer::FErrorCode(*engine).load(), 0);

    // From a byte array cut to the given length. (Called here in the main
    // thread, which also delivers the replies, so no model query.)
    sim->ClearRecords();
    EXPECT_TRUE(TCommThreadTestPeer::SendRawCommand(*engine, QByteArray("\x0C\x1B\x69\x00", 4), 3, true));
    ASSERT_TRUE(sim->WaitForNonFrameBytes(TSimLink::Serial, 3, 2000));
    PumpFor(30);
    EXPECT_EQ(sim->NonFrameBytes(TSimLink::Serial), QByteArray("\x0C\x1B\x69"));

    // A missing port: outcome 1 with the component's text, false.
    TLinkSnapshot bad = host.Snapshot;
    bad.PortName = QStringLiteral("/dev/no-such-tty");
    TCommThreadTestPeer::UseSnapshot(*engine, bad);
    EXPECT_FALSE(TCommThreadTestPeer::SendRawCommand(*engine, cmd, 4, true));
    EXPECT_EQ(TCommThreadTestPeer::FErrorCode(*engine).load(), 1);
    EXPECT_FALSE(engine->ErrorText(TTextWindow::Main).isEmpty());
    TCommThreadTestPeer::FErrorCode(*engine) = 0;
}

// ---------------------------------------------------------------------------
// Boot handshake

TEST_F(SettingTasks, BootHandshakeStopsAtTheEchoAndClosesThePort)
{
    TSimBehaviour b;
    b.EchoFromByte = 11;  // the first ten wake-up bytes go unanswered
    b.EchoByte = TCommThread::BootWakeUpByte;
    sim->SetBehaviour(b);
    Start(kFailScale);
    UseSerial();
    EXPECT_EQ(TCommThread::BootWakeUpByte, uint8_t('U'));
    Run(ctBootHandshake);

    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(engine->BootReply(), QStringLiteral("151"));
    EXPECT_FALSE(engine->FComm->IsOpen());
    EXPECT_FALSE(engine->FOpened.load());
    EXPECT_EQ(TCommThreadTestPeer::RxByte(*engine, 0), 0xFF);  // the echo is not seen by the next run
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    const QByteArray sent = sim->Received(TSimLink::Serial);
    EXPECT_GE(sent.size(), 11);
    EXPECT_LE(sent.size(), 40);
    EXPECT_EQ(sent, QByteArray(sent.size(), 'U'));
    // Nothing more is written once the echo came.
    PumpFor(150);
    EXPECT_EQ(sim->Received(TSimLink::Serial).size(), sent.size());

    // Still in boot mode: a missing reply is no failure yet.
    EXPECT_TRUE(engine->FIgnoreTimeout.load());
    EXPECT_EQ(engine->FRawReceive.load(), 1);

    // The main window leaves boot mode; the next task must fail again when
    // the printer does not acknowledge.
    engine->EndBootMode();
    EXPECT_FALSE(engine->FIgnoreTimeout.load());
    EXPECT_EQ(engine->FRawReceive.load(), 0);
    engine->SetBootReply(QString());
    sim->DiscardUnread();
    sim->ChangeBehaviour([](TSimBehaviour& b) { b.SilentCommands = {0x79}; });
    Run(ctRestoreDefaults);
    ExpectFailed(QStringLiteral("Download Data Failed"));
}

TEST_F(SettingTasks, BootHandshakeWithoutEchoSends1001BytesAndTheNextRunWritesAgain)
{
    TSimBehaviour b;
    b.EchoFromByte = 0;  // never
    sim->SetBehaviour(b);
    Start(0.02);  // 50 ms between bytes -> 1 ms
    UseSerial();
    Run(ctBootHandshake);
    ASSERT_TRUE(sim->WaitForReceived(TSimLink::Serial, 1001, 5000));
    PumpFor(100);
    EXPECT_EQ(sim->Received(TSimLink::Serial), QByteArray(1001, 'U'));
    EXPECT_EQ(Outcome(), 0);
    EXPECT_TRUE(engine->BootReply().isEmpty());
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    // Left open and marked open.
    EXPECT_TRUE(engine->FComm->IsOpen());
    EXPECT_TRUE(engine->FOpened.load());

    // The timer's next run writes on a port that is open again and sees the
    // echo of its third byte.
    TSimBehaviour echo;
    echo.EchoFromByte = 3;
    echo.EchoByte = TCommThread::BootWakeUpByte;
    sim->SetBehaviour(echo);
    Run(ctBootHandshake);
    EXPECT_EQ(engine->BootReply(), QStringLiteral("151"));
    EXPECT_GE(sim->Received(TSimLink::Serial).size(), 3);
    EXPECT_LT(sim->Received(TSimLink::Serial).size(), 1001);
    EXPECT_FALSE(engine->FComm->IsOpen());

    // Boot mode ends: a printer that answers nothing makes tasks fail again.
    engine->EndBootMode();
    engine->SetBootReply(QString());
    sim->DiscardUnread();
    TSimBehaviour silent;
    silent.SilentAll = true;
    sim->SetBehaviour(silent);
    Run(ctSetPaperSize);
    ExpectFailed(QStringLiteral("Received Failed"));
    EXPECT_TRUE(SettingFrames().empty());
}

TEST_F(SettingTasks, LeavingBootModeDuringAHandshakeTakesEffectWhenItEnds)
{
    TSimBehaviour b;
    b.EchoFromByte = 0;
    sim->SetBehaviour(b);
    Start(0.05);
    UseSerial();
    sim->ClearRecords();
    target.Records.clear();
    ASSERT_TRUE(engine->StartTask(ctBootHandshake, 0, 0));
    // Boot mode left by hand while the handshake runs.
    ASSERT_TRUE(PumpUntil([&] { return sim->Received(TSimLink::Serial).size() >= 5; }, 5000));
    engine->EndBootMode();
    EXPECT_TRUE(engine->IsBusy());
    EXPECT_EQ(engine->FRawReceive.load(), 1);  // the echo is still captured
    // The printer echoes late: the handshake still sees it.
    sim->ChangeBehaviour([](TSimBehaviour& b) {
        b.EchoFromByte = 1;
        b.EchoByte = TCommThread::BootWakeUpByte;
    });
    ASSERT_TRUE(PumpUntil([&] { return !engine->IsBusy(); }, 10000));
    PumpFor(20);
    EXPECT_EQ(engine->BootReply(), QStringLiteral("151"));
    EXPECT_LT(sim->Received(TSimLink::Serial).size(), 1001);
    EXPECT_EQ(engine->FRawReceive.load(), 0);
    EXPECT_FALSE(engine->FIgnoreTimeout.load());
}

TEST_F(SettingTasks, LeavingBootModeBeforeAStartedHandshakeRunsStillEndsIt)
{
    TSimBehaviour b;
    b.EchoFromByte = 1;
    b.EchoByte = TCommThread::BootWakeUpByte;
    sim->SetBehaviour(b);
    Start();
    UseSerial();
    // Started by the timer, and boot mode left at once, before the worker
    // has switched the capture on.
    ASSERT_TRUE(engine->StartTask(ctBootHandshake, 0, 0));
    engine->EndBootMode();
    ASSERT_TRUE(PumpUntil([&] { return !engine->IsBusy(); }, 10000));
    EXPECT_EQ(engine->FRawReceive.load(), 0);
    EXPECT_FALSE(engine->FIgnoreTimeout.load());
}

TEST_F(SettingTasks, BootHandshakeOnAMissingPortFails)
{
    Start();
    UseSerial(QStringLiteral("/dev/no-such-tty"));
    Run(ctBootHandshake);
    EXPECT_EQ(Outcome(), 1);
    EXPECT_FALSE(engine->ErrorText(TTextWindow::Para).isEmpty());
    EXPECT_TRUE(engine->BootReply().isEmpty());
    EXPECT_FALSE(engine->FOpened.load());
    engine->EndBootMode();
    EXPECT_EQ(engine->FRawReceive.load(), 0);
}

// The parallel link is not open during a handshake: the closed link is
// reported once, not once per wake-up byte (each report is a message box).
TEST_F(SettingTasks, BootHandshakeOnTheParallelLinkReportsTheClosedLinkOnce)
{
    Start();
    host.Snapshot = TLinkSnapshot{};
    host.Snapshot.Kind = TLinkKind::LPT;
    host.Snapshot.BaudText = QStringLiteral("9600");
    Run(ctBootHandshake);
    EXPECT_EQ(target.Count(UM_LINKFAILED), 1);
    ExpectFailed(QStringLiteral("Connecting Failed"));
    EXPECT_TRUE(engine->BootReply().isEmpty());
}

}  // namespace
