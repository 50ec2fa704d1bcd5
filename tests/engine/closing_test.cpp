// Closing the program while a task runs (Destroy): the running task keeps
// the pace of its writes and still gets the printer's replies; only the long
// waits end at once, and then nothing more is sent; a read of any length
// ends. Against the printer simulator.
#include "tasks_transfer_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace TransferTest;

const QString kStopped = QStringLiteral("Stopped: the program is being closed");

struct Closing : Transfer {
    // The time stamps of the log's "Send n Bytes" lines for n = bytes.
    std::vector<QDateTime> SendTimes(int bytes) const
    {
        std::vector<QDateTime> times;
        const QString head = QStringLiteral("Send %1 Bytes ").arg(bytes);
        for (const QString& line : engine->LogLines())
            if (line.startsWith(head))
                times.push_back(QDateTime::fromString(line.mid(int(head.size()), 21),
                                                      QStringLiteral("yy-MM-dd hh:mm:ss zzz")));
        return times;
    }
    // Ends the engine as closing the main window does, and lets the posted
    // outcome arrive.
    void Close()
    {
        engine->Destroy();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// The pauses between raw writes pace the printer, which acknowledges
// nothing: closing the program keeps them.
struct PacedCase {
    const char* Name;
    int Task;
    int Bytes;    // bytes of each paced write
    int Writes;   // paced writes of that size
    int PauseMs;  // the pause after each
};

struct PacedWrites : Closing, ::testing::WithParamInterface<PacedCase> {};

TEST_P(PacedWrites, KeepTheirPauseWhileTheProgramCloses)
{
    const PacedCase c = GetParam();
    Start(1.0);
    Use(TLink::Serial);
    // Task 46: five chunks of 1024 bytes. Task 25: the header with the first
    // block, then four blocks of 256 bytes.
    const QByteArray image = Pattern(c.Task == ctDownloadNvBitImage ? 5 * 1024 : 5 * 256, 2);
    const QString path = dir.path() + QStringLiteral("/2.bin");
    WriteFile(path, image);
    engine->FFileList = QStringList{path};
    engine->FDataStream = image;
    engine->FComm->CommName = sim->SlavePath();
    engine->FComm->BaudRate = 115200;
    ASSERT_TRUE(engine->StartTask(c.Task, 0, 0));
    // Closed once the first paced write has reached the printer.
    ASSERT_TRUE(PumpUntil([&] { return sim->NonFrameBytes(TSimLink::Serial).size() >= c.Bytes; }, 10000));
    Close();
    const std::vector<QDateTime> times = SendTimes(c.Bytes);
    ASSERT_EQ(int(times.size()), c.Writes);
    for (size_t i = 1; i < times.size(); ++i) {
        ASSERT_TRUE(times[i].isValid());
        EXPECT_GE(times[i - 1].msecsTo(times[i]), c.PauseMs) << "write " << i;
    }
    EXPECT_TRUE(sim->WaitForNonFrameBytes(TSimLink::Serial, c.Task == ctDownloadNvBitImage ? 5 * 1024 : 6 + 5 * 256,
                                          5000));
}

INSTANTIATE_TEST_SUITE_P(Tasks, PacedWrites,
                         ::testing::Values(PacedCase{"NvImage", ctDownloadNvBitImage, 1024, 5, 200},
                                           PacedCase{"RawFirmware", ctUpdateFirmwareRaw, 256, 4, 400}),
                         [](const ::testing::TestParamInfo<PacedCase>& info) { return info.param.Name; });

// The long waits end when the program closes; the task then sends nothing
// more and ends with a text.
TEST_F(Closing, TheFirmwareWaitEndsAndNothingMoreIsSent)
{
    uDef::WaitTimeMs = 3600 * 1000;
    Start(1.0);
    Use(TLink::Udp);
    TCommThreadTestPeer::Udp(*engine).Host = QStringLiteral("127.0.0.1");
    TCommThreadTestPeer::Udp(*engine).Port = sim->Port();
    engine->FDataStream = Pattern(1024, 1);
    ASSERT_TRUE(engine->StartTask(ctUpdateFirmwareRaw, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return target.StatusTexts().contains(uDef::sWaitMsg); }, 5000));
    QElapsedTimer t;
    t.start();
    Close();
    EXPECT_LT(t.elapsed(), 1000);
    PumpFor(100);
    EXPECT_TRUE(sim->Received(TSimLink::Udp).isEmpty());
    EXPECT_EQ(target.Outcome(), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), kStopped);
}

TEST_F(Closing, TheBootHandshakeEndsAndSendsNoMoreWakeUpBytes)
{
    Start(1.0);
    Use(TLink::Serial);
    ASSERT_TRUE(engine->StartTask(ctBootHandshake, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return sim->NonFrameBytes(TSimLink::Serial).size() >= 3; }, 5000));
    QElapsedTimer t;
    t.start();
    Close();
    EXPECT_LT(t.elapsed(), 1000);
    const int sent = int(engine->LogLines().filter(QStringLiteral("Send 1 Bytes")).size());
    EXPECT_LT(sent, 100);
    PumpFor(200);
    EXPECT_EQ(int(sim->NonFrameBytes(TSimLink::Serial).size()), sent);
}

// Closing while the link test waits for the printer's answer: the answer
// (a block of the serial port, handed to the main thread) still arrives.
TEST_F(Closing, ALinkTestOnTheSerialLinkGetsThePrintersAnswer)
{
    sim->ChangeBehaviour([](TSimBehaviour& b) { b.ReplyDelayMs = 100; });
    Start(1.0);
    Use(TLink::Serial);
    ASSERT_TRUE(engine->StartTask(ctTestConnection, 0, 0));
    // No events handled here: the reply can only arrive while Destroy waits.
    ASSERT_TRUE(sim->WaitForFrames(1, 5000));
    Close();
    EXPECT_EQ(target.Count(UM_LINKOK), 1);
    EXPECT_EQ(target.Count(UM_LINKFAILED), 0);
    EXPECT_EQ(target.Outcome(), 0);
    EXPECT_EQ(uDef::DeviceModel(), QStringLiteral("SIM-0001"));
}

// The clock read while the program closes is not shown: the windows are
// going away.
TEST_F(Closing, TheClockReadWhileClosingOpensNoBox)
{
    sim->ChangeBehaviour([](TSimBehaviour& b) {
        b.StreamQueryData = QByteArrayLiteral("12:00");
        b.ReplyDelayMs = 100;
    });
    Start(1.0);
    Use(TLink::Serial);
    engine->FDataStream = QByteArray(1, char(0x93));
    ASSERT_TRUE(engine->StartTask(ctGetClock, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return !sim->FramesWithCommand(Protocol::pcStreamCommand).empty(); }, 5000));
    Close();
    EXPECT_TRUE(engine->LogLines().filter(QStringLiteral("Receive ")).size() >= 2);  // the model and the clock
    EXPECT_TRUE(host.ClockMessages.isEmpty());
}

// A read-back of 2000000000 bytes: the bytes go to the file's temporary
// twin as they come, not into memory, and closing the program ends the read
// at once with a text; no file is written.
TEST_F(Closing, AReadBackOfTwoGigabytesEndsWithinASecondOfClosing)
{
    sim->SetMemory(0, Pattern(64 * 1024, 4));
    Start();
    Use(TLink::Serial);
    engine->FFileName = dir.path() + QStringLiteral("/read.bin");
    ASSERT_TRUE(engine->StartTask(ctReadMemoryToFile, 0, 2000000000));
    ASSERT_TRUE(PumpUntil([&] { return sim->Records().Frames.size() > 200; }, 20000));
    const QStringList twins =
        QDir(dir.path()).entryList(QStringList{QStringLiteral(".read.bin.*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(twins.size(), 1);
    EXPECT_GE(QFileInfo(dir.filePath(twins[0])).size(), 100 * 1000);

    QElapsedTimer t;
    t.start();
    Close();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(target.Outcome(), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Read Memory Failed: the program is being closed"));
    EXPECT_TRUE(engine->FDataStream.isEmpty());
    EXPECT_FALSE(QFile::exists(engine->FFileName));
    EXPECT_TRUE(QDir(dir.path()).entryList(QStringList{QStringLiteral(".read.bin.*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

}  // namespace
