// The firmware updates against the printer simulator: task 4 (model check,
// packets 0x32, 0x33, 0x2E around the reconnect) and task 25 (the raw
// transfer with its header and pacing), on the serial link
// (pseudo-terminal), on Ethernet (UDP on 127.0.0.1) and on the parallel
// stand-in.
#include "CommThreadTestPeer.h"
#include "tasks_transfer_fixture.h"
#include "USBComm.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using namespace TransferTest;

// Runs the two firmware tasks from start to end against the simulated printer, then compares the
// packets or raw bytes it received with an image built here. A test fills the engine's data stream
// and the link snapshot, starts the task, and afterwards reads three records: what the simulator
// got, which messages the target got, and the engine's error text. Start comes before the engine's
// fields are set, and RunTask comes last. PaddedImage gives the form in which the printer holds an
// image: 300 bytes gain 212 bytes of 0xFF and become 512, while 1024 or 0 bytes stay as they are.
QByteArray PaddedImage(const QByteArray& image)
{
    QByteArray out = image;
    if (out.size() % 256) out.append(QByteArray(256 - out.size() % 256, char(0xFF)));
    return out;
}

// Reduces the frames to their command numbers in order of arrival, so one comparison covers order,
// repeats and unexpected packets alike.
std::vector<uint16_t> Commands(const std::vector<TSimFrame>& frames)
{
    std::vector<uint16_t> out;
    for (const auto& f : frames) out.push_back(f.Command);
    return out;
}

struct FirmwareCase {
    const char* Name;
    TLink Link;
    int Size;
    // The progress texts expected between the wait text and the final text, one per block.
    QStringList Progress;
};

// The fixture's SetUp clears both model names, so a test that needs them to match has to set the
// firmware model itself.
struct Firmware : Transfer, ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(Firmware, SendsTheImageInNumberedBlocksBetweenCheckAndEnd)
{
    const FirmwareCase c = GetParam();
    const QByteArray image = Pattern(c.Size, 21);
    StartAnnouncing();
    Use(c.Link);
    uDef::SetFirmwareModel(QStringLiteral("SIM-0001"));  // the simulator's model name
    engine->FDataStream = image;
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmware));
    ASSERT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();

    const auto frames = sim->Frames();
    std::vector<uint16_t> expected{Protocol::pcReadDeviceModel, Protocol::pcCheckConnection};
    const int blocks = (c.Size + 255) / 256;
    for (int i = 0; i < blocks; ++i) expected.push_back(Protocol::pcDownloadFirmwareBlock);
    expected.push_back(Protocol::pcDownloadFirmwareEnd);
    EXPECT_EQ(Commands(frames), expected);
    const QByteArray padded = PaddedImage(image);
    const auto blockFrames = sim->FramesWithCommand(Protocol::pcDownloadFirmwareBlock);
    for (int i = 0; i < int(blockFrames.size()); ++i) {
        EXPECT_EQ(blockFrames[i].Param1, uint32_t(i * 256));
        EXPECT_EQ(blockFrames[i].Param2, 0u);
        EXPECT_EQ(blockFrames[i].DataLength, 256);
        EXPECT_EQ(blockFrames[i].Data, padded.mid(i * 256, 256));
    }
    for (const auto& f : sim->FramesWithCommand(Protocol::pcDownloadFirmwareEnd)) {
        EXPECT_EQ(f.Param1, 0u);
        EXPECT_EQ(f.DataLength, 0);
    }
    EXPECT_EQ(sim->FirmwareImage(), padded);
    EXPECT_EQ(sim->FirmwareEnds(), 1);

    QStringList texts{uDef::sMsg3, uDef::sMsg4, uDef::sWaitMsg};
    texts << c.Progress << uDef::sFinishPrg;
    ExpectAnnounced(texts);
    EXPECT_TRUE(host.Panel1.isEmpty());
}

void PrintTo(const FirmwareCase& c, std::ostream* os) { *os << c.Name; }
INSTANTIATE_TEST_SUITE_P(
    Images, Firmware,
    ::testing::Values(
        FirmwareCase{"Serial300", TLink::Serial, 300, {QStringLiteral("Finish 85.3%(1/1)"), QStringLiteral("Finish 100.0%(1/1)")}},
        FirmwareCase{"Udp300", TLink::Udp, 300, {QStringLiteral("Finish 85.3%(1/1)"), QStringLiteral("Finish 100.0%(1/1)")}},
        FirmwareCase{"Serial1024", TLink::Serial, 1024,
                     {QStringLiteral("Finish 25.0%(1/4)"), QStringLiteral("Finish 50.0%(2/4)"),
                      QStringLiteral("Finish 75.0%(3/4)"), QStringLiteral("Finish 100.0%(4/4)")}},
        FirmwareCase{"Udp1024", TLink::Udp, 1024,
                     {QStringLiteral("Finish 25.0%(1/4)"), QStringLiteral("Finish 50.0%(2/4)"),
                      QStringLiteral("Finish 75.0%(3/4)"), QStringLiteral("Finish 100.0%(4/4)")}},
        FirmwareCase{"Usb300", TLink::Usb, 300, {QStringLiteral("Finish 85.3%(1/1)"), QStringLiteral("Finish 100.0%(1/1)")}},
        FirmwareCase{"Usb1024", TLink::Usb, 1024,
                     {QStringLiteral("Finish 25.0%(1/4)"), QStringLiteral("Finish 50.0%(2/4)"),
                      QStringLiteral("Finish 75.0%(3/4)"), QStringLiteral("Finish 100.0%(4/4)")}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct Mismatch {
    const char* Name;
    TLink Link;
    QString FirmwareModel;
};

struct FirmwareModelCheck : Transfer, ::testing::WithParamInterface<Mismatch> {};

// An image whose tag is not the printer's model (an empty tag too) is not
// sent: only the text, outcome 0, the link closed.
TEST_P(FirmwareModelCheck, MismatchStopsBeforeAnyFirmwarePacket)
{
    const Mismatch c = GetParam();
    Start();
    Use(c.Link);
    uDef::SetFirmwareModel(c.FirmwareModel);
    engine->FDataStream = Pattern(300, 1);
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmware));
    // A mismatch ends the task as done, not as failed; callers learn of it from the status text,
    // and the error text stays empty.
    EXPECT_EQ(target.Count(UM_TASKDONE), 1);
    EXPECT_EQ(target.Count(UM_TASKFAILED), 0);
    // The model has to be asked for before it can be compared, so this one query is the whole
    // traffic.
    EXPECT_EQ(Commands(sim->Frames()), std::vector<uint16_t>{Protocol::pcReadDeviceModel});
    EXPECT_EQ(target.StatusTexts(), QStringList{QStringLiteral("程序文件错误")});
    EXPECT_TRUE(engine->ErrorText(TTextWindow::Para).isEmpty());
    EXPECT_FALSE(engine->FOpened.load());
}

void PrintTo(const Mismatch& c, std::ostream* os) { *os << c.Name; }
INSTANTIATE_TEST_SUITE_P(Tags, FirmwareModelCheck,
                         ::testing::Values(Mismatch{"SerialOtherModel", TLink::Serial, QStringLiteral("SIM-0002")},
                                           Mismatch{"SerialEmptyTag", TLink::Serial, QString()},
                                           Mismatch{"SerialLowerCase", TLink::Serial, QStringLiteral("sim-0001")},
                                           Mismatch{"UdpEmptyTag", TLink::Udp, QString()},
                                           Mismatch{"UsbOtherModel", TLink::Usb, QStringLiteral("SIM-0002")},
                                           Mismatch{"UsbEmptyTag", TLink::Usb, QString()}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct ParallelCase {
    const char* Name;
    int Size;
};

struct FirmwareParallel : Transfer, ::testing::WithParamInterface<ParallelCase> {};

// The parallel link cannot tell the model: an image with an empty tag is
// sent, each packet counting as acknowledged after the pause.
TEST_P(FirmwareParallel, SentWithoutModelCheck)
{
    const ParallelCase c = GetParam();
    const QByteArray image = Pattern(c.Size, 3);
    uDef::LptInterval = 5;
    StartAnnouncing();
    Use(TLink::Parallel);
    engine->FDataStream = image;
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmware));
    EXPECT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();
    const int blocks = (c.Size + 255) / 256;
    ASSERT_TRUE(sim->WaitForFrames(blocks + 2, 3000));
    std::vector<uint16_t> expected{Protocol::pcCheckConnection};
    for (int i = 0; i < blocks; ++i) expected.push_back(Protocol::pcDownloadFirmwareBlock);
    expected.push_back(Protocol::pcDownloadFirmwareEnd);
    EXPECT_EQ(Commands(sim->Frames()), expected);
    for (const auto& f : sim->Frames()) EXPECT_EQ(f.Link, TSimLink::Parallel);
    QStringList texts{uDef::sMsg3, uDef::sMsg4, uDef::sWaitMsg};
    for (int done = 256; done < c.Size + 256; done += 256) texts << ProgressText(std::min(done, c.Size), c.Size);
    texts << QStringLiteral("更新程序完成");
    ExpectAnnounced(texts);
}

void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.Name; }
INSTANTIATE_TEST_SUITE_P(Images, FirmwareParallel,
                         ::testing::Values(ParallelCase{"Empty", 0}, ParallelCase{"Bytes300", 300},
                                           ParallelCase{"Bytes1024", 1024}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Transfer, FirmwareOnAClosedParallelPortReportsTheLinkFailure)
{
    sim->SetParallelPresent(false);
    Start();
    Use(TLink::Parallel);
    engine->FDataStream = Pattern(300, 3);
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmware));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    // At least one, since the test leaves open how often the link failure is reported; the task's
    // own failure message must come exactly once.
    EXPECT_GE(target.Count(UM_LINKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Connecting Failed"));
    const QStringList texts = target.StatusTexts();
    // The failure comes at the first opening, so the task reaches neither the wait before the
    // reconnect nor the end.
    EXPECT_FALSE(texts.contains(uDef::sWaitMsg));
    EXPECT_FALSE(texts.contains(uDef::sFinishPrg));
    sim->SetParallelPresent(true);
    EXPECT_TRUE(sim->Received(TSimLink::Parallel).isEmpty());
}

// The wait before the reconnect is WaitTimeMs; the text reads the same
// whatever the wait, and is taken from the text table when shown.
TEST_F(Transfer, FirmwareWaitsWaitTimeMsWithTheFixedWaitText)
{
    // Overrides the 0 from SetUp, with which the other tests skip this wait.
    uDef::WaitTimeMs = 10000;  // 1 s at the test's time scale
    Start();
    Use(TLink::Serial);  // the block after the wait is acknowledged through the main thread
    uDef::SetFirmwareModel(QStringLiteral("SIM-0001"));
    // Ten bytes are padded to one block, so there is exactly one block whose time can be compared
    // with that of the check.
    engine->FDataStream = Pattern(10, 1);
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmware));
    ASSERT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();
    // The text says 5 seconds although 10 are set, which shows that it is not built from
    // WaitTimeMs.
    EXPECT_TRUE(target.StatusTexts().contains(QStringLiteral("等待5秒...")));
    const auto check = sim->FramesWithCommand(Protocol::pcCheckConnection);
    const auto blocks = sim->FramesWithCommand(Protocol::pcDownloadFirmwareBlock);
    ASSERT_EQ(check.size(), 1u);
    ASSERT_EQ(blocks.size(), 1u);
    // 300 ms after the check (scaled: 30) and the 10 s wait (scaled: 1000).
    EXPECT_GE(blocks[0].AtMs - check[0].AtMs, 1000);

    // A language file's text is used from the next task on.
    {
        // The lock has its own scope so that it is released before the next task runs and reads
        // the table.
        std::lock_guard<std::mutex> lock(uDef::TableLock());
        uDef::sWaitMsg = QStringLiteral("Wait 5 s...");
    }
    // The second run is about the text alone and need not spend another second waiting.
    uDef::WaitTimeMs = 0;
    // Without this the texts of the first run would still be in the records and be searched as
    // well.
    target.Records.clear();
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmware));
    EXPECT_TRUE(target.StatusTexts().contains(QStringLiteral("Wait 5 s...")));
    uDef::RestoreBuiltInTexts();
}

struct FirmwareFailure {
    const char* Name;
    TLink Link;
    std::set<uint16_t> Silent;
    // A separate flag, because silencing the block command as a whole would already stop the task
    // at the first block.
    bool SilentSecondBlock;
    const char* Error;
    std::vector<uint16_t> Frames;  // what the printer sees
};

struct FirmwareFails : Transfer, ::testing::WithParamInterface<FirmwareFailure> {};

TEST_P(FirmwareFails, EndsWithTheTextAndSendsNothingAfter)
{
    const FirmwareFailure c = GetParam();
    TSimBehaviour b;
    b.SilentCommands = c.Silent;
    if (c.SilentSecondBlock)
        b.Hook = [](const TSimFrame& f) -> std::optional<QByteArray> {
            // An empty reply means that the printer stays silent; nullopt leaves the simulator's
            // normal answer in place. Param1 is the byte offset, so 256 picks the second block.
            if (f.Command == Protocol::pcDownloadFirmwareBlock && f.Param1 == 256) return QByteArray();
            return std::nullopt;
        };
    sim->SetBehaviour(b);
    Start();
    Use(c.Link);
    // Both names agree before the task starts, so a model mismatch cannot end a case ahead of the
    // step it is meant to reach.
    uDef::SetDeviceModel(QStringLiteral("SIM-0001"));
    uDef::SetFirmwareModel(QStringLiteral("SIM-0001"));
    // 600 bytes make three blocks, so there is a third one that must not follow an unanswered
    // second.
    engine->FDataStream = Pattern(600, 2);
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmware));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    // Guards the call of back() below, which is undefined on an empty container.
    ASSERT_FALSE(target.Records.empty());
    EXPECT_EQ(target.Records.back().WParam, 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QString::fromUtf8(c.Error));
    EXPECT_EQ(Commands(sim->Frames()), c.Frames);
    EXPECT_FALSE(target.StatusTexts().contains(uDef::sFinishPrg));
    EXPECT_FALSE(engine->FOpened.load());
}

constexpr uint16_t kModel = Protocol::pcReadDeviceModel;
constexpr uint16_t kCheck = Protocol::pcCheckConnection;
constexpr uint16_t kBlock = Protocol::pcDownloadFirmwareBlock;
constexpr uint16_t kEnd = Protocol::pcDownloadFirmwareEnd;

void PrintTo(const FirmwareFailure& c, std::ostream* os) { *os << c.Name; }
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareFails,
    ::testing::Values(
        FirmwareFailure{"ModelQueryUnanswered", TLink::Serial, {kModel}, false, "Received Failed", {kModel}},
        FirmwareFailure{"CheckUnanswered", TLink::Serial, {kCheck}, false, "Connecting Failed",
                        {kModel, kCheck, kCheck, kCheck}},
        FirmwareFailure{"SecondBlockUnanswered", TLink::Serial, {}, true, "Download Data Failed",
                        {kModel, kCheck, kBlock, kBlock, kBlock, kBlock}},
        FirmwareFailure{"EndUnanswered", TLink::Udp, {kEnd}, false, "Download Data Failed",
                        {kModel, kCheck, kBlock, kBlock, kBlock, kEnd, kEnd, kEnd}},
        FirmwareFailure{"UsbModelQueryUnanswered", TLink::Usb, {kModel}, false, "Received Failed", {kModel}},
        FirmwareFailure{"UsbCheckUnanswered", TLink::Usb, {kCheck}, false, "Connecting Failed",
                        {kModel, kCheck, kCheck, kCheck}},
        FirmwareFailure{"UsbSecondBlockUnanswered", TLink::Usb, {}, true, "Download Data Failed",
                        {kModel, kCheck, kBlock, kBlock, kBlock, kBlock}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Task 25: raw firmware transfer

struct Raw : Transfer {
    // Task 25 takes the link up again with the settings of the last opening;
    // here they are put into the components as an opening leaves them.
    void PrimeComponents(TLink link)
    {
        Use(link);
        if (link == TLink::Serial) {
            engine->FComm->CommName = sim->SlavePath();
            engine->FComm->BaudRate = 115200;
        } else if (link == TLink::Udp) {
            TCommThreadTestPeer::Udp(*engine).Host = QStringLiteral("127.0.0.1");
            TCommThreadTestPeer::Udp(*engine).Port = sim->Port();
        } else if (link == TLink::Usb) {
            engine->FUSBComm->SelectDevice(host.UsbDevice());
        }
    }
};

struct RawImage : Raw, ::testing::WithParamInterface<TLink> {};

TEST_P(RawImage, WritesHeaderAndBlocksAtTheirPace)
{
    const TLink link = GetParam();
    const QByteArray image = Pattern(300, 8);
    StartAnnouncing(0.02);  // 400 ms pauses -> 8 ms, 26 s -> 520 ms
    PrimeComponents(link);
    engine->FDataStream = image;
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmwareRaw));
    ASSERT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();

    QByteArray expected = QByteArray::fromHex("1F75000101 2C");
    expected += PaddedImage(image);
    ASSERT_TRUE(sim->WaitForReceived(SimLink(link), int(expected.size()), 3000));
    EXPECT_EQ(sim->Received(SimLink(link)), expected);
    // One write of 262 bytes, one of 256; no packet, no reply awaited.
    const QStringList log = engine->LogLines();
    EXPECT_EQ(log.filter(QStringLiteral("Send ")).size(), 2);
    EXPECT_TRUE(log.filter(QStringLiteral("Send ")).value(0).startsWith(QStringLiteral("Send 262 Bytes")));
    EXPECT_TRUE(log.filter(QStringLiteral("Send ")).value(1).startsWith(QStringLiteral("Send 256 Bytes")));
    // The writes are 400 ms apart (scaled: 8 ms).
    auto sentAt = [&](int i) {
        const QString line = log.filter(QStringLiteral("Send ")).value(i);
        return QDateTime::fromString(line.mid(line.indexOf(QStringLiteral("Bytes ")) + 6, 21),
                                     QStringLiteral("yy-MM-dd hh:mm:ss zzz"));
    };
    ASSERT_TRUE(sentAt(0).isValid());
    EXPECT_GE(sentAt(0).msecsTo(sentAt(1)), 8);
    if (link == TLink::Udp) {
        EXPECT_EQ(sim->Records().Datagrams, 2);
    }
    ExpectAnnounced({QStringLiteral("等待5秒..."), QStringLiteral("Finish 100.0%(1/1)"),
                     QStringLiteral("程序更新中请等待..."), QStringLiteral("更新程序完成")});
}

INSTANTIATE_TEST_SUITE_P(Links, RawImage, ::testing::Values(TLink::Serial, TLink::Udp, TLink::Parallel, TLink::Usb),
                         LinkName);

TEST_F(Raw, LargeImageSendsTheLowSixteenBitsOfItsSize)
{
    // 0x10123 is 65827, which does not fit the two size bytes; 0x0123 is what remains, while the
    // whole image is still sent.
    const int size = 0x10123;
    const QByteArray image = Pattern(size, 4);
    Start(0.005);
    PrimeComponents(TLink::Udp);
    engine->FDataStream = image;
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmwareRaw, 0, 0, 60000));
    ASSERT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();
    QByteArray expected = QByteArray::fromHex("1F7500010123");
    expected += PaddedImage(image);
    ASSERT_TRUE(sim->WaitForReceived(TSimLink::Udp, int(expected.size()), 5000));
    const QByteArray got = sim->Received(TSimLink::Udp);
    EXPECT_EQ(got.size(), expected.size());
    // Compared as a plain bool, so a failure does not print two arrays of 66054 bytes; the sizes
    // are reported by the line above.
    EXPECT_TRUE(got == expected);
    // (65827 + 255) / 256 = 258 datagrams. The header adds none, as it shares the first.
    EXPECT_EQ(sim->Records().Datagrams, (size + 255) / 256);
}

TEST_F(Raw, EmptyImageWritesNothingButShowsBothFinalTexts)
{
    StartAnnouncing(0.02);
    PrimeComponents(TLink::Serial);
    engine->FDataStream.clear();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmwareRaw));
    EXPECT_GE(t.elapsed(), 500);  // the 26 s settle wait, scaled
    EXPECT_EQ(target.Count(UM_TASKDONE), 1);
    PumpFor(50);
    EXPECT_TRUE(sim->Received(TSimLink::Serial).isEmpty());
    EXPECT_TRUE(engine->LogLines().filter(QStringLiteral("Send ")).isEmpty());
    ExpectAnnounced({uDef::sWaitMsg, uDef::sUpdatingPrg, uDef::sFinishPrg});
}

TEST_F(Raw, ReconnectFailureEndsTheTask)
{
    Start(0.02);
    Use(TLink::Serial);  // no earlier opening: the serial component has no port
    engine->FDataStream = Pattern(300, 1);
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmwareRaw));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Error opening serial port"));
    // The updating text belongs after the last write, so a failed reconnect must not show it.
    EXPECT_FALSE(target.StatusTexts().contains(uDef::sUpdatingPrg));
}

TEST_F(Raw, MissingParallelPortReportsTheLinkFailure)
{
    sim->SetParallelPresent(false);
    Start(0.02);
    PrimeComponents(TLink::Parallel);
    engine->FDataStream = Pattern(300, 1);
    ASSERT_TRUE(RunTask(*engine, ctUpdateFirmwareRaw));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(target.Count(UM_LINKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Connecting Failed"));
    // The raw task announces its wait before it opens the link, so this text appears even without
    // a port; task 4 fails before its wait text.
    EXPECT_EQ(target.StatusTexts(), QStringList{uDef::sWaitMsg});
    sim->SetParallelPresent(true);
    EXPECT_TRUE(sim->Received(TSimLink::Parallel).isEmpty());
}

}  // namespace
