// The engine core against the printer simulator: task start and refusal,
// the worker's outcome and messages, the log file, the link test on the
// serial (pseudo-terminal), Ethernet (UDP on 127.0.0.1) and parallel links.
#include "CommThreadTestPeer.h"
#include "EngineFixture.h"
#include "SimPrinter.h"
#include "TaskCatalogue.h"
#include "uDef.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr double kScale = 0.1;  // 600 ms query wait -> 60 ms

// Fixture of the tests below: the simulator, the message target and the host snapshot come from
// the base. Each test calls Start itself, so it can choose the time scale, pass its own clock or
// set the printer's behaviour before the engine exists.
struct Engine : TSimEngineTest {
    void SetUp() override
    {
        // The base goes first. The uDef values are global and outlive a test, and some tests
        // change them (LptInterval to 30, the model to "KEEP"), so they are put back here;
        // otherwise the result of one test would depend on which ran before it.
        TSimEngineTest::SetUp();
        uDef::LptInterval = 100;
        uDef::SetDeviceModel(QString());
    }
    void Start(double scale = kScale, std::function<int64_t()> now = {}) { StartEngine(scale, std::move(now)); }
    // Gives the log file as raw bytes. A file that cannot be opened yields "<missing>" instead of
    // an empty array, so a test that expects an empty log still fails when no log was written at
    // all.
    QByteArray DebugLog() const
    {
        QFile f(dir.path() + QStringLiteral("/debug.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// Each code's own row: the task's name and the handler that carries out
// that task, so a row pointing at a stub or at another task's handler fails.
const TTaskEntry kExpectedTasks[] = {
    {1, "ctTestConnection", &TCommThread::TestConnection},
    {2, "ctReadMemory", &TCommThread::ReadMemory},
    {3, "ctDownloadFont", &TCommThread::DownloadFont},
    {4, "ctUpdateFirmware", &TCommThread::UpdateFirmware},
    {5, "ctSetIp", &TCommThread::SetIp},
    {6, "ctSetCodePage", &TCommThread::SetCodePage},
    {7, "ctDownloadLogo", &TCommThread::DownloadLogo},
    {8, "ctSetBaudRate", &TCommThread::ChangeBaudRate},
    {9, "ctSetDeviceSwitchesAlt", &TCommThread::SetDeviceSwitches},
    {10, "ctRestoreDefaults", &TCommThread::RestoreDefaults},
    {11, "ctSetBluetoothParams", &TCommThread::SetBluetoothParams},
    {12, "ctSetWifiIp", &TCommThread::SetWifiIp},
    {13, "ctCloseWifi", &TCommThread::CloseWifi},
    {14, "ctSetInfraredParams", &TCommThread::SetInfraredParams},
    {15, "ctSetDeviceParams", &TCommThread::SetDeviceParams},
    {16, "ctReadMemoryToFile", &TCommThread::ReadMemoryToFile},
    {17, "ctPrintNvLogos", &TCommThread::PrintNvLogos},
    {18, "ctSetSleepPowerOffTime", &TCommThread::SetSleepPowerOffTime},
    {19, "ctSetAllParams", &TCommThread::SetAllParams},
    {20, "ctSetDeviceSwitches", &TCommThread::SetDeviceSwitches},
    {21, "ctSetWifiAp", &TCommThread::SetWifiAp},
    {22, "ctSendBluetoothCommands", &TCommThread::SendBluetoothCommands},
    {23, "ctSetDeviceOption", &TCommThread::SetDeviceOption},
    {24, "ctSetReceiptRecycleTime", &TCommThread::SetReceiptRecycleTime},
    {25, "ctUpdateFirmwareRaw", &TCommThread::UpdateFirmwareRaw},
    {26, "ctRaw8DOff", &TCommThread::SendRaw8DOff},
    {27, "ctBluetoothHideOff", &TCommThread::BluetoothHideOff},
    {28, "ctBootHandshake", &TCommThread::BootHandshake},
    {29, "ctRaw8DOn", &TCommThread::SendRaw8DOn},
    {30, "ctBluetoothHideOn", &TCommThread::BluetoothHideOn},
    {31, "ctSetBlackMarkMode", &TCommThread::SetBlackMarkMode},
    {32, "ctCancelBlackMark", &TCommThread::CancelBlackMark},
    {33, "ctSetBlackMarkSearchDistance", &TCommThread::SetBlackMarkSearchDistance},
    {34, "ctSetBlackMarkWidth", &TCommThread::SetBlackMarkWidth},
    {35, "ctSetPrintStartPosition", &TCommThread::SetPrintStartPosition},
    {36, "ctFindBlackMark", &TCommThread::FindBlackMark},
    {37, "ctSetNetSubnetMask", &TCommThread::SetNetSubnetMask},
    {38, "ctSetNetGateway", &TCommThread::SetNetGateway},
    {39, "ctSetNetPort", &TCommThread::SetNetPort},
    {40, "ctSetNetMac", &TCommThread::SetNetMac},
    {41, "ctSetNetIp", &TCommThread::SetNetIp},
    {42, "ctSetSoftwareFlowControl", &TCommThread::SetSoftwareFlowControl},
    {43, "ctSetHardwareFlowControl", &TCommThread::SetHardwareFlowControl},
    {44, "ctFindBlackMarkAndCut", &TCommThread::FindBlackMarkAndCut},
    {45, "ctPrintTestPage", &TCommThread::PrintTestPage},
    {46, "ctDownloadNvBitImage", &TCommThread::DownloadNvBitImage},
    {47, "ctSetPaperSize", &TCommThread::SetPaperSize},
    {48, "ctSetEthernetSwitch", &TCommThread::SetEthernetSwitch},
    {49, "ctSendStreamCommand", &TCommThread::SendStreamCommand},
    {50, "ctEnableFeedKey", &TCommThread::EnableFeedKey},
    {51, "ctDisableFeedKey", &TCommThread::DisableFeedKey},
    {52, "ctGetClock", &TCommThread::GetClock},
};

TEST(TaskCatalogue, EveryCodeHasItsRow)
{
    // Fixes the size of the expected table itself: a row lost from it would otherwise only shorten
    // the loop and leave its code unchecked.
    ASSERT_EQ(std::size(kExpectedTasks), 52u);
    for (const TTaskEntry& want : kExpectedTasks) {
        const TTaskEntry* e = FindTask(want.Code);
        ASSERT_NE(e, nullptr) << want.Code;
        EXPECT_EQ(e->Code, want.Code);
        // Codes 9 and 20 share the handler SetDeviceSwitches, so the handler alone does not tell
        // these rows apart; the name does.
        EXPECT_STREQ(e->Name, want.Name) << want.Code;
        EXPECT_TRUE(e->Handler == want.Handler) << want.Code << " " << want.Name << " runs another handler";
    }
    // The codes next to both ends of the range 1 to 52, and a negative one, must give null and not
    // a neighbouring row.
    EXPECT_EQ(FindTask(0), nullptr);
    EXPECT_EQ(FindTask(53), nullptr);
    EXPECT_EQ(FindTask(-1), nullptr);
}

// The refusal is immediate: StartTask returns false on the calling thread and the engine is not
// busy afterwards, so no events need to be pumped before the check.
TEST_F(Engine, StartRefusesCodesOutsideTheCatalogue)
{
    Start();
    UseSerial(sim->SlavePath());
    for (int code : {0, -1, 53, 1000}) EXPECT_FALSE(engine->StartTask(code, 0, 0)) << code;
    EXPECT_FALSE(engine->IsBusy());
}

TEST_F(Engine, StartRefusedWhileBusyAndNotRunLater)
{
    TSimBehaviour b;
    // The delayed reply keeps the worker waiting in its first task while the second start is
    // tried; with an instant answer the engine might already be idle again.
    b.ReplyDelayMs = 40;
    sim->SetBehaviour(b);
    Start();
    UseSerial(sim->SlavePath());
    ASSERT_TRUE(engine->StartTask(ctTestConnection, 0, 0));
    EXPECT_TRUE(engine->IsBusy());
    EXPECT_FALSE(engine->StartTask(ctSetBaudRate, 4, 0));
    // The refused call must not overwrite the code of the running task either.
    EXPECT_EQ(engine->CurrentTask(), ctTestConnection);
    ASSERT_TRUE(PumpUntil([&] { return !engine->IsBusy(); }));
    // A start that had been queued instead of refused would run once the engine is idle. The extra
    // 200 ms give it time to show itself, as a second UM_LINKOK or as an 0x81 frame at the
    // printer.
    PumpFor(200);
    EXPECT_EQ(target.Count(UM_LINKOK), 1);
    EXPECT_TRUE(sim->FramesWithCommand(0x81).empty());
}

TEST_F(Engine, SerialLinkTestPasses)
{
    TSimBehaviour b;
    // Given in lower case on purpose: the model is expected in upper case further down, which
    // shows that the engine converts the reply and does not store it as received.
    b.Model = QByteArray("tp80a1b2");
    sim->SetBehaviour(b);
    Start();
    UseSerial(sim->SlavePath());
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));

    ASSERT_EQ(target.Count(UM_LINKOK), 1);
    EXPECT_EQ(target.Count(UM_LINKFAILED), 0);
    EXPECT_EQ(target.Count(UM_TASKDONE), 1);
    EXPECT_EQ(target.Count(UM_TASKFAILED), 0);
    // Outcome messages block the worker until the target has handled them, while status texts are
    // only posted. The counts above matter here: without them this loop would also pass on an
    // empty record list.
    for (const auto& r : target.Records) {
        if (r.Msg == UM_LINKOK || r.Msg == UM_TASKDONE) {
            EXPECT_TRUE(r.Blocking);
        }
        if (r.Msg == UM_STATUSTEXT) {
            EXPECT_FALSE(r.Blocking);
        }
    }
    EXPECT_EQ(uDef::DeviceModel(), QStringLiteral("TP80A1B2"));
    const QString port = sim->SlavePath();
    EXPECT_EQ(engine->StatusText(TTextWindow::Main), port + QStringLiteral("Found"));
    EXPECT_TRUE(target.StatusTexts().contains(QStringLiteral("Checking") + port));

    // One model query with the eight probe bytes.
    const auto frames = sim->FramesWithCommand(0x30);
    ASSERT_EQ(frames.size(), 1u);
    // The length is passed explicitly, as for all binary data here. These eight bytes make the 25
    // byte frame seen in the log: a frame without data has 16 bytes, one with data has 17 more
    // than its data.
    EXPECT_EQ(frames[0].Data, QByteArray("\x01\x02\x04\x08\x10\x20\x40\x80", 8));

    // debug.log: Open, Send 25 Bytes + 2 dump lines, Receive ..., Close.
    const QList<QByteArray> lines = DebugLog().split('\n');
    // Splitting at LF leaves the CR on each line, hence the check for "\r" below. 25 bytes fill
    // two dump lines, so Open, Send, its dump and one more line make the minimum of five.
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith("Open" + port.toLatin1() + " ")) << lines[0].constData();
    EXPECT_TRUE(lines[1].startsWith("Send 25 Bytes ")) << lines[1].constData();
    EXPECT_TRUE(lines[2].startsWith("    02 00 30 00 "));
    EXPECT_TRUE(lines[2].endsWith("\r"));
    // Only the first lines have a known position. The reply may arrive in several pieces, each
    // with its own entry, so the receive and close lines are searched for instead of being
    // indexed.
    bool sawReceive = false, sawClose = false;
    for (const QByteArray& l : lines) {
        sawReceive |= l.startsWith("Receive ");
        sawClose |= l.startsWith("Close" + port.toLatin1());
    }
    EXPECT_TRUE(sawReceive);
    EXPECT_TRUE(sawClose);
    EXPECT_FALSE(engine->FOpened.load());
}

TEST_F(Engine, SerialLinkTestFailsWhenPrinterSilent)
{
    TSimBehaviour b;
    b.SilentAll = true;
    sim->SetBehaviour(b);
    // A marker set before the run: a failed link test has to leave the known model alone, neither
    // clearing it nor storing a partial reply.
    uDef::SetDeviceModel(QStringLiteral("KEEP"));
    Start();
    UseSerial(sim->SlavePath());
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKOK), 0);
    ASSERT_EQ(target.Count(UM_LINKFAILED), 1);
    ASSERT_EQ(target.Count(UM_TASKFAILED), 1);
    // UM_LINKFAILED blocks like UM_LINKOK, but UM_TASKFAILED is posted, unlike UM_TASKDONE, and
    // carries 1 in WParam. A receiver therefore cannot rely on the worker standing still while it
    // handles UM_TASKFAILED.
    for (const auto& r : target.Records) {
        if (r.Msg == UM_LINKFAILED) {
            EXPECT_TRUE(r.Blocking);
        }
        if (r.Msg == UM_TASKFAILED) {
            EXPECT_FALSE(r.Blocking);
            EXPECT_EQ(r.WParam, 1);
        }
    }
    // One failure sets the error text of both windows, so each is read separately.
    EXPECT_EQ(engine->ErrorText(TTextWindow::Main), QStringLiteral("Connecting Failed"));
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Connecting Failed"));
    EXPECT_EQ(uDef::DeviceModel(), QStringLiteral("KEEP"));
}

// The checking text is set before the port is opened, so it appears even for a port that does not
// exist. Nothing replaces it after the failure; the error goes into its own text.
TEST_F(Engine, SerialLinkTestWithMissingPortShowsCheckingThenFails)
{
    Start();
    UseSerial(QStringLiteral("/dev/no-such-tty"));
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKFAILED), 1);
    EXPECT_EQ(engine->StatusText(TTextWindow::Main), QStringLiteral("Checking/dev/no-such-tty"));
    EXPECT_EQ(engine->ErrorText(TTextWindow::Main), QStringLiteral("Connecting Failed"));
}

// Runs the link test once per kind of disturbed reply, on one engine, so it also shows that a
// failed run does not spoil the next. Split replies and leading garbage must be put right by the
// receiver; a wrong check byte in the header or in the data must make the test fail.
TEST_F(Engine, ReplyCorruptedOrSplitOrLate)
{
    struct Case {
        const char* name;
        // Each case changes one property of a fresh TSimBehaviour, so no disturbance carries over
        // into the next case.
        std::function<void(TSimBehaviour&)> set;
        bool passes;
    } cases[] = {
        {"split", [](TSimBehaviour& b) { b.SplitSizes = {3, 5, 9}; }, true},
        {"garbage first", [](TSimBehaviour& b) { b.GarbagePrefix = QByteArray("\xFF\x00\x55\x13", 4); }, true},
        {"late but in time", [](TSimBehaviour& b) { b.ReplyDelayMs = 15; }, true},
        {"too late", [](TSimBehaviour& b) { b.ReplyDelayMs = 400; }, false},
        {"bad header check", [](TSimBehaviour& b) { b.Corrupt = TSimCorrupt::HeaderCheck; }, false},
        {"bad data check", [](TSimBehaviour& b) { b.Corrupt = TSimCorrupt::DataCheck; }, false},
    };
    Start();
    UseSerial(sim->SlavePath());
    for (const Case& c : cases) {
        TSimBehaviour b;
        c.set(b);
        sim->SetBehaviour(b);
        // The records add up over the runs; without clearing them the counts of 0 or 1 below would
        // include earlier cases.
        target.Records.clear();
        ASSERT_TRUE(RunTask(*engine, ctTestConnection)) << c.name;
        EXPECT_EQ(target.Count(UM_LINKOK), c.passes ? 1 : 0) << c.name;
        EXPECT_EQ(target.Count(UM_LINKFAILED), c.passes ? 0 : 1) << c.name;
        // 450 ms is longer than the largest reply delay of 400 ms. A shorter pause could let the
        // answer of the "too late" case arrive during the following one.
        PumpFor(450);  // let a late reply drain before the next case
        sim->DiscardUnread();
    }
}

// Over UDP the found text has a space before "Found", whereas the serial text has none; the
// expected strings keep that difference.
TEST_F(Engine, EthernetLinkTest)
{
    Start();
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKOK), 1);
    // Two plain texts, both announced; the windows read the latest one.
    EXPECT_EQ(target.Count(UM_STATUSTEXT), 2);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(sim->Port());
    EXPECT_EQ(engine->StatusText(TTextWindow::Main), where + QStringLiteral(" Found"));
    EXPECT_EQ(uDef::DeviceModel(), QStringLiteral("SIM-0001"));
    EXPECT_TRUE(DebugLog().contains("Receive 25 Bytes"));
}

// Two runs on one engine: first only a datagram from another address arrives, which must count as
// no answer, then one from another address followed by the printer's own, where the wait has to go
// on past the first.
TEST_F(Engine, EthernetReplyFromForeignAddressIsIgnored)
{
    TSimBehaviour b;
    b.Foreign = TSimForeign::ForeignOnly;
    sim->SetBehaviour(b);
    Start();
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKFAILED), 1);

    b.Foreign = TSimForeign::ForeignThenRight;
    sim->SetBehaviour(b);
    target.Records.clear();
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKOK), 1);
    // Only the printer's datagram reached the log.
    EXPECT_EQ(DebugLog().count("Receive "), 1);
}

TEST_F(Engine, EthernetSilentPrinterFails)
{
    TSimBehaviour b;
    b.SilentAll = true;
    sim->SetBehaviour(b);
    Start();
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Main), QStringLiteral("Connecting Failed"));
    EXPECT_EQ(engine->StatusText(TTextWindow::Main), QStringLiteral("Checking127.0.0.1:%1").arg(sim->Port()));
}

TEST_F(Engine, ParallelLinkTest)
{
    Start();
    // The resolver turns a port number into a device path. Only number 1 leads to the simulator,
    // so using any other number would hit a path that does not exist and fail the test. It is set
    // after Start because it belongs to the engine's own port object.
    TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int n) { return n == 1 ? sim->ParallelPath() : QStringLiteral("/nonexistent/lp"); });
    UseLpt(1);
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKOK), 1);
    EXPECT_TRUE(target.StatusTexts().contains(QStringLiteral("CheckingLPT1")));
    EXPECT_EQ(engine->StatusText(TTextWindow::Main), QStringLiteral("LPT1 Found"));
    // No model query on the parallel link.
    EXPECT_TRUE(sim->Received(TSimLink::Parallel).isEmpty());

    // The second half repeats the test with the device gone. The records are cleared first, or the
    // "Found" text of the first run would fail the loop below.
    sim->SetParallelPresent(false);
    target.Records.clear();
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKFAILED), 1);
    EXPECT_EQ(engine->StatusText(TTextWindow::Main), QStringLiteral("CheckingLPT1"));
    for (const QString& s : target.StatusTexts()) EXPECT_FALSE(s.contains(QStringLiteral("Found")));
    // Opening a missing path for writing with a create flag would leave an ordinary file there,
    // and a later probe would then take it for a printer.
    EXPECT_FALSE(QFile::exists(sim->ParallelPath()));  // the probe created nothing
}

// StartTask accepts the task and the error appears in the worker: it reports UM_TASKFAILED with no
// link message and no frame sent. The baud text is converted even though the link is Ethernet,
// which has no use for it.
TEST_F(Engine, BaudTextNotANumberFailsBeforeTheHandler)
{
    Start();
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    host.Snapshot.BaudText = QStringLiteral("96x0");
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    ASSERT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(target.Records.back().WParam, 1);
    EXPECT_EQ(target.Count(UM_LINKOK) + target.Count(UM_LINKFAILED), 0);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("'96x0' is not a valid integer value"));
    EXPECT_TRUE(sim->Frames().empty());

    // A corrected value is enough for the next run to pass: the snapshot is taken again for each
    // task and the failure leaves no lasting state.
    host.Snapshot.BaudText = QStringLiteral("9600");
    target.Records.clear();
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(target.Count(UM_LINKOK), 1);
}

TEST_F(Engine, DebugLogHoldsOnlyTheLastTask)
{
    Start();
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    // An Ethernet log begins with the send line; there is no Open line before it as on the serial
    // link.
    EXPECT_TRUE(DebugLog().startsWith("Send 25 Bytes"));
    // A task that writes nothing leaves an empty file.
    host.Snapshot.BaudText = QStringLiteral("x");
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(DebugLog(), QByteArray());
}

// Calls the receive routine directly while no task runs. The bytes then go to the host's display
// as one block and reach neither the receive buffer nor the log.
TEST_F(Engine, IdleBytesGoToTheReceiveDisplay)
{
    Start();
    const uint8_t bytes[] = {0x02, 0x00, 0x41, 0x0A};
    engine->CommReceiveData(nullptr, bytes, sizeof bytes);
    ASSERT_EQ(host.MemoBlocks.size(), 1u);
    // Compared with an explicit length because the second byte is zero; a C string would end
    // there.
    EXPECT_EQ(host.MemoBlocks[0], QByteArray(reinterpret_cast<const char*>(bytes), 4));
    // The first byte handed in was 0x02, so a zero at index 0 shows that the buffer was not
    // written.
    EXPECT_EQ(TCommThreadTestPeer::RxByte(*engine, 0), 0);
    EXPECT_TRUE(engine->LogLines().isEmpty());
}

TEST_F(Engine, PasswordPacketsAreLoggedWithTheirHeaderOnly)
{
    Start();
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    // No task runs in this test, so it does by hand what a write needs: it hands the engine a
    // snapshot, sets the address and port of the UDP link and activates it.
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    TCommThreadTestPeer::Udp(*engine).Host = QStringLiteral("127.0.0.1");
    TCommThreadTestPeer::Udp(*engine).Port = sim->Port();
    TCommThreadTestPeer::Udp(*engine).SetActive(true);
    // The first three commands must be masked; 0x85 is the counter-example, showing that other
    // packets are still dumped in full. The 0x5A filling makes data bytes easy to find in a dump.
    for (uint16_t cmd : {0x83, 0x89, 0x8A, 0x85}) {
        std::vector<uint8_t> block(56, 0x5A);
        const QByteArray frame = Protocol::BuildPacket(cmd, 0, 0, block.data(), int(block.size()));
        // The log lines pile up over the loop, so each round looks only at those added after this
        // count.
        const int before = int(engine->LogLines().size());
        // As the packet routines write it: marked as one of their packets.
        TCommThreadTestPeer::WriteLink(*engine, reinterpret_cast<const uint8_t*>(frame.constData()), int(frame.size()), true);
        const QStringList lines = engine->LogLines().mid(before);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Send 73 Bytes "))) << cmd;
        const bool masked = cmd != 0x85;
        // 56 data bytes make a frame of 73. Dumped in full it needs (73 + 15) / 16 = 5 lines, 6
        // with the send line; a masked one has the send line and a single line for the 16 header
        // bytes.
        EXPECT_EQ(lines.size(), masked ? 2 : 6) << cmd;
        EXPECT_EQ(lines.join(u'\n').contains(QStringLiteral("5A 5A")), !masked) << cmd;
    }
    // What the printer receives is the whole frame all the same.
    ASSERT_TRUE(sim->WaitForFrames(4, 2000));
    EXPECT_EQ(sim->FramesWithCommand(0x83).at(0).Data.size(), 56);
}

// Takes the packet routines through silence, a damaged answer, a query without answer and
// oversized data, on one open UDP link and without a task, so that errors reach the test as
// exceptions and not as messages.
TEST_F(Engine, SendPacketTriesAndTimeLimitsOverEthernet)
{
    TSimBehaviour b;
    b.SilentAll = true;
    sim->SetBehaviour(b);
    Start(0.05);  // 1000 ms acknowledgement wait -> 50 ms
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    TCommThreadTestPeer::Udp(*engine).Host = QStringLiteral("127.0.0.1");
    TCommThreadTestPeer::Udp(*engine).Port = sim->Port();
    TCommThreadTestPeer::Udp(*engine).SetActive(true);
    QElapsedTimer t;
    t.start();
    try {
        TCommThreadTestPeer::SendPacket(*engine, 0x79, 0, 0, nullptr, 0, 3);
        ADD_FAILURE() << "no failure raised";
    } catch (const ECommunicationException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Download Data Failed"));
    }
    const qint64 ms = t.elapsed();
    // Three tries of 50 ms make 150 ms; the lower bound leaves 10 ms for timer rounding. Fewer
    // tries or a skipped wait would fall below it, and the wait without scaling, 3000 ms, would
    // pass the upper bound.
    EXPECT_GE(ms, 140);
    EXPECT_LT(ms, 1000);
    // Each repeat is a real send with its own log entry, 16 bytes long because the packet carries
    // no data.
    EXPECT_EQ(engine->LogLines().filter(QStringLiteral("Send 16 Bytes")).size(), 3);

    // A reply with a wrong check byte still acknowledges over Ethernet.
    b.SilentAll = false;
    b.Corrupt = TSimCorrupt::HeaderCheck;
    sim->SetBehaviour(b);
    // The serial link test above rejects such a reply. Here one try is allowed, so the call can
    // only succeed by accepting the damaged answer.
    EXPECT_NO_THROW(TCommThreadTestPeer::SendPacket(*engine, 0x79, 0, 0, nullptr, 0, 1));

    // A query without answer clears the link-open mark.
    b.SilentAll = true;
    sim->SetBehaviour(b);
    // Set by hand because no task opened the link; the check after the query would otherwise prove
    // nothing.
    engine->FOpened = true;
    uint8_t buf[64] = {};
    EXPECT_THROW(TCommThreadTestPeer::QueryPacket(*engine, 0x30, 0, 0, buf, sizeof buf, 8, 1), ECommunicationException);
    EXPECT_FALSE(engine->FOpened.load());
    // Oversized data is refused before anything is sent.
    std::vector<uint8_t> big(1017, 0);
    // The frame count is taken just before the call, since the earlier sends of this test are
    // already in it.
    const int sent = int(sim->Frames().size());
    EXPECT_THROW(TCommThreadTestPeer::SendPacket(*engine, 0x85, 0, 0, big.data(), int(big.size()), 1), ECommunicationException);
    EXPECT_EQ(int(sim->Frames().size()), sent);
}

TEST_F(Engine, ParallelPacketsCountAsAcknowledgedAfterThePause)
{
    // Real time scale, so that the 30 ms pause set below can be measured; the bound of 25 ms
    // leaves a little for rounding.
    Start(1.0);
    TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int) { return sim->ParallelPath(); });
    UseLpt(1);
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    uDef::LptInterval = 30;
    engine->FOpened = true;
    TCommThreadTestPeer::Lpt(*engine).LptPortNo = 1;
    TCommThreadTestPeer::Lpt(*engine).SetActive(true);
    QElapsedTimer t;
    t.start();
    EXPECT_NO_THROW(TCommThreadTestPeer::SendPacket(*engine, 0x79, 0, 0, nullptr, 0, 3));
    EXPECT_GE(t.elapsed(), 25);
    uint8_t buf[16] = {};
    // Nothing is read back on the parallel link: the query returns 0 bytes and does not throw,
    // where the same call over Ethernet without an answer raises an exception.
    EXPECT_EQ(TCommThreadTestPeer::QueryPacket(*engine, 0x30, 0, 0, buf, sizeof buf, 8, 1), 0);
    // 16 bytes for the packet without data and 25 for the query with its eight data bytes.
    ASSERT_TRUE(sim->WaitForReceived(TSimLink::Parallel, 16 + 25, 2000));
    TCommThreadTestPeer::Lpt(*engine).SetActive(false);
}

// Drives the limiter with a hand-set clock, so the gaps are exact and do not depend on how fast
// the test runs. PumpFor only delivers what was already posted and does not move that clock.
TEST_F(Engine, StatusPostsAreLimitedToOnePer70Ms)
{
    int64_t now = 1000;
    Start(kScale, [&now] { return now; });
    engine->SetStatus(QString(), 256, 10240, false);  // first: posted
    now += 10;
    engine->SetStatus(QString(), 512, 10240, false);  // 10 ms later: stored only
    PumpFor(20);
    ASSERT_EQ(target.Count(UM_STATUSTEXT), 1);
    // The text is up to date although its message was held back: 512 of 10240 is 5.0%, and in
    // blocks of 256 bytes it is 2 of 40. Whoever reads the window text later gets the newest
    // state.
    EXPECT_EQ(engine->StatusText(TTextWindow::Para), QStringLiteral("Finish 5.0%(2/40)"));
    now += 61;  // 71 ms after the post
    engine->SetStatus(QString(), 768, 10240, false);
    now += 1;
    // Only 1 ms after the previous post, well inside the limit. If the last step were held back
    // too, the display could stay below 100%.
    engine->SetStatus(QString(), 10240, 10240, false);  // reaching the total: always posted
    PumpFor(20);
    EXPECT_EQ(target.Count(UM_STATUSTEXT), 3);
    EXPECT_EQ(target.StatusTexts().back(), QStringLiteral("Finish 100.0%(40/40)"));
    // Plain texts are always posted.
    engine->SetStatus(QStringLiteral("a"), 0, 0, false);
    engine->SetStatus(QStringLiteral("b"), 0, 0, false);
    PumpFor(20);
    EXPECT_EQ(target.Count(UM_STATUSTEXT), 5);
    // The download label goes to panel 1 only.
    engine->SetStatus(QStringLiteral("Downloading font a.bin"), 0, 0, true);
    PumpFor(20);
    EXPECT_EQ(target.Count(UM_STATUSTEXT), 5);
    EXPECT_EQ(host.Panel1, QStringList{QStringLiteral("Downloading font a.bin")});
    // The label did not replace the stored window text either, so "b" is still the latest.
    EXPECT_EQ(engine->StatusText(TTextWindow::Main), QStringLiteral("b"));
}

// A worker inside a blocking message waits for this thread. If Destroy merely waited for the
// worker to end, both would wait for ever, so it has to go on serving messages until the worker is
// done.
TEST_F(Engine, DestroyWhileWorkerWaitsInSentMessage)
{
    Start();
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    ASSERT_TRUE(engine->StartTask(ctTestConnection, 0, 0));
    // Without handling events here, the worker blocks in UM_LINKOK; Destroy
    // must deliver it and end the worker.
    engine->Destroy();
    EXPECT_EQ(target.Count(UM_LINKOK), 1);
    EXPECT_EQ(target.Count(UM_TASKDONE), 1);
    // After Destroy a start is refused, even though the engine is no longer busy.
    EXPECT_FALSE(engine->StartTask(ctTestConnection, 0, 0));
}

TEST_F(Engine, SerialWriteWithUndrainedQueueReturnsAfterAbout110Ms)
{
    // A port at 1200 baud cannot drain 2000 bytes quickly: the write waits
    // at most 11 pauses of 10 ms.
    Start();
    UseSerial(sim->SlavePath());
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    // Slows the simulator's reading, so the queue stays full and the write can only return through
    // its time limit. The 11 pauses make 110 ms; the bounds leave room for timer rounding below
    // and a loaded machine above.
    sim->SetBaudPacing(300);
    engine->FComm->CommName = sim->SlavePath();
    engine->FComm->BaudRate = 1200;
    engine->FComm->Open();
    std::vector<uint8_t> bytes(60000, 0x55);
    QElapsedTimer t;
    t.start();
    TCommThreadTestPeer::WriteLink(*engine, bytes.data(), int(bytes.size()));
    const qint64 ms = t.elapsed();
    EXPECT_GE(ms, 100);
    EXPECT_LT(ms, 400);
    engine->FComm->Close();
}

}  // namespace

namespace {
// Runs a whole task, not just SendPacket, so it covers the tries, the failure message and the log
// together on the serial link.
TEST_F(Engine, ThreeUnacknowledgedTriesOnTheSerialLink)
{
    // The printer identifies itself, then never acknowledges packet 0x79.
    TSimBehaviour b;
    // Silences this one command. With SilentAll the printer would not even identify itself and the
    // task could fail before it sends the packet under test.
    b.SilentCommands = {0x79};
    sim->SetBehaviour(b);
    Start(0.02);  // 3000 ms per try -> 60 ms, raised to the tests' floor
    // Same rule as in the fixture: the scaled 60 ms apply unless the tests' minimum reply wait is
    // longer. The bounds below follow from this value, so they hold when that minimum is changed.
    const int64_t wait = std::max<int64_t>(60, kTestReplyWaitMs);
    UseSerial(sim->SlavePath());
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(RunTask(*engine, ctRestoreDefaults));
    EXPECT_GE(t.elapsed(), 3 * wait);
    ASSERT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Download Data Failed"));
    const auto tries = sim->FramesWithCommand(0x79);
    ASSERT_EQ(tries.size(), 3u);
    // Each try waits its full time for the acknowledgement, and no longer
    // than that plus the send-queue wait and some slack.
    for (size_t i = 1; i < tries.size(); ++i) {
        const int64_t gap = tries[i].AtMs - tries[i - 1].AtMs;
        // AtMs is the moment the simulator saw the frame, not the moment it was sent, hence the 5
        // ms of tolerance.
        EXPECT_GE(gap, wait - 5) << "try " << i;
        EXPECT_LT(gap, wait + 110 + 500) << "try " << i;
    }
    EXPECT_EQ(DebugLog().count("Send 16 Bytes"), 3);
}
}  // namespace
