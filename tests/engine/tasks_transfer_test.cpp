// Memory read-back (tasks 16, 2) and file-list downloads (tasks 3, 7)
// against the printer simulator on the serial link (pseudo-terminal), on
// Ethernet (UDP on 127.0.0.1) and on the parallel stand-in.
#include "EngineFixture.h"
#include "tasks_transfer_fixture.h"
#include "SaveFile.h"

#include <QDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using namespace TransferTest;

// Drives memory reads and file downloads through the engine and checks both ends: the requests and
// memory contents on the simulator's side, the file, data stream, texts and link state on the
// engine's. A read test first fills the simulator's memory, a download test first writes its files
// and passes four parallel lists through SetList. Then each starts the engine, picks the link and
// runs the task. The failure tests also set a simulator behaviour that withholds replies, and
// check how many tries were made and that nothing later was sent or saved.
struct ReadBack : Transfer, ::testing::WithParamInterface<TLink> {};

// 2500 bytes asked, 1000 per reply: requests at start, start + 1000 and
// start + 2000; the file holds the 3000 bytes the printer holds there.
TEST_P(ReadBack, ReadsEveryReplyIntoTheFile)
{
    const uint32_t start = 0x120000;
    const QByteArray memory = Pattern(4000, 7);
    sim->SetMemory(start, memory);
    StartAnnouncing();
    Use(GetParam());
    engine->FFileName = dir.path() + QStringLiteral("/read.hex");
    ASSERT_TRUE(RunTask(*engine, ctReadMemoryToFile, int32_t(start), 2500));

    EXPECT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();
    const auto reads = sim->FramesWithCommand(Protocol::pcReadMemory);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].Param1, start);
    EXPECT_EQ(reads[1].Param1, start + 1000);
    EXPECT_EQ(reads[2].Param1, start + 2000);
    for (const auto& f : reads) {
        EXPECT_EQ(f.Param2, 0u);
        EXPECT_EQ(f.DataLength, 0);
    }
    EXPECT_EQ(ReadFile(engine->FFileName), memory.left(3000));
    // The bytes went to the file as they came; none are kept in memory.
    EXPECT_TRUE(engine->FDataStream.isEmpty());
    ExpectAnnounced({QStringLiteral("Finish 40.0%(3/9)"), QStringLiteral("Finish 80.0%(7/9)"),
                     QStringLiteral("Finish 100.0%(11/9)"), uDef::sUploadMsg});
}

// The parallel link is left out because it reads no replies; its read is among the failure cases
// further down.
INSTANTIATE_TEST_SUITE_P(Links, ReadBack, ::testing::Values(TLink::Serial, TLink::Udp), LinkName);

// The check itself: texts announced as [a, c, c] are not [a, b, c].
TEST_F(Transfer, ExpectAnnouncedChecksTheTextsExactly)
{
    StartAnnouncing();
    for (const char* text : {"a", "c", "c"}) engine->SetStatus(QString::fromLatin1(text), 0, 0, false);
    PumpFor(50);
    EXPECT_NONFATAL_FAILURE(ExpectAnnounced({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}), "");
    ExpectAnnounced({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("c")});
}

TEST_F(Transfer, ReadBackOfLengthZeroWritesAnEmptyFile)
{
    Start();
    Use(TLink::Serial);
    engine->FFileName = dir.path() + QStringLiteral("/empty.hex");
    ASSERT_TRUE(RunTask(*engine, ctReadMemoryToFile, 0x100, 0));
    EXPECT_EQ(target.Count(UM_TASKDONE), 1);
    // Nothing is asked for, but the link is still opened and the file still created, so a caller
    // finds an empty file and the usual final text.
    EXPECT_TRUE(sim->FramesWithCommand(Protocol::pcReadMemory).empty());
    ASSERT_TRUE(QFile::exists(engine->FFileName));
    EXPECT_TRUE(ReadFile(engine->FFileName).isEmpty());
    EXPECT_EQ(engine->StatusText(TTextWindow::Para), uDef::sUploadMsg);
}

// A full disk: the earlier file stays whole and the task fails with the
// write's text instead of reporting the upload as done.
TEST_F(Transfer, ReadBackOnAFullDiskKeepsTheEarlierFile)
{
    sim->SetMemory(0, Pattern(600, 5));
    Start();
    Use(TLink::Serial);
    engine->FFileName = dir.path() + QStringLiteral("/read.hex");
    // The earlier contents are what a write straight into the target file would destroy.
    WriteFile(engine->FFileName, "earlier read-back");
    // Stands in for the system's write and fails the same way, with -1 and errno set. The lambda
    // captures nothing, so it can serve as a plain function pointer.
    TSaveFile::SetWriteFunction([](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    // The result is kept and checked after the reset below. An ASSERT here would leave the test at
    // once on failure, and the failing write would stay in force for the tests that follow.
    const bool ran = RunTask(*engine, ctReadMemoryToFile, 0, 600);
    TSaveFile::SetWriteFunction(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(target.Count(UM_TASKDONE), 0);
    // The start of the text is compared, up to the path; what follows it is left open.
    EXPECT_TRUE(engine->ErrorText(TTextWindow::Para).startsWith(QStringLiteral("Cannot write file ") + engine->FFileName))
        << engine->ErrorText(TTextWindow::Para).toStdString();
    EXPECT_EQ(ReadFile(engine->FFileName), QByteArray("earlier read-back"));
    EXPECT_FALSE(target.StatusTexts().contains(uDef::sUploadMsg));
}

// A read that fails leaves no file behind, also not a part of one, and an
// earlier file of that name stays as it was.
struct ReadBackFailure {
    const char* Name;
    TLink Link;
    bool SilentRead;      // the printer does not answer 0x34
    bool IgnoreTimeout;   // after a boot handshake a missing reply counts as empty
    int MaxReplyData;
    int ExpectedReads;    // 0x34 requests seen by the printer
    const char* Error;
};

// Each case asks for 4000 bytes in replies of at most 1000, so four answered requests would be
// needed for success.
struct ReadBackFails : Transfer, ::testing::WithParamInterface<ReadBackFailure> {};

TEST_P(ReadBackFails, WritesNoFile)
{
    const ReadBackFailure c = GetParam();
    TSimBehaviour b;
    b.MaxReplyData = c.MaxReplyData;
    // The model query is still answered, so the link opens and the failure falls on the read
    // itself.
    if (c.SilentRead) b.SilentCommands = {Protocol::pcReadMemory};
    sim->SetBehaviour(b);
    sim->SetMemory(0, Pattern(8192, 3));
    Start();
    Use(c.Link);
    if (c.IgnoreTimeout) {
        // The first reply comes, the next ones do not.
        sim->ChangeBehaviour([](TSimBehaviour& bb) {
            // The counter is shared because the hook may be copied and outlives this lambda; a
            // counter held by value would start again in each copy.
            auto n = std::make_shared<std::atomic<int>>(0);
            bb.Hook = [n](const TSimFrame& f) -> std::optional<QByteArray> {
                // The command is tested first, so the model query does not use up the one answered
                // read. The first read finds 0 and gets its normal reply, later ones find 1 or
                // more and get none.
                if (f.Command == Protocol::pcReadMemory && (*n)++ > 0) return QByteArray();
                return std::nullopt;
            };
        });
        engine->FIgnoreTimeout = true;
    }
    engine->FFileName = dir.path() + QStringLiteral("/fail.hex");
    const QString other = dir.path() + QStringLiteral("/kept.hex");
    // A second file in the same folder, to show that a failed read leaves its neighbours alone.
    WriteFile(other, "old contents");
    ASSERT_TRUE(RunTask(*engine, ctReadMemoryToFile, 0, 4000));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    ASSERT_FALSE(target.Records.empty());
    EXPECT_EQ(target.Records.back().WParam, 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QString::fromUtf8(c.Error));
    EXPECT_FALSE(QFile::exists(engine->FFileName));
    // Looks for anything beginning with the target's name, hidden files included, so a partial
    // file with an added ending is found as well.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("fail*")}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(ReadFile(other), QByteArray("old contents"));
    // In the ignored-timeout case the 4 are the answered first request plus three tries of the
    // second. The silence then counts as an empty reply, which ends the read as a failure although
    // 1000 bytes had arrived.
    EXPECT_EQ(int(sim->FramesWithCommand(Protocol::pcReadMemory).size()), c.ExpectedReads);
    EXPECT_FALSE(target.StatusTexts().contains(uDef::sUploadMsg));
    engine->FIgnoreTimeout = false;
}

void PrintTo(const ReadBackFailure& c, std::ostream* os) { *os << c.Name; }
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBackFails,
    ::testing::Values(
        // Three tries of the first request, then "Received Failed".
        ReadBackFailure{"SerialUnanswered", TLink::Serial, true, false, 1000, 3, "Received Failed"},
        ReadBackFailure{"UdpUnanswered", TLink::Udp, true, false, 1000, 3, "Received Failed"},
        // The parallel link reads no reply: the first request returns no
        // data, and the read ends at once instead of asking again forever.
        ReadBackFailure{"ParallelNoData", TLink::Parallel, false, false, 1000, 1,
                        "Read Memory Failed: no data received"},
        // After a boot handshake a missing reply returns no data.
        ReadBackFailure{"IgnoredTimeoutNoData", TLink::Serial, false, true, 1000, 4,
                        "Read Memory Failed: no data received"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Transfer, ReadBackIntoAFileThatCannotBeWrittenFails)
{
    Start();
    Use(TLink::Serial);
    // The folder does not exist, so creating the file fails; the error text differs from that of a
    // write that fails later.
    engine->FFileName = dir.path() + QStringLiteral("/no-such-folder/read.hex");
    ASSERT_TRUE(RunTask(*engine, ctReadMemoryToFile, 0, 10));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_TRUE(engine->ErrorText(TTextWindow::Para).startsWith(QStringLiteral("Cannot create file ")))
        << engine->ErrorText(TTextWindow::Para).toStdString();
    EXPECT_FALSE(target.StatusTexts().contains(uDef::sUploadMsg));
    // The link was closed all the same.
    EXPECT_FALSE(engine->FOpened.load());
    EXPECT_TRUE(LogText().contains(QStringLiteral("Close") + sim->SlavePath()));
}

TEST_F(Transfer, ReadMemoryKeepsTheDataInTheStream)
{
    // Two replies of 1000 bytes for the 1500 asked; all 2000 are kept.
    const QByteArray memory = Pattern(2000, 11);
    sim->SetMemory(0x4000, memory);
    Start();
    Use(TLink::Serial);
    // This task takes its command number from the command list; the $ marks it as hexadecimal.
    engine->FCommandList = QStringList{QStringLiteral("$34")};
    engine->FFileName = dir.path() + QStringLiteral("/not-written.hex");
    ASSERT_TRUE(RunTask(*engine, ctReadMemory, 0x4000, 1500));
    EXPECT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();
    EXPECT_EQ(engine->FDataStream, memory);
    // A file name is set on purpose: this task must leave it unused and keep the data in the
    // stream.
    EXPECT_FALSE(QFile::exists(engine->FFileName));
    EXPECT_EQ(sim->FramesWithCommand(Protocol::pcReadMemory).size(), 2u);

    // Neither decimal nor marked with $, so the conversion fails and its message becomes the
    // task's error text.
    engine->FCommandList = QStringList{QStringLiteral("x34")};
    // The counts below would otherwise include the messages of the run before.
    target.Records.clear();
    ASSERT_TRUE(RunTask(*engine, ctReadMemory, 0x4000, 10));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("'x34' is not a valid integer value"));

    // An empty list has a message of its own, apart from the one for an unreadable number.
    engine->FCommandList.clear();
    target.Records.clear();
    ASSERT_TRUE(RunTask(*engine, ctReadMemory, 0x4000, 10));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("No read command given"));
}

// ---------------------------------------------------------------------------
// File-list downloads

struct FileDownload {
    const char* Name;
    TLink Link;
    int Size;
    std::vector<int> Blocks;  // data lengths of the packets 0x35
};

// Each case sends one file, so the packet lengths in the table are the complete traffic of command
// 0x35.
struct Download : Transfer, ::testing::WithParamInterface<FileDownload> {};

TEST_P(Download, SendsTheFileInBlocksAtItsAddress)
{
    const FileDownload c = GetParam();
    const uint32_t base = 0x1D0000;
    const QString path = dir.path() + QStringLiteral("/font.bin");
    const QByteArray file = Pattern(c.Size, 5);
    WriteFile(path, file);
    StartAnnouncing();
    Use(c.Link);
    SetList({path}, {QStringLiteral("FONT")}, {QStringLiteral("$35")}, {QStringLiteral("$1d0000")});
    ASSERT_TRUE(RunTask(*engine, ctDownloadFont));

    EXPECT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();
    const auto writes = sim->FramesWithCommand(0x35);
    ASSERT_EQ(writes.size(), c.Blocks.size());
    uint32_t offset = 0;
    QStringList progress;
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].Param1, base + offset);
        EXPECT_EQ(writes[i].Param2, 0u);
        EXPECT_EQ(writes[i].DataLength, c.Blocks[i]);
        EXPECT_EQ(writes[i].Data, file.mid(offset, c.Blocks[i]));
        offset += uint32_t(c.Blocks[i]);
        progress << ProgressText(int(offset), c.Size);
    }
    EXPECT_EQ(sim->Memory(base, c.Size), file);
    EXPECT_EQ(host.Panel1, QStringList{QStringLiteral("Downloading FONT") + path});
    // Every block's progress was announced (the clock steps past 70 ms per
    // call); the last one stays, no success text follows. On the serial link
    // each acknowledgement passes the main thread after the announcement, so
    // every message shows its own text.
    ExpectAnnounced(progress);
    if (c.Link == TLink::Serial) {
        EXPECT_EQ(target.StatusTexts(), progress);
    }
    EXPECT_EQ(engine->StatusText(TTextWindow::Para), progress.back());
    EXPECT_EQ(engine->FDataStream, file);
}

void PrintTo(const FileDownload& c, std::ostream* os) { *os << c.Name; }
// 512 bytes end exactly on a block boundary and must not be followed by an empty third packet; 1
// byte is the smallest file with a packet.
INSTANTIATE_TEST_SUITE_P(
    Files, Download,
    ::testing::Values(FileDownload{"Serial600", TLink::Serial, 600, {256, 256, 88}},
                      FileDownload{"Serial512", TLink::Serial, 512, {256, 256}},
                      FileDownload{"Udp600", TLink::Udp, 600, {256, 256, 88}},
                      FileDownload{"Udp1", TLink::Udp, 1, {1}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Transfer, LogoDownloadShowsItsLabelAndWritesTheLogoTable)
{
    // The settings window writes 1.bin beside debug.log and lists it.
    const QString path = host.LogFolder() + QStringLiteral("1.bin");
    // 4396 bytes: 17 full blocks and a rest of 44 bytes.
    const QByteArray file = Pattern(4096 + 300, 9);
    WriteFile(path, file);
    Start();
    Use(TLink::Serial);
    // The address is formatted as $1cf000, the notation in which the list expects hexadecimal
    // numbers.
    SetList({path}, {QStringLiteral("LOGO")}, {QStringLiteral("$35")}, {QString::asprintf("$%x", 0x1CF000)});
    ASSERT_TRUE(RunTask(*engine, ctDownloadLogo));
    EXPECT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();
    EXPECT_EQ(host.Panel1, QStringList{QStringLiteral("Downloading LOGO") + path});
    EXPECT_EQ(sim->Memory(0x1CF000, int(file.size())), file);
    EXPECT_EQ(sim->FramesWithCommand(0x35).size(), 18u);
    // The counts round down, so the text ends at 17/17 although 18 packets were sent: 4396 / 256 =
    // 17.17.
    EXPECT_EQ(engine->StatusText(TTextWindow::Para), QStringLiteral("Finish 100.0%(17/17)"));
}

TEST_F(Transfer, EmptyFileListOpensAndClosesTheLinkWithoutText)
{
    Start();
    Use(TLink::Serial);
    SetList({}, {}, {}, {});
    ASSERT_TRUE(RunTask(*engine, ctDownloadFont));
    EXPECT_EQ(target.Count(UM_TASKDONE), 1);
    // With no file there is no progress, and this task has no final text either, so no status
    // message is posted.
    EXPECT_EQ(target.Count(UM_STATUSTEXT), 0);
    EXPECT_TRUE(host.Panel1.isEmpty());
    // The link was opened (the model query) and closed.
    EXPECT_EQ(sim->FramesWithCommand(Protocol::pcReadDeviceModel).size(), 1u);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Open") + sim->SlavePath()));
    EXPECT_TRUE(log.contains(QStringLiteral("Close") + sim->SlavePath()));
}

// A list entry that is no file: missing, or a folder.
struct MissingFile : Transfer, ::testing::WithParamInterface<bool> {};

TEST_P(MissingFile, EndsTheDownloadAfterTheFilesBefore)
{
    const QString a = dir.path() + QStringLiteral("/a.bin");
    const QString missing = dir.path() + QStringLiteral("/missing.bin");
    const QString c = dir.path() + QStringLiteral("/c.bin");
    // With the parameter set, the path exists but is a folder, so a check for mere existence would
    // let it through.
    if (GetParam()) {
        ASSERT_TRUE(QDir().mkdir(missing));
    }
    WriteFile(a, Pattern(300, 1));
    WriteFile(c, Pattern(300, 2));
    Start();
    Use(TLink::Udp);
    // The third address is the decimal 12288 = 0x3000; numbers without $ are read as decimal. The
    // three addresses lie 0x1000 apart, so a packet's address tells which file it belongs to.
    SetList({a, missing, c}, {QStringLiteral("FONT"), QStringLiteral("FONT"), QStringLiteral("FONT")},
            {QStringLiteral("$35"), QStringLiteral("$35"), QStringLiteral("$35")},
            {QStringLiteral("$1000"), QStringLiteral("$2000"), QStringLiteral("12288")});
    ASSERT_TRUE(RunTask(*engine, ctDownloadFont));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("File ") + missing + QStringLiteral(" not Exist"));
    // The file ahead of the bad entry is sent in full and stays in the printer; the list is not
    // checked as a whole beforehand.
    EXPECT_EQ(sim->Memory(0x1000, 300), Pattern(300, 1));
    const auto writes = sim->FramesWithCommand(0x35);
    ASSERT_EQ(writes.size(), 2u);
    // The two packets lie at 0x1000 and 0x1100. An address from 0x2000 up would mean that sending
    // went on past the bad entry.
    for (const auto& f : writes) EXPECT_LT(f.Param1, 0x2000u);
    // The label names the first file alone, so an entry is checked before its label is shown.
    EXPECT_EQ(host.Panel1, QStringList{QStringLiteral("Downloading FONT") + a});
}

INSTANTIATE_TEST_SUITE_P(Entries, MissingFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Folder" : "Missing");
                         });

TEST_F(Transfer, UnacknowledgedBlockFailsAndLaterFilesAreNotSent)
{
    const QString a = dir.path() + QStringLiteral("/a.bin");
    const QString b = dir.path() + QStringLiteral("/b.bin");
    WriteFile(a, Pattern(600, 1));
    WriteFile(b, Pattern(100, 2));
    TSimBehaviour beh;
    // The second block of the first file gets no acknowledgement.
    beh.Hook = [](const TSimFrame& f) -> std::optional<QByteArray> {
        // The file starts at 0x100, so its second block is addressed 0x200. Matching on the
        // address also silences the repeats of that block.
        if (f.Command == 0x35 && f.Param1 == 0x100 + 256) return QByteArray();
        return std::nullopt;
    };
    sim->SetBehaviour(beh);
    Start();
    Use(TLink::Serial);
    SetList({a, b}, {QStringLiteral("FONT"), QStringLiteral("FONT")}, {QStringLiteral("$35"), QStringLiteral("$35")},
            {QStringLiteral("$100"), QStringLiteral("$8000")});
    ASSERT_TRUE(RunTask(*engine, ctDownloadFont));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Download Data Failed"));
    const auto writes = sim->FramesWithCommand(0x35);
    ASSERT_EQ(writes.size(), 4u);  // block 1, then three tries of block 2
    // Repeats go to the same address: a lost acknowledgement must not move the offset on. The
    // third block of the 600 bytes is never sent.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(writes[i].Param1, 0x200u);
    // One label, so the second file was not even begun.
    EXPECT_EQ(host.Panel1.size(), 1);
}

struct BadList {
    const char* Name;
    QStringList Commands;
    QStringList Addresses;
    QString Error;
};

// The kind list always has its entry here; the cases vary the command and address lists.
struct DownloadList : Transfer, ::testing::WithParamInterface<BadList> {};

TEST_P(DownloadList, BadEntryFailsWithAClearText)
{
    const BadList c = GetParam();
    const QString a = dir.path() + QStringLiteral("/a.bin");
    // The file itself exists, so the failure can come from the list entry alone.
    WriteFile(a, Pattern(10, 1));
    Start();
    Use(TLink::Udp);
    SetList({a}, {QStringLiteral("FONT")}, c.Commands, c.Addresses);
    ASSERT_TRUE(RunTask(*engine, ctDownloadFont));
    EXPECT_EQ(target.Count(UM_TASKFAILED), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), c.Error);
    // A bad entry is found before its first packet, so nothing is written to a wrong address.
    EXPECT_TRUE(sim->FramesWithCommand(0x35).empty());
}

void PrintTo(const BadList& c, std::ostream* os) { *os << c.Name; }
// The h ending is no accepted notation, and g is no hexadecimal digit. The last case has an
// address list shorter than the file list; its message counts entries from 1.
INSTANTIATE_TEST_SUITE_P(
    Entries, DownloadList,
    ::testing::Values(
        BadList{"CommandNoNumber", {QStringLiteral("35h")}, {QStringLiteral("$0")},
                QStringLiteral("'35h' is not a valid integer value")},
        BadList{"AddressNoNumber", {QStringLiteral("$35")}, {QStringLiteral("$1g")},
                QStringLiteral("'$1g' is not a valid integer value")},
        BadList{"NoAddress", {QStringLiteral("$35")}, {},
                QStringLiteral("Download list entry 1 has no command or address")}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Transfer, DownloadWithUnansweredModelQueryFails)
{
    TSimBehaviour b;
    // The query belongs to opening the link, so its failure ends the task before the list is
    // looked at: no label and no packet.
    b.SilentCommands = {Protocol::pcReadDeviceModel};
    sim->SetBehaviour(b);
    const QString a = dir.path() + QStringLiteral("/a.bin");
    WriteFile(a, Pattern(10, 1));
    Start();
    Use(TLink::Serial);
    SetList({a}, {QStringLiteral("FONT")}, {QStringLiteral("$35")}, {QStringLiteral("$0")});
    ASSERT_TRUE(RunTask(*engine, ctDownloadFont));
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Received Failed"));
    EXPECT_TRUE(sim->FramesWithCommand(0x35).empty());
    EXPECT_TRUE(host.Panel1.isEmpty());
}

TEST_F(Transfer, DownloadOnTheParallelLinkWritesTheBlocks)
{
    const QString a = dir.path() + QStringLiteral("/a.bin");
    WriteFile(a, Pattern(300, 4));
    // Shortens the pause that replaces the acknowledgement on this link.
    uDef::LptInterval = 5;
    Start();
    Use(TLink::Parallel);
    SetList({a}, {QStringLiteral("FONT")}, {QStringLiteral("$35")}, {QStringLiteral("$40")});
    ASSERT_TRUE(RunTask(*engine, ctDownloadFont));
    EXPECT_EQ(target.Count(UM_TASKDONE), 1) << engine->ErrorText(TTextWindow::Para).toStdString();
    // The task may end before the simulator has read the data. Two frames are the whole traffic
    // here: the link asks for no model, and 300 bytes make two blocks.
    ASSERT_TRUE(sim->WaitForFrames(2, 2000));
    const auto writes = sim->FramesWithCommand(0x35);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Link, TSimLink::Parallel);
    EXPECT_EQ(writes[1].Param1, 0x40u + 256);
    // The second block holds the remaining 44 bytes.
    EXPECT_EQ(writes[1].Data, Pattern(300, 4).mid(256));
}

}  // namespace
