// Raw writes on a serial line slower than the task writes: the port is
// closed only once the device has taken every byte, and when it cannot take
// them in time the task fails with a text instead of passing with bytes lost.
// Against the printer simulator over a pseudo-terminal paced like a line.
#include "tasks_transfer_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace TransferTest;

const QString kNotAllSent = QStringLiteral("Send Data Failed: the serial port did not take every byte in time");

struct SlowLine : Transfer {
    QString WriteNvImage(const QByteArray& image)
    {
        const QString path = dir.path() + QStringLiteral("/2.bin");
        WriteFile(path, image);
        return path;
    }
};

// Task 46 writes 1024 bytes every 200 ms, about five times what 9600 bit/s
// carry: the bytes back up in the serial component, and all of them must
// still reach the printer, in order, before the port is closed.
TEST_F(SlowLine, NvImageAt9600ReachesThePrinterWhole)
{
    const QByteArray image = Pattern(48 * 1024, 3);
    Start(1.0);
    Use(TLink::Serial);
    host.Snapshot.BaudText = QStringLiteral("9600");
    sim->SetBaudPacing(9600);
    engine->FFileList = QStringList{WriteNvImage(image)};
    ASSERT_TRUE(RunTask(*engine, ctDownloadNvBitImage, 0, 0, 120000));
    EXPECT_EQ(target.Outcome(), 0) << engine->ErrorText(TTextWindow::Para).toStdString();
    // What the pseudo-terminal itself holds reaches the printer at the line's pace.
    EXPECT_TRUE(sim->WaitForNonFrameBytes(TSimLink::Serial, int(image.size()), 60000));
    const QByteArray got = sim->NonFrameBytes(TSimLink::Serial);
    EXPECT_EQ(got.size(), image.size());
    EXPECT_TRUE(got == image);
    EXPECT_TRUE(LogText().contains(QStringLiteral("Close") + sim->SlavePath()));
}

// The printer's line runs at 4800 bit/s while the port was opened at
// 115200: the bytes the port still holds cannot go out in the time the rate
// allows. The task fails with a text; it never passes with bytes missing.
struct UntakenCase {
    const char* Name;
    int Task;
};

struct UntakenBytes : SlowLine, ::testing::WithParamInterface<UntakenCase> {};

TEST_P(UntakenBytes, FailTheTaskWithAText)
{
    const UntakenCase c = GetParam();
    const QByteArray image = Pattern(28 * 1024, 5);
    Start(0.01);  // the pacing pauses almost gone: the writes outrun the line
    Use(TLink::Serial);
    sim->SetBaudPacing(4800);
    engine->FFileList = QStringList{WriteNvImage(image)};
    engine->FDataStream = image;
    // Task 25 opens no link of its own: the serial component keeps the last
    // opening's port and rate.
    engine->FComm->CommName = sim->SlavePath();
    engine->FComm->BaudRate = 115200;
    ASSERT_TRUE(RunTask(*engine, c.Task, 0, 0, 60000));
    EXPECT_EQ(target.Outcome(), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), kNotAllSent);
    EXPECT_FALSE(engine->FComm->IsOpen());
    EXPECT_FALSE(target.StatusTexts().contains(uDef::sFinishPrg));
}

INSTANTIATE_TEST_SUITE_P(Tasks, UntakenBytes,
                         ::testing::Values(UntakenCase{"NvImage", ctDownloadNvBitImage},
                                           UntakenCase{"RawFirmware", ctUpdateFirmwareRaw}),
                         [](const ::testing::TestParamInfo<UntakenCase>& info) { return info.param.Name; });

}  // namespace
