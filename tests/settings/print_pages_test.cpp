// The black-mark, product and other pages and the NV-LOGO group of the
// download page: which task each button starts with which inputs, the
// stops without a word, the messages, and the logo list with its builds on
// a worker thread.
#include "SettingsFixture.h"
#include "BmpFixture.h"

#include "LogoFiles.h"
#include "OtherBlocks.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <string>

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file. Tests that need
// the file to exist therefore compare its size or its bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Extends the window fixture for the tests of these pages. Buttons are pressed through Click, and
// the results are read back from Starts, Messages, Errors, Dialogs and the engine's fields. A logo
// build finishes on this thread's message handling, so a test has to pump through WaitForBuild
// before it looks at the outcome.
class PrintPagesTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        // The base comes first because the lines below already use its Form and Dir.
        SettingsWindowTest::SetUp();
        // Builds write 1.bin and 2.bin into this folder, which is where the tests look for them.
        Form->ImageFolder = Dir.path();
        // Stands in for the file dialog, so no modal window stops the test. It logs the title and
        // filter number joined by a bar and answers with NextFile. The lambda reads NextFile at
        // call time, so a test can change the answer between clicks.
        Form->OpenDialog1 = [this](const QString& title, int filter) {
            Dialogs << QStringLiteral("%1|%2").arg(title).arg(filter);
            return NextFile;
        };
        Form->show();
        RecordStarts();
    }
    // A failed ASSERT can leave a test before its own WaitForBuild, with the worker still
    // converting. Pumping, and not just sleeping, is needed because the running state ends when
    // this thread handles the completion.
    void TearDown() override
    {
        // A build still running ends before the window goes.
        PumpUntil([this] { return !Form->LogoBuildRunning(); });
        SettingsWindowTest::TearDown();
    }

    QListWidget* List() const { return Find<QListWidget>("ListBox1"); }
    // Writes a 24-bit checkerboard of black and white dots and returns its full path. The check is
    // an EXPECT because ASSERT cannot be used in a function that returns a value.
    QString Bmp(const char* name, int w = 10, int h = 10) const
    {
        const QString path = Dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(BmpFixture::Write(path, BmpFixture::Make(w, h, 24, {}, [](int x, int y) {
                                          return (x + y) % 2 ? 0xFFFFFFu : 0u;
                                      })));
        return path;
    }
    // Fills the list directly, without the browse button, its dialog or its limit. The names need
    // not belong to real files unless the test starts a build.
    void AddEntries(const QStringList& paths) const
    {
        for (const QString& p : paths) List()->addItem(p);
    }
    QStringList Entries() const
    {
        QStringList out;
        for (int i = 0; i < List()->count(); ++i) out << List()->item(i)->text();
        return out;
    }
    // Replaces the whole selection. Rows count from 0 and must exist, since item() returns null
    // for a row outside the list and the call on it would crash.
    void Select(std::initializer_list<int> rows) const
    {
        List()->clearSelection();
        for (int r : rows) List()->item(r)->setSelected(true);
    }
    // Callers wrap this in ASSERT_TRUE: if the build has not ended within the limit, Starts,
    // Errors and the output file are not yet settled and checking them would mean nothing.
    bool WaitForBuild() { return PumpUntil([this] { return !Form->LogoBuildRunning(); }, 20000); }
    // Makes the engine busy: a link test on the missing parallel port waits
    // in its UM_LINKFAILED until this thread handles messages again.
    void MakeBusy()
    {
        // An ASSERT in a helper ends just the helper, so the calling test goes on after a failure
        // here, with the failure recorded.
        ASSERT_TRUE(Engine->StartTask(ctTestConnection, 0, 0));
        ASSERT_TRUE(Engine->IsBusy());
    }

    // One "title|filter" entry for each time the dialog was opened. An empty list proves that a
    // button stopped before asking for a file.
    QStringList Dialogs;
    // The path the dialog returns next. An empty string plays the part of a cancelled dialog.
    QString NextFile;
};

// ---------------------------------------------------------------------------
// The logo list

TEST_F(PrintPagesTest, DeleteWithEntries2And3Of4SelectedLeaves1And4)
{
    AddEntries({"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
    // Rows count from 0, so {1, 2} are the second and third entries. Removing several rows at once
    // shows that deleting the first does not shift the wrong one into the second's place.
    Select({1, 2});
    Click("btn_DeleteLogo");
    EXPECT_EQ(Entries(), QStringList({"a.bmp", "d.bmp"}));
}

TEST_F(PrintPagesTest, DeleteWithNoneSelectedRemovesTheLastEntry)
{
    AddEntries({"a.bmp", "b.bmp", "c.bmp"});
    // With no selection the button falls back to the last entry, so c.bmp goes and the first two
    // stay in order.
    List()->clearSelection();
    Click("btn_DeleteLogo");
    EXPECT_EQ(Entries(), QStringList({"a.bmp", "b.bmp"}));
    List()->clear();
    Click("btn_DeleteLogo");  // empty list: nothing
    EXPECT_EQ(List()->count(), 0);
}

TEST_F(PrintPagesTest, BrowseAppendsTheFileWithTheDialogsLastTitleAndKeepsTheSelection)
{
    AddEntries({"a.bmp", "b.bmp"});
    Select({1});
    NextFile = Dir.filePath(QStringLiteral("logo.bmp"));
    Click("btn_OpenLogo");
    // The entry is the empty title, the bar and filter number 2. The logo button passes no title
    // of its own, which the second half of this test relies on.
    ASSERT_EQ(Dialogs, QStringList({"|2"}));  // no title of its own yet
    EXPECT_EQ(Entries().last(), NextFile);
    // The current row and the selection are separate states in a QListWidget. After the append the
    // current row is 0 while b.bmp, in row 1, is still the selected entry. Setting the current row
    // in a way that also selects would break the checks below.
    EXPECT_EQ(List()->currentRow(), 0);
    ASSERT_EQ(List()->selectedItems().size(), 1);
    EXPECT_EQ(List()->selectedItems().first()->text(), QStringLiteral("b.bmp"));

    Click("btn_OpenFont");  // gives the shared dialog its title
    // Drops the entry logged by the font button, so that Dialogs[0] below belongs to the logo
    // button.
    Dialogs.clear();
    NextFile.clear();  // cancelled
    Click("btn_OpenLogo");
    ASSERT_EQ(Dialogs.size(), 1);
    // The title left by the font button shows up again, together with the logo button's own
    // filter. The cancelled dialog adds nothing, so the list stays at the three entries from
    // before.
    EXPECT_EQ(Dialogs[0], uDef::Get(uDef::sOpenFontFile) + QStringLiteral("|2"));
    EXPECT_EQ(List()->count(), 3);
}

TEST_F(PrintPagesTest, A256thEntryIsRefusedWithAMessage)
{
    // Fills the list to its limit of 255 entries without going through the button, so the next
    // click is the first one to meet the limit.
    for (int i = 0; i < LogoFiles::MaxImages; ++i) List()->addItem(QStringLiteral("logo%1.bmp").arg(i));
    NextFile = Dir.filePath(QStringLiteral("one-more.bmp"));
    Click("btn_OpenLogo");
    EXPECT_EQ(List()->count(), 255);
    // The limit is checked before the dialog opens, so the user is not asked for a file that would
    // then be refused.
    EXPECT_TRUE(Dialogs.isEmpty());
    EXPECT_EQ(Messages, QStringList({LogoFiles::TooManyImagesText()}));
    // One less, and the 255th goes in.
    delete List()->takeItem(0);
    // takeItem hands the item to the caller, hence the delete above. With 254 entries left the
    // click appends one, and the message count stays at the one from before.
    Click("btn_OpenLogo");
    EXPECT_EQ(List()->count(), 255);
    EXPECT_EQ(Messages.size(), 1);
}

// ---------------------------------------------------------------------------
// Printing

TEST_F(PrintPagesTest, PrintWithNoneSelectedStartsNothing)
{
    AddEntries({"a.bmp", "b.bmp"});
    List()->clearSelection();
    // A marker value: the test can then tell that the button left the engine's field alone, and
    // did not merely write an empty list into it.
    Engine->FLogoNumbers = QStringLiteral("untouched");
    Click("btn_PrintLogo");
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Engine->FLogoNumbers, QStringLiteral("untouched"));
}

TEST_F(PrintPagesTest, PrintStartsTask17OnceWithTheSelectedNumbersOnAFreshCapture)
{
    AddEntries({"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
    // The rows are given out of order on purpose. The numbers count from 1 and follow the list,
    // not the order of selecting: rows 2 and 0 become "1,3".
    Select({2, 0});
    Click("btn_PrintLogo");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctPrintNvLogos);
    // One capture shows that printing reads the window's inputs anew before it starts. The two
    // download buttons below start with 0.
    EXPECT_EQ(Starts[0].Captures, 1);
    EXPECT_EQ(Engine->FLogoNumbers, QStringLiteral("1,3"));
}

// ---------------------------------------------------------------------------
// Builds

TEST_F(PrintPagesTest, LogoDownloadBuilds1BinAndStartsTask7WithItsListsOnTheLastCapture)
{
    // 10 x 10 dots round up to 2 bytes by 2 bytes, which takes 2 * 2 * 8 = 32 bytes. 16 x 8 dots
    // are 2 by 1, which takes 16 bytes.
    AddEntries({Bmp("a.bmp"), Bmp("b.bmp", 16, 8)});
    Click("btn_DownLogo");
    EXPECT_TRUE(Form->LogoBuildRunning());
    ASSERT_TRUE(WaitForBuild());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(';').toStdString();
    // The task starts after the build has finished, because it sends the file that the build
    // writes. Exactly one start is expected for the click.
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctDownloadLogo);
    EXPECT_EQ(Starts[0].Captures, 0);
    const QString file = Dir.filePath(QStringLiteral("1.bin"));
    EXPECT_EQ(Engine->FFileList, QStringList({file}));
    EXPECT_EQ(Engine->FKindList, QStringList({"LOGO"}));
    EXPECT_EQ(Engine->FCommandList, QStringList({"$35"}));
    // The file goes 4096 bytes below $1d0000, so its leading 4096-byte table ends where the image
    // data begins.
    EXPECT_EQ(Engine->FAddressList, QStringList({"$1cf000"}));
    const QByteArray bytes = ReadAll(file);
    ASSERT_EQ(bytes.size(), 4096 + 32 + 16);
    // Each 8-byte table entry holds a little-endian address and two 16-bit sizes. The first image
    // is at $1d0000 with 2 and 2. The second is at $1d0020, 32 bytes further on, with 2 and 1.
    EXPECT_EQ(bytes.left(16), Hex("00001D0002000200" "20001D0002000100"));
}

TEST_F(PrintPagesTest, NvDownloadBuilds2BinAndStartsTask46WithOnlyItsFile)
{
    AddEntries({Bmp("a.bmp")});
    // A marker: this download sets the file list alone, so the kind list has to come through
    // unchanged.
    Engine->FKindList = QStringList({"kept"});
    Click("btn_EpsonDn");
    ASSERT_TRUE(WaitForBuild());
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctDownloadNvBitImage);
    EXPECT_EQ(Starts[0].Captures, 0);
    const QString file = Dir.filePath(QStringLiteral("2.bin"));
    EXPECT_EQ(Engine->FFileList, QStringList({file}));
    EXPECT_EQ(Engine->FKindList, QStringList({"kept"}));
    // 1C 71 is the ESC/POS command FS q, followed by the image count 1. Then come the width and
    // height in units of 8 dots as little-endian words; 10 dots round up to 2 in both directions.
    EXPECT_EQ(ReadAll(file).left(7), Hex("1C71010200" "0200"));
}

TEST_F(PrintPagesTest, EmptyListBuildsNothing)
{
    Click("btn_DownLogo");
    Click("btn_EpsonDn");
    EXPECT_FALSE(Form->LogoBuildRunning());
    // Handles waiting messages first, so that a start queued by either click would show up in
    // Starts.
    Pump();
    EXPECT_TRUE(Starts.empty());
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("1.bin"))));
}

TEST_F(PrintPagesTest, AMissingListedFileRefusesTheBuildNamingIt)
{
    const QString missing = Dir.filePath(QStringLiteral("gone.bmp"));
    // The good image stands first, so the build is refused as a whole even though part of the list
    // could be converted, and no 1.bin is left behind.
    AddEntries({Bmp("a.bmp"), missing});
    Click("btn_DownLogo");
    ASSERT_TRUE(WaitForBuild());
    EXPECT_TRUE(Starts.empty());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(missing)) << Errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("1.bin"))));
}

TEST_F(PrintPagesTest, AFileThatIsNoBmpShowsTheReadersErrorAndKeepsTheEarlierFile)
{
    const QString bad = Dir.filePath(QStringLiteral("not-a-bitmap.bmp"));
    ASSERT_TRUE(BmpFixture::Write(bad, QByteArray("this is no bitmap at all")));
    const QString file = Dir.filePath(QStringLiteral("2.bin"));
    // Puts an older result where the build would write. The valid first image makes sure that the
    // failure comes from the second, and the old bytes must still be there afterwards.
    ASSERT_TRUE(BmpFixture::Write(file, QByteArray("earlier")));
    AddEntries({Bmp("a.bmp"), bad});
    Click("btn_EpsonDn");
    ASSERT_TRUE(WaitForBuild());
    EXPECT_TRUE(Starts.empty());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(bad)) << Errors[0].toStdString();
    EXPECT_EQ(ReadAll(file), QByteArray("earlier"));
}

TEST_F(PrintPagesTest, AFileAboveTheSizeLimitShowsTheMessageAndStartsNothing)
{
    // Three images of 4096 x 6824 dots make 1.bin exactly 10485760 bytes
    // long; a fourth of 1 x 1 dot adds 8 bytes.
    const QString big = Dir.filePath(QStringLiteral("big.bmp"));
    ASSERT_TRUE(BmpFixture::Write(big, BmpFixture::Make(4096, 6824, 1, {qRgb(255, 255, 255), qRgb(0, 0, 0)}, {})));
    // One image takes 512 * 6824 = 3493888 bytes. Three of them plus the 4096-byte table are
    // 10485760 = 10240 * 1024, so a file of exactly the limit is still accepted.
    AddEntries({big, big, big});
    Click("btn_DownLogo");
    ASSERT_TRUE(WaitForBuild());
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_TRUE(Messages.isEmpty());
    // Forgets the accepted download, so the checks below see just the second build.
    Starts.clear();
    AddEntries({Bmp("tiny.bmp", 1, 1)});
    Click("btn_DownLogo");
    ASSERT_TRUE(WaitForBuild());
    EXPECT_TRUE(Starts.empty());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(';').toStdString();
    EXPECT_EQ(Messages, QStringList({QStringLiteral("BMP 文件不能超过10240")}));
    // The size is judged after the file has been written: the oversized 1.bin stays on disk, at
    // 10485760 + 8 bytes, while the task is held back. This differs from a read error, which
    // leaves the earlier file in place.
    EXPECT_EQ(QFileInfo(Dir.filePath(QStringLiteral("1.bin"))).size(), 10485768);
}

TEST_F(PrintPagesTest, TheGroupsButtonsAreRefusedDuringABuild)
{
    AddEntries({Bmp("a.bmp"), Bmp("b.bmp"), Bmp("c.bmp")});
    // The selected row and the prepared dialog answer give the delete, print and browse buttons
    // something to do, so a missing refusal would show in the list, in Dialogs or in Starts.
    Select({0});
    NextFile = Dir.filePath(QStringLiteral("more.bmp"));
    Click("btn_DownLogo");
    // Until this thread handles the build's completion the build counts as
    // running, however quick the worker was.
    ASSERT_TRUE(Form->LogoBuildRunning());
    const QStringList before = Entries();
    Click("btn_OpenLogo");
    Click("btn_DeleteLogo");
    Click("btn_PrintLogo");
    Click("btn_EpsonDn");
    Click("btn_DownLogo");
    EXPECT_TRUE(Dialogs.isEmpty());
    EXPECT_EQ(Entries(), before);
    ASSERT_TRUE(WaitForBuild());
    // The single start belongs to the first click. The second download click was neither queued
    // nor run after the build, and the print click left no start of its own.
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctDownloadLogo);
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("2.bin"))));
    // Afterwards the buttons work again.
    Click("btn_DeleteLogo");
    // Row 0 is still selected from the beginning of the test, so this delete takes one of the
    // three entries.
    EXPECT_EQ(List()->count(), 2);
}

TEST_F(PrintPagesTest, ClosingTheWindowDuringABuildStopsItWithoutATask)
{
    // Large enough that the build is still converting when the window closes.
    const QString big = Dir.filePath(QStringLiteral("big.bmp"));
    ASSERT_TRUE(BmpFixture::Write(big, BmpFixture::Make(2000, 4000, 24, {}, [](int x, int) { return x % 3 ? 0u : 0xFFFFFFu; })));
    AddEntries({big, big, big, big});
    Click("btn_EpsonDn");
    ASSERT_TRUE(Form->LogoBuildRunning());
    Form->close();
    // Checked without pumping in between: close() must return with the build already over, since
    // the worker's completion would otherwise arrive at a closed window.
    EXPECT_FALSE(Form->LogoBuildRunning());
    EXPECT_EQ(Closed, 1);
    // Gives a late completion time to arrive. If the stopped build still reported back, it would
    // show up as a start, an error or a message.
    PumpFor(300);
    EXPECT_TRUE(Starts.empty());
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(PrintPagesTest, ABusyEngineRefusesBuildsAndPrinting)
{
    AddEntries({Bmp("a.bmp")});
    Select({0});
    // Without the hook Starts says nothing about these clicks, so the test judges by the running
    // state, the engine's fields and the missing output file.
    Form->StartTaskHook = nullptr;
    MakeBusy();
    Click("btn_DownLogo");
    Click("btn_EpsonDn");
    EXPECT_FALSE(Form->LogoBuildRunning());
    // Set after the download clicks and before the print click, so the marker tests printing
    // alone: the busy check has to come before the numbers are stored.
    Engine->FLogoNumbers = QStringLiteral("untouched");
    Click("btn_PrintLogo");
    EXPECT_EQ(Engine->FLogoNumbers, QStringLiteral("untouched"));
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("1.bin"))));
}

// ---------------------------------------------------------------------------
// Which task each page button starts

struct TPrintStartCase {
    const char* Label;
    // Prepares the inputs before the click. May be null when the page's initial state will do.
    std::function<void(TFrmPara&)> Setup;
    const char* Button;
    int Task;
    int32_t Param1;
    int32_t Param2;
    // The captures expected at the start: 1 for a button that reads the window's inputs anew, 0
    // for one that runs on what was captured last.
    int Captures;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case in
// place of the raw bytes of the struct. It must stay in the same namespace as the struct.
[[maybe_unused]] void PrintTo(const TPrintStartCase& c, std::ostream* os)
{
    *os << c.Label;
}

// Adds the parameter through WithParamInterface, because TestWithParam would bring in the Test
// base a second time next to the one the fixture already has.
class PageStartTest : public PrintPagesTest, public ::testing::WithParamInterface<TPrintStartCase> {};

namespace {

void SetEdit(TFrmPara& f, const char* name, const char* text)
{
    SetText(f, name, QString::fromUtf8(text));
}

}  // namespace

TEST_P(PageStartTest, ButtonStartsItsTask)
{
    const TPrintStartCase& c = GetParam();
    if (c.Setup) c.Setup(*Form);
    Click(c.Button);
    // Has to be an ASSERT: Starts[0] below would read past the end if the button had started
    // nothing.
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, c.Task);
    EXPECT_EQ(Starts[0].Param1, c.Param1);
    EXPECT_EQ(Starts[0].Param2, c.Param2);
    EXPECT_EQ(Starts[0].Captures, c.Captures);
    EXPECT_TRUE(Errors.isEmpty() && Messages.isEmpty());
}

// For ctSetDeviceOption the first parameter names the option (0 USB type, 1 paper type, 2 print
// order) and the second is the chosen entry, so entry 3 of the paper types gives 1, 3. Paper size
// and feed key still start their task with no entry chosen, and so does empty custom data.
// DeviceParams needs a name first, since an empty one leads to a message. Labels become test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PageStartTest,
    ::testing::Values(
        TPrintStartCase{"BlackMarkMode", nullptr, "btn__Set_black_mode", ctSetBlackMarkMode, 0, 0, 0},
        TPrintStartCase{"CancelBlackMark", nullptr, "btn__Cance_black_mark", ctCancelBlackMark, 0, 0, 0},
        TPrintStartCase{"SearchDistance", nullptr, "btn_But_Black_look_dis_set", ctSetBlackMarkSearchDistance, 0, 0, 1},
        TPrintStartCase{"MarkWidth", nullptr, "btn__Black_width_set", ctSetBlackMarkWidth, 0, 0, 1},
        TPrintStartCase{"FeedToCut", nullptr, "btn_1", ctSetPrintStartPosition, 0, 0, 1},
        TPrintStartCase{"FindMark", nullptr, "btn_3", ctFindBlackMark, 0, 0, 0},
        TPrintStartCase{"FindMarkAndCut", nullptr, "btn_4", ctFindBlackMarkAndCut, 0, 0, 0},
        TPrintStartCase{"TestTicket", nullptr, "btn_5", ctPrintTestPage, 0, 0, 0},
        TPrintStartCase{"DeviceParams", [](TFrmPara& f) { SetEdit(f, "edt_DeviceName", "P1"); }, "btn_SetDevicePara",
                   ctSetDeviceParams, 0, 0, 0},
        TPrintStartCase{"UsbDeviceType", [](TFrmPara& f) { Choose(f, "cbb_UsbDeviceTpe", 1); }, "btn_SetUsbDeviceType",
                   ctSetDeviceOption, 0, 1, 0},
        TPrintStartCase{"PaperType", [](TFrmPara& f) { Choose(f, "cbb_PaperType", 3); }, "btn_SetPaperType",
                   ctSetDeviceOption, 1, 3, 0},
        TPrintStartCase{"PrintOrder", [](TFrmPara& f) { Choose(f, "cbb_PrinterOrder", 0); }, "btn_SetPrinterOrder",
                   ctSetDeviceOption, 2, 0, 0},
        TPrintStartCase{"RetractTime", nullptr, "btn_SetRptTime", ctSetReceiptRecycleTime, 0, 0, 1},
        TPrintStartCase{"BluetoothHidingOn", [](TFrmPara& f) { Choose(f, "Cbx_Bluetooth", 0); }, "btn_bluetooth",
                   ctBluetoothHideOn, 0, 0, 0},
        TPrintStartCase{"BluetoothHidingOff", [](TFrmPara& f) { Choose(f, "Cbx_Bluetooth", 1); }, "btn_bluetooth",
                   ctBluetoothHideOff, 0, 0, 0},
        TPrintStartCase{"PaperSizeNoEntry", [](TFrmPara& f) { Choose(f, "cbb_PaperSize", -1); }, "btn_SetPaperSize",
                   ctSetPaperSize, 0, 0, 1},
        TPrintStartCase{"Density", [](TFrmPara& f) { Choose(f, "cbb_LcdDark", 2); }, "btn_SetLcdDark",
                   ctSendStreamCommand, 0, 0, 1},
        TPrintStartCase{"FeedKeyOn", [](TFrmPara& f) { Choose(f, "cbb_1", 1); }, "btn_SetFeedKey", ctEnableFeedKey, 0, 0,
                   0},
        TPrintStartCase{"FeedKeyOff", [](TFrmPara& f) { Choose(f, "cbb_1", 0); }, "btn_SetFeedKey", ctDisableFeedKey, 0,
                   0, 0},
        TPrintStartCase{"FeedKeyNoEntry", [](TFrmPara& f) { Choose(f, "cbb_1", -1); }, "btn_SetFeedKey",
                   ctDisableFeedKey, 0, 0, 0},
        TPrintStartCase{"EmptyCustomData", nullptr, "btn_SendData", ctSendStreamCommand, 0, 0, 0},
        TPrintStartCase{"Protocol", nullptr, "btn_SetProtocol", ctSendStreamCommand, 0, 0, 1},
        TPrintStartCase{"PaperJam", nullptr, "btn_6", ctSendStreamCommand, 0, 0, 1},
        TPrintStartCase{"PrintSpeed", nullptr, "btn_SetPrintSpeed", ctSendStreamCommand, 0, 0, 1},
        TPrintStartCase{"SetClock", nullptr, "btn_SetTime", ctSendStreamCommand, 0, 0, 1},
        TPrintStartCase{"GetClock", nullptr, "btn_GetTime", ctGetClock, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.Label); });

// Buttons that have nothing to send stop without a word and change nothing.
struct TPrintStopCase {
    const char* Label;
    std::function<void(TFrmPara&)> Setup;
    const char* Button;
};

[[maybe_unused]] void PrintTo(const TPrintStopCase& c, std::ostream* os)
{
    *os << c.Label;
}

class PageSilentStopTest : public PrintPagesTest, public ::testing::WithParamInterface<TPrintStopCase> {};

TEST_P(PageSilentStopTest, ButtonStartsNothing)
{
    const TPrintStopCase& c = GetParam();
    if (c.Setup) c.Setup(*Form);
    // A marker for the stream, because a button such as the density one would fill it before
    // starting its task.
    Engine->FDataStream = QByteArray("untouched");
    Click(c.Button);
    EXPECT_TRUE(Starts.empty());
    // The missing entry is noticed before the inputs are captured, so the stop leaves the last
    // capture as it was.
    EXPECT_EQ(Captures, 0);
    EXPECT_TRUE(Errors.isEmpty() && Messages.isEmpty());
    EXPECT_EQ(Engine->FDataStream, QByteArray("untouched"));
}

// Entry -1 means that nothing is chosen in the combo box. Paper size and feed key are absent here
// because they go on without an entry.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PageSilentStopTest,
    ::testing::Values(
        TPrintStopCase{"UsbDeviceTypeNoEntry", [](TFrmPara& f) { Choose(f, "cbb_UsbDeviceTpe", -1); },
                  "btn_SetUsbDeviceType"},
        TPrintStopCase{"PaperTypeNoEntry", [](TFrmPara& f) { Choose(f, "cbb_PaperType", -1); }, "btn_SetPaperType"},
        TPrintStopCase{"PrintOrderNoEntry", [](TFrmPara& f) { Choose(f, "cbb_PrinterOrder", -1); },
                  "btn_SetPrinterOrder"},
        TPrintStopCase{"BluetoothNoEntry", [](TFrmPara& f) { Choose(f, "Cbx_Bluetooth", -1); }, "btn_bluetooth"},
        TPrintStopCase{"DensityNoEntry", [](TFrmPara& f) { Choose(f, "cbb_LcdDark", -1); }, "btn_SetLcdDark"}),
    [](const auto& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------
// Product page messages

TEST_F(PrintPagesTest, AnEmptyDeviceNameShowsItsMessageAndSendsNothing)
{
    SetEdit(*Form, "edt_DeviceName", "");
    // The serial number is filled in, so the empty name alone must be what stops the button.
    SetEdit(*Form, "edt_DeviceSerialNo", "123");
    Click("btn_SetDevicePara");
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Messages, QStringList({uDef::Get(uDef::sMsg1)}));
}

TEST_F(PrintPagesTest, HexCustomDataWithABlankShowsWhereAndSendsNothing)
{
    Find<QCheckBox>("chk_HexFlag")->setChecked(true);
    Find<QPlainTextEdit>("mmo_SendData")->setPlainText(QStringLiteral("1B40\n1B 40"));
    Engine->FDataStream = QByteArray("untouched");
    Click("btn_SendData");
    EXPECT_TRUE(Starts.empty());
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], QStringLiteral("第 2 行第 3 列：空格 不是十六进制数字（0-9、A-F）。"));
    EXPECT_EQ(Engine->FDataStream, QByteArray("untouched"));
}

TEST_F(PrintPagesTest, CustomDataLongerThanOnePacketShowsAMessageAndSendsNothing)
{
    Find<QCheckBox>("chk_HexFlag")->setChecked(false);
    // In text mode each A is one byte, so 1017 letters are one byte over the limit that the
    // message names.
    Find<QPlainTextEdit>("mmo_SendData")->setPlainText(QString(1017, QLatin1Char('A')));
    Click("btn_SendData");
    EXPECT_TRUE(Starts.empty());
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains(QStringLiteral("1016")));
    // 1016 bytes still go.
    Messages.clear();
    Find<QPlainTextEdit>("mmo_SendData")->setPlainText(QString(1016, QLatin1Char('A')));
    Click("btn_SendData");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Engine->FDataStream, QByteArray(1016, 'A'));
}

TEST_F(PrintPagesTest, ClearEmptiesTheMemo)
{
    Find<QPlainTextEdit>("mmo_SendData")->setPlainText(QStringLiteral("1B40"));
    Click("btn_Clear");
    EXPECT_TRUE(Find<QPlainTextEdit>("mmo_SendData")->toPlainText().isEmpty());
    EXPECT_TRUE(Starts.empty());
}

TEST_F(PrintPagesTest, HiddenStepButtonsStepTheSerialNumber)
{
    // Stepping treats the text as a number, so the leading zeros are lost: "0099" becomes "100",
    // and two steps down give "98". An empty field stays empty and does not turn into 1.
    SetEdit(*Form, "edt_DeviceSerialNo", "0099");
    Click("btn_Plus");
    EXPECT_EQ(Find<QLineEdit>("edt_DeviceSerialNo")->text(), QStringLiteral("100"));
    Click("btn_minus");
    Click("btn_minus");
    EXPECT_EQ(Find<QLineEdit>("edt_DeviceSerialNo")->text(), QStringLiteral("98"));
    SetEdit(*Form, "edt_DeviceSerialNo", "");
    Click("btn_Plus");
    EXPECT_TRUE(Find<QLineEdit>("edt_DeviceSerialNo")->text().isEmpty());
    EXPECT_TRUE(Starts.empty());
}

TEST_F(PrintPagesTest, ABusyEngineLeavesTheParameterBlockAndTheStreamAlone)
{
    Form->StartTaskHook = nullptr;
    MakeBusy();
    // Taken before the clicks, as the state that every button in the loop must leave alone.
    const QByteArray block = Form->ParamBlock();
    Engine->FDataStream = QByteArray("untouched");
    // Mixes buttons that capture the inputs when idle, such as the search distance, with ones that
    // do not, such as the test ticket. The busy check has to come before both the capture and the
    // filling of the stream.
    for (const char* button : {"btn_But_Black_look_dis_set", "btn_5", "btn_SetRptTime", "btn_SetProtocol",
                               "btn_SetTime", "btn_SendData"})
        Click(button);
    EXPECT_EQ(Form->ParamBlock(), block);
    EXPECT_EQ(Engine->FDataStream, QByteArray("untouched"));
    EXPECT_EQ(Captures, 0);
}

// ---------------------------------------------------------------------------
// Key filters

struct TPrintKeyCase {
    const char* Edit;
};

[[maybe_unused]] void PrintTo(const TPrintKeyCase& c, std::ostream* os)
{
    *os << c.Edit;
}

class NumberEditTest : public PrintPagesTest, public ::testing::WithParamInterface<TPrintKeyCase> {};

TEST_P(NumberEditTest, OnlyDigitsAndBackspaceAreTyped)
{
    auto* edit = Find<QLineEdit>(GetParam().Edit);
    ASSERT_NE(edit, nullptr);
    // Wide enough for the whole input, so that a shorter limit on the field cannot hide a digit or
    // be mistaken for the filter.
    edit->setMaxLength(32);
    edit->clear();
    edit->setFocus();
    // The letter, the minus, the point and the blank are dropped one by one, and the digits around
    // them still arrive in order.
    QTest::keyClicks(edit, QStringLiteral("1a2-3. 4"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
}

// The object name of the edit serves both to find the widget and to name the test.
INSTANTIATE_TEST_SUITE_P(Edits, NumberEditTest,
                         ::testing::Values(TPrintKeyCase{"edt__Black_look_distance"}, TPrintKeyCase{"edt__Black_width"},
                                           TPrintKeyCase{"edt_cutter_optocoupler"}, TPrintKeyCase{"edt_2"},
                                           TPrintKeyCase{"edt_DeviceSerialNo"}),
                         [](const auto& info) { return std::string(info.param.Edit); });
