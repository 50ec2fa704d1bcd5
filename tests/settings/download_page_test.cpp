// The download page: what the firmware, font and read-back buttons hand to
// the engine, the dialogs, the busy engine and the port-conflict check; then
// whole transfers against the printer simulator with the window's status bar
// following them, and the firmware button on a real main window whose
// parallel port a real CUPS queue holds.
#include "SettingsFixture.h"

#include "../app/CupsTestSupport.h"
#include "../app/MainTestSupport.h"

#include "SimSettingsFixture.h"
#include "UntMain.h"

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <climits>

namespace {

// The i >> 8 term makes neighbouring 256-byte blocks differ. Without it i * 29 would repeat every
// 256 bytes, and a block sent twice or out of order would go unnoticed. With seed 9, byte 0 is 639
// & 0xFF = 127, while byte 256 is 127 + 7 = 134. A size of 0 gives an empty array.
QByteArray Pattern(int size, int seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) out[i] = char((i * 29 + seed * 71 + (i >> 8) * 7) & 0xFF);
    return out;
}

// A firmware image of size bytes whose bytes from 0x3000 on are tag.
QByteArray Image(int size, const QByteArray& tag)
{
    // Only the bytes of tag are replaced and the pattern goes on behind them. "OTHER" is therefore
    // followed by the non-zero pattern bytes 182, 211 and 240, not by a terminating zero. An image
    // of 0x3000 bytes or fewer carries no tag at all, because the size bound stops the loop at
    // once.
    QByteArray image = Pattern(size, 3);
    for (int i = 0; i < tag.size() && 0x3000 + i < size; ++i) image[0x3000 + i] = tag[i];
    return image;
}

// An existing file is replaced whole. The tag test depends on this when it writes 100 bytes over
// the 12288 bytes of the case before. A short write counts as failure.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that could not be opened apart from an empty one when a comparison
    // fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One request for the open dialog, as the window passed it to the replaced OpenDialog1.
struct TDialogCall {
    QString Title;
    int Filter;
};

}  // namespace

// Runs the page's handlers with the outer effects replaced: dialogs answer from fields, the port
// check is scripted and starts are recorded instead of run. A test fills the edits, clicks, and
// then compares Starts, the boxes shown and the engine's inputs.
class DownloadPageTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        // The first show loads the settings into the controls, so it has to come before a test
        // types into the edits.
        Form->show();
        RecordStarts();
        // No text in the wait box yields -1, since negative waits become 0. A value still at -1
        // therefore proves that the handler never reached the wait. "UNSET" does the same for the
        // model, where an empty string is a real result.
        uDef::WaitTimeMs = -1;
        uDef::SetFirmwareModel(QStringLiteral("UNSET"));
        // The answer is read when the dialog is asked for, so a test can change OpenAnswer between
        // clicks. An empty answer means the user cancelled.
        Form->OpenDialog1 = [this](const QString& title, int filter) {
            OpenCalls.push_back({title, filter});
            return OpenAnswer;
        };
        Form->SaveDialog1 = [this] {
            ++SaveCalls;
            return SaveAnswer;
        };
        Form->CheckPortConflict = [this] {
            // Counted before the throw, so a check that fails is included in ConflictChecks.
            ++ConflictChecks;
            if (ConflictFailure) throw EOSError(5, *ConflictFailure);
            return ConflictHit;
        };
        // The engine starts with leftovers of an earlier job. With two entries in each list, a
        // handler that appended instead of replacing would show up as three entries where the font
        // test expects one.
        Engine->FDataStream = QByteArrayLiteral("old image");
        Engine->FFileName = QStringLiteral("old.hex");
        Engine->FFileList = {QStringLiteral("a"), QStringLiteral("b")};
        Engine->FKindList = {QStringLiteral("LOGO"), QStringLiteral("LOGO")};
        Engine->FCommandList = {QStringLiteral("$34"), QStringLiteral("$34")};
        Engine->FAddressList = {QStringLiteral("$1"), QStringLiteral("$2")};
        Form->SetPanel1Text(QStringLiteral("old label"));
    }
    void TearDown() override
    {
        SettingsWindowTest::TearDown();
        // The wait and the model live in uDef, not in the fixture, so they would otherwise carry
        // over into the next test.
        uDef::WaitTimeMs = 5000;
        uDef::SetFirmwareModel(QString());
    }

    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    QString File(const char* name, const QByteArray& bytes)
    {
        const QString path = Dir.filePath(QString::fromLatin1(name));
        // A fatal ASSERT cannot be used here because it returns without a value. A failed write is
        // reported and the test goes on with the path.
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }
    // The engine's inputs that a handler must leave alone when it stops.
    struct TInputs {
        QByteArray Stream;
        QString FileName;
        QStringList Files, Kinds, Commands, Addresses;
        int Wait;
        QString Model;
        QString Panel1;
        // Compares all members, so a member added here joins the before and after checks of the
        // whole class. It must be added to Inputs() as well.
        bool operator==(const TInputs&) const = default;
    };
    TInputs Inputs() const
    {
        // The values are matched to the members by position. Several neighbours share a type, so a
        // swapped pair would compile and be noticed only where a test changes one of them.
        return {Engine->FDataStream,  Engine->FFileName,   Engine->FFileList,     Engine->FKindList,
                Engine->FCommandList, Engine->FAddressList, uDef::WaitTimeMs.load(), uDef::FirmwareModel(),
                Form->Panel1Text()};
    }

    std::vector<TDialogCall> OpenCalls;
    // Empty stands for a cancelled dialog, and so does an empty SaveAnswer.
    QString OpenAnswer;
    int SaveCalls = 0;
    QString SaveAnswer;
    int ConflictChecks = 0;
    bool ConflictHit = false;
    // While this is set the port check throws, whatever ConflictHit says. A test must reset it to
    // get an answer again.
    std::optional<QString> ConflictFailure;
};

// ---------------------------------------------------------------------------
// Browse buttons and the dialogs

TEST_F(DownloadPageTest, BrowseButtonsSetTheTitleAndPutTheChosenPathIntoTheirEdits)
{
    OpenAnswer = QStringLiteral("/data/fw/app.bin");
    Click("btn_OpenPrg");
    OpenAnswer = QStringLiteral("/data/fonts/gb2312.bin");
    Click("btn_OpenFont");
    // Fatal, because the lines below index into the vector.
    ASSERT_EQ(OpenCalls.size(), 2u);
    EXPECT_EQ(OpenCalls[0].Title, QStringLiteral("选择程序文件"));
    EXPECT_EQ(OpenCalls[0].Filter, 1);
    EXPECT_EQ(OpenCalls[1].Title, QStringLiteral("选择字库文件"));
    EXPECT_EQ(OpenCalls[1].Filter, 1);
    EXPECT_EQ(Edit("edt_Prgfile")->text(), QStringLiteral("/data/fw/app.bin"));
    EXPECT_EQ(Edit("edt_FontFile")->text(), QStringLiteral("/data/fonts/gb2312.bin"));

    // Cancelled: the edits keep their text.
    OpenAnswer.clear();
    Click("btn_OpenPrg");
    Click("btn_OpenFont");
    EXPECT_EQ(Edit("edt_Prgfile")->text(), QStringLiteral("/data/fw/app.bin"));
    EXPECT_EQ(Edit("edt_FontFile")->text(), QStringLiteral("/data/fonts/gb2312.bin"));

    // The shared dialog keeps the last title for a caller without its own.
    Form->ExecuteOpenDialog1(2);
    EXPECT_EQ(OpenCalls.back().Title, QStringLiteral("选择字库文件"));
    EXPECT_EQ(OpenCalls.back().Filter, 2);
    EXPECT_TRUE(Starts.empty());
}

TEST_F(DownloadPageTest, DialogTitlesFollowTheLanguage)
{
    {
        // The lock is released before the click. The mutex is not recursive, so a handler taking
        // it on this same thread would hang. The changed text must appear although the window
        // already exists, which shows that the title is looked up at the click.
        std::lock_guard<std::mutex> lock(uDef::TableLock());
        uDef::sOpenPrgFile = QStringLiteral("Open Program File");
    }
    Click("btn_OpenPrg");
    ASSERT_EQ(OpenCalls.size(), 1u);
    EXPECT_EQ(OpenCalls[0].Title, QStringLiteral("Open Program File"));
}

TEST_F(DownloadPageTest, TheWindowHasDesktopDialogsWithTheFilters)
{
    // A new window is needed because SetUp has replaced both dialogs of Form.
    TFrmPara fresh;
    EXPECT_TRUE(bool(fresh.OpenDialog1));
    EXPECT_TRUE(bool(fresh.SaveDialog1));
    EXPECT_TRUE(fresh.OpenDialog1Title().isEmpty());  // the platform's title until a browse button runs
    const QStringList open = TFrmPara::OpenDialog1Filters();
    ASSERT_EQ(open.size(), 2);
    EXPECT_TRUE(open[0].startsWith(QStringLiteral("Binary File(*.HEX,*.BIN) (")));
    EXPECT_TRUE(open[0].contains(QStringLiteral("*.hex")) && open[0].contains(QStringLiteral("*.bin")));
    EXPECT_TRUE(open[1].startsWith(QStringLiteral("BMP FILE(*.BMP) (")));
    EXPECT_TRUE(open[1].contains(QStringLiteral("*bmp")));
    EXPECT_TRUE(TFrmPara::SaveDialog1Filter().startsWith(QStringLiteral("HEX File(*.HEX) (")));
    EXPECT_TRUE(TFrmPara::SaveDialog1Filter().contains(QStringLiteral("*.hex")));
}

// ---------------------------------------------------------------------------
// Firmware update (task 4)

TEST_F(DownloadPageTest, FirmwareUpdateHandsImageTagWaitAndLabelToTask4)
{
    // QByteArrayLiteral keeps the two zeros at the end, whereas a plain string would stop at the
    // first one. They end the tag after six characters, so the model becomes TP-80A and not TP-80A
    // plus two pattern bytes.
    const QByteArray image = Image(65536, QByteArrayLiteral("tp-80a\0\0"));
    Edit("edt_Prgfile")->setText(File("fw.bin", image));
    Edit("edt_WaitTime")->setText(QStringLiteral("7"));
    Click("btn_UpdatePrg");

    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctUpdateFirmware);
    EXPECT_EQ(Starts[0].Param1, 0);
    EXPECT_EQ(Starts[0].Param2, 0);
    EXPECT_EQ(Starts[0].Captures, 0);  // the link of the last capture stays in force
    EXPECT_EQ(ConflictChecks, 1);
    EXPECT_EQ(Engine->FDataStream, image);
    EXPECT_EQ(uDef::FirmwareModel(), QStringLiteral("TP-80A"));
    EXPECT_EQ(uDef::WaitTimeMs.load(), 7000);
    // The label shows the file name without its folder, and the length in bytes.
    EXPECT_EQ(Form->Panel1Text(), QStringLiteral("更新程序:fw.bin Size:65536"));
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(DownloadPageTest, FirmwareModelTagOfTheImage)
{
    struct Case {
        int Size;
        QByteArray Tag;
        const char* Expected;
    };
    // The tag is the eight bytes from 0x3000, cut at the first zero, with ASCII letters raised:
    // "mdl-7z9qXYZ" gives "mdl-7z9q" and then MDL-7Z9Q. 12296 bytes is the smallest image that
    // holds all eight. The literal with \xE9 is split because the hex escape would otherwise take
    // the following b as another digit.
    const Case cases[] = {
        {12288, QByteArrayLiteral("abcdefgh"), ""},          // no byte behind 0x2FFF
        {100, QByteArrayLiteral(""), ""},
        {0, QByteArrayLiteral(""), ""},                      // an empty file
        {12296, QByteArrayLiteral("ab12\0\0\0\0"), "AB12"},
        {20000, QByteArrayLiteral("abcdefgh"), "ABCDEFGH"},  // no zero: all eight
        {20000, QByteArrayLiteral("mdl-7z9qXYZ"), "MDL-7Z9Q"},  // bytes behind the eight do not count
        {20000, QByteArrayLiteral("\0abcdefg"), ""},
        {20000, QByteArrayLiteral("a\xE9" "b\0\0\0\0\0"), "A\xE9" "B"},  // only ASCII letters change
    };
    const QString path = Dir.filePath(QStringLiteral("image.bin"));
    Edit("edt_Prgfile")->setText(path);
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(path, Image(c.Size, c.Tag)));
        // Reset for each case, so that an expected empty model is known to have been written by
        // this click and not left by the one before.
        uDef::SetFirmwareModel(QStringLiteral("UNSET"));
        Starts.clear();
        Click("btn_UpdatePrg");
        ASSERT_EQ(Starts.size(), 1u) << c.Size;
        EXPECT_EQ(uDef::FirmwareModel(), QString::fromLatin1(c.Expected)) << c.Size << " " << c.Tag.toStdString();
        EXPECT_EQ(Engine->FDataStream.size(), c.Size);
        // The static helper is checked on the same bytes, so the button and a direct caller cannot
        // drift apart.
        EXPECT_EQ(TFrmPara::FirmwareModelTag(Image(c.Size, c.Tag)), QString::fromLatin1(c.Expected));
    }
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(DownloadPageTest, WaitTimeInSecondsBecomesMilliseconds)
{
    // Text that is not a plain number falls back to 5 seconds, and numbers are held between 0 and
    // 300 seconds. 99999999 seconds would be 99999999000 ms, far beyond 32 bits, so the limit has
    // to hold for values whose product overflows as well.
    const std::pair<const char*, int> cases[] = {
        {"", 5000}, {"0", 0},   {"12", 12000}, {"abc", 5000}, {"5s", 5000},
        {"-3", 0},  // a negative wait counts as none
        {"300", 300000}, {"301", 300000}, {"99999999", 300000},  // at most 5 minutes
    };
    Edit("edt_Prgfile")->setText(File("fw.bin", Pattern(300, 1)));
    for (const auto& [text, ms] : cases) {
        uDef::WaitTimeMs = -1;
        Edit("edt_WaitTime")->setText(QString::fromLatin1(text));
        Click("btn_UpdatePrg");
        EXPECT_EQ(uDef::WaitTimeMs.load(), ms) << text;
    }
    // An unusable wait never blocks the update: one start per case.
    EXPECT_EQ(Starts.size(), std::size(cases));
}

TEST_F(DownloadPageTest, MissingFirmwareFileShowsTheMessageAndStartsNothing)
{
    Edit("edt_WaitTime")->setText(QStringLiteral("9"));
    // An empty path, a name that does not exist, and a folder, which exists but is no file.
    for (const QString& path : {QString(), Dir.filePath(QStringLiteral("absent.bin")), Dir.path()}) {
        Messages.clear();
        uDef::WaitTimeMs = -1;
        Edit("edt_Prgfile")->setText(path);
        // Taken after the wait was reset to -1, so the change to 9000 is the single difference
        // allowed below.
        const TInputs before = Inputs();
        Click("btn_UpdatePrg");
        EXPECT_EQ(Messages, QStringList{QStringLiteral("文件不存在")}) << path.toStdString();
        // Only the wait was set by then.
        TInputs expected = before;
        expected.Wait = 9000;
        EXPECT_EQ(Inputs(), expected) << path.toStdString();
    }
    EXPECT_TRUE(Starts.empty());
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(DownloadPageTest, FirmwareEndingInsideItsTagIsAReadErrorAndChangesNoImage)
{
    // 12293 bytes reach past 0x2FFF but hold only five of the eight tag bytes. An image ending at
    // or before 0x2FFF is accepted with an empty model, while one ending inside the tag is
    // refused.
    Edit("edt_Prgfile")->setText(File("short.bin", Pattern(12288 + 5, 2)));
    const TInputs before = Inputs();
    Click("btn_UpdatePrg");
    EXPECT_TRUE(Starts.empty());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors[0], uDef::sModelTagError);
    TInputs expected = before;
    expected.Wait = 5000;  // the wait is set first
    // The old image, the model and the label are all still in place, so the tag is read before the
    // engine is given anything.
    EXPECT_EQ(Inputs(), expected);
}

TEST_F(DownloadPageTest, UnreadableFirmwareFileIsReportedAndStartsNothing)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const QString path = File("locked.bin", Pattern(300, 1));
    // The file exists but cannot be opened for reading. It passes the existence check and ends in
    // the error box, not in the "文件不存在" message.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    Edit("edt_Prgfile")->setText(path);
    Click("btn_UpdatePrg");
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_EQ(Engine->FDataStream, QByteArrayLiteral("old image"));
}

TEST_F(DownloadPageTest, PortConflictStopsTheFirmwareUpdateBeforeAnythingChanges)
{
    Edit("edt_Prgfile")->setText(File("fw.bin", Image(20000, "SIM-0001")));
    Edit("edt_WaitTime")->setText(QStringLiteral("2"));
    const TInputs before = Inputs();
    ConflictHit = true;
    Click("btn_UpdatePrg");
    EXPECT_EQ(ConflictChecks, 1);
    EXPECT_TRUE(Starts.empty());
    // The wait is part of the comparison and is still -1, although the box says 2. The port check
    // therefore runs before the wait is set, unlike the file check, which comes after it.
    EXPECT_EQ(Inputs(), before);

    // A spooler failure: the error box, nothing else.
    ConflictFailure = QStringLiteral("System Error.  Code: 5.\nAccess denied");
    Click("btn_UpdatePrg");
    EXPECT_EQ(Errors, QStringList{*ConflictFailure});
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Inputs(), before);

    // No conflict: the update goes ahead.
    ConflictFailure.reset();
    ConflictHit = false;
    Click("btn_UpdatePrg");
    EXPECT_EQ(Starts.size(), 1u);
    // One check for each of the three clicks, including the one that threw.
    EXPECT_EQ(ConflictChecks, 3);
}

// ---------------------------------------------------------------------------
// Raw firmware update (task 25)

TEST_F(DownloadPageTest, RawFirmwareButtonStartsTask25WithoutTagOrPortCheck)
{
    const QByteArray image = Image(20000, "SIM-0001");
    Edit("edt_Prgfile")->setText(File("raw.hex", image));
    Edit("edt_WaitTime")->setText(QString());
    ConflictHit = true;  // not asked
    // The handler is called directly, as the button itself is hidden once the settings are loaded.
    Form->bt_firmwareClick();
    ASSERT_EQ(Starts.size(), 1u);
    // Block is compared with itself and so left unchecked, because this task takes its data from
    // FDataStream. The last 0 says that no link capture came before the start.
    EXPECT_EQ(Starts[0], (TTaskStart{ctUpdateFirmwareRaw, 0, 0, Starts[0].Block, 0}));
    EXPECT_EQ(ConflictChecks, 0);
    EXPECT_EQ(Engine->FDataStream, image);
    // The image does carry SIM-0001, yet the model is emptied rather than left at UNSET, so a
    // model from an earlier update cannot stay in force.
    EXPECT_EQ(uDef::FirmwareModel(), QString());
    EXPECT_EQ(uDef::WaitTimeMs.load(), 5000);
    EXPECT_EQ(Form->Panel1Text(), QStringLiteral("更新程序:raw.hex Size:20000"));

    // Missing file: the message, no task; a file of any length is taken.
    Edit("edt_Prgfile")->setText(Dir.filePath(QStringLiteral("gone.bin")));
    Form->bt_firmwareClick();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("文件不存在")});
    // 12290 bytes end two bytes into the tag. The normal update button would report a read error
    // for this length.
    Edit("edt_Prgfile")->setText(File("odd.bin", Pattern(12290, 4)));
    Form->bt_firmwareClick();
    EXPECT_EQ(Starts.size(), 2u);
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(DownloadPageTest, TheRawFirmwareButtonIsHiddenOnceTheSettingsAreLoaded)
{
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false for a
    // button that merely sits on a page not currently shown.
    EXPECT_TRUE(Find<QWidget>("bt_firmware")->isHidden());
    EXPECT_FALSE(Find<QWidget>("btn_UpdatePrg")->isHidden());
}

// ---------------------------------------------------------------------------
// Font download (task 3)

TEST_F(DownloadPageTest, FontDownloadFillsOneEntryOfEachListAndStartsTask3)
{
    // The typed address is rewritten as "$" plus lower-case hex digits without leading zeros.
    // Outer blanks and a 0x prefix are dropped, and full-width digits count as ASCII ones.
    // "0X00000001D0000" has 13 digits but is accepted, as its value 1D0000 fits in 32 bits.
    const std::pair<const char*, const char*> cases[] = {
        {"1D0000", "$1d0000"}, {"", "$0"},          {"0x10", "$10"},      {"ffffffff", "$ffffffff"},
        {"00A0", "$a0"},       {" 1D0000 ", "$1d0000"}, {"１０00", "$1000"}, {"0X00000001D0000", "$1d0000"},
    };
    const QString path = File("font.bin", Pattern(600, 5));
    Edit("edt_FontFile")->setText(path);
    int n = 0;
    for (const auto& [text, entry] : cases) {
        ++n;
        Edit("edt_FontAddress")->setText(QString::fromUtf8(text));
        Click("btn_UpdateFont");
        ASSERT_EQ(Starts.size(), size_t(n)) << text;
        // The capture count equals n because each click captures the link once, before its start.
        // Starts is not cleared in this loop.
        EXPECT_EQ(Starts.back(), (TTaskStart{ctDownloadFont, 0, 0, Starts.back().Block, n})) << text;
        EXPECT_EQ(Engine->FFileList, QStringList{path});
        EXPECT_EQ(Engine->FKindList, QStringList{QStringLiteral("FONT")});
        EXPECT_EQ(Engine->FCommandList, QStringList{QStringLiteral("$35")});
        EXPECT_EQ(Engine->FAddressList, QStringList{QString::fromLatin1(entry)}) << text;
    }
    EXPECT_EQ(Form->Panel1Text(), QStringLiteral("old label"));  // the engine writes the font label
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty());
}

// An address written the way other tools write it would put the font at
// printer address 0: the page names it and starts nothing.
TEST_F(DownloadPageTest, FontAddressThatIsNotHexadecimalShowsItsMessageAndStartsNothing)
{
    Edit("edt_FontFile")->setText(File("font.bin", Pattern(600, 5)));
    const TInputs before = Inputs();
    // Full-width digits are accepted but the full-width letter in "1１Ｄ" is not. "100000000" is
    // 2^32, one more than the largest address, and "0x" has no digits behind its prefix, so it
    // does not count as the empty box that means 0.
    const char* texts[] = {"1D0000h", "1D 0000", "xyz", "$1D0000", "-1D", "1１Ｄ", "100000000", "0x"};
    for (const char* text : texts) {
        Messages.clear();
        Edit("edt_FontAddress")->setText(QString::fromUtf8(text));
        Click("btn_UpdateFont");
        EXPECT_EQ(Messages, QStringList{uDef::Format(uDef::sFontAddressError, {QString::fromUtf8(text)})}) << text;
    }
    EXPECT_TRUE(Starts.empty());
    // The address is checked before the link is captured, so a typing error leaves the link
    // settings alone.
    EXPECT_EQ(Captures, 0);
    EXPECT_EQ(Inputs(), before);
    EXPECT_TRUE(Errors.isEmpty());
    // The loop builds its expectation from the same uDef text as the window, so the wording itself
    // is pinned here.
    EXPECT_EQ(uDef::Format(uDef::sFontAddressError, {QStringLiteral("1D0000h")}),
              QStringLiteral("字库起始地址“1D0000h”不是十六进制数，未开始下载"));
}

TEST_F(DownloadPageTest, MissingFontFileDoesNothing)
{
    // A missing font file is passed over silently, where a missing firmware file brings up a
    // message. One snapshot is enough for all three paths because nothing may change.
    const TInputs before = Inputs();
    for (const QString& path : {QString(), Dir.filePath(QStringLiteral("none.bin")), Dir.path()}) {
        Edit("edt_FontFile")->setText(path);
        Click("btn_UpdateFont");
    }
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Captures, 0);
    EXPECT_EQ(Inputs(), before);
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(DownloadPageTest, FontDownloadWithAFailedCaptureChangesNoList)
{
    Edit("edt_FontFile")->setText(File("font.bin", Pattern(10, 5)));
    // The file is valid, so the handler gets as far as the capture. The lists must be filled after
    // it, or a failed capture would leave the engine with half a job.
    CaptureFailure = QStringLiteral("'abc' is not a valid integer value");
    const TInputs before = Inputs();
    Click("btn_UpdateFont");
    EXPECT_EQ(Errors, QStringList{*CaptureFailure});
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Inputs(), before);
}

// ---------------------------------------------------------------------------
// Memory read-back (task 16)

TEST_F(DownloadPageTest, ReadBackReadsTheStartAsHexAndTheLengthAsDecimal)
{
    SaveAnswer = Dir.filePath(QStringLiteral("dump"));  // no extension is added
    // The same text goes into both boxes on purpose: as a start address it is 0x100 = 256, as a
    // length it is 100. Mixing up the two bases would fail at once.
    Edit("edt_StartAddress")->setText(QStringLiteral("100"));
    Edit("edt_ReadLength")->setText(QStringLiteral("100"));
    Click("btn_ReadFont");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0], (TTaskStart{ctReadMemoryToFile, 0x100, 100, Starts[0].Block, 1}));
    EXPECT_EQ(SaveCalls, 1);
    EXPECT_EQ(Engine->FFileName, SaveAnswer);
    EXPECT_EQ(Form->Panel1Text(), QStringLiteral("更新字库:") + SaveAnswer);

    // The start covers the whole unsigned 32-bit range but travels in a signed argument, so
    // FFFFFFFF arrives as -1 with the same bits. The length is signed decimal, so "-1" is a number
    // too and is passed on.
    const std::tuple<const char*, const char*, int32_t, int32_t> cases[] = {
        {"1CF000", "4096", 0x1CF000, 4096}, {"0", "0", 0, 0}, {"FFFFFFFF", "-1", -1, -1}, {"a0", " 7", 0xA0, 7},
        // A leading 0x reads as hexadecimal; digits from an input method
        // count as their ASCII digits.
        {"0x1CF000", "４０９６", 0x1CF000, 4096}, {"１００", "１００", 0x100, 100},
    };
    for (const auto& [start, length, p1, p2] : cases) {
        Edit("edt_StartAddress")->setText(QString::fromUtf8(start));
        Edit("edt_ReadLength")->setText(QString::fromUtf8(length));
        Click("btn_ReadFont");
        EXPECT_EQ(Starts.back().Param1, p1) << start;
        EXPECT_EQ(Starts.back().Param2, p2) << length;
    }
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(DownloadPageTest, CancelledSaveDialogStartsNothingAndChangesNothing)
{
    Edit("edt_StartAddress")->setText(QStringLiteral("0"));
    Edit("edt_ReadLength")->setText(QStringLiteral("10"));
    const TInputs before = Inputs();
    SaveAnswer.clear();
    Click("btn_ReadFont");
    EXPECT_EQ(SaveCalls, 1);
    EXPECT_TRUE(Starts.empty());
    // The link is captured only after a file name has been chosen, so cancelling leaves it as it
    // was.
    EXPECT_EQ(Captures, 0);
    EXPECT_EQ(Inputs(), before);
}

TEST_F(DownloadPageTest, ReadBackWithANumberThatIsNoneShowsTheConversionError)
{
    // A file name is ready, so a cancelled dialog cannot be the reason why nothing starts.
    SaveAnswer = Dir.filePath(QStringLiteral("dump.hex"));
    // "1A" would be a valid start address but is no decimal length. The message quotes the text
    // that failed, which also shows which of the two boxes was rejected.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"xyz", "10", "'xyz' is not a valid integer value"},
        {"", "10", "'' is not a valid integer value"},
        {"10", "1A", "'1A' is not a valid integer value"},
        {"10", "", "'' is not a valid integer value"},
        {"100000000", "10", "'100000000' is not a valid integer value"},  // beyond 32 bits
    };
    const TInputs before = Inputs();
    for (const auto& [start, length, text] : cases) {
        Errors.clear();
        Edit("edt_StartAddress")->setText(QString::fromLatin1(start));
        Edit("edt_ReadLength")->setText(QString::fromLatin1(length));
        Click("btn_ReadFont");
        EXPECT_EQ(Errors, QStringList{QString::fromLatin1(text)}) << start << " " << length;
    }
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Captures, 0);
    EXPECT_EQ(Inputs(), before);
}

// ---------------------------------------------------------------------------
// The busy engine and the key filter

TEST_F(DownloadPageTest, ABusyEngineGetsNoInputAndNoStart)
{
    // All boxes hold usable values and both dialogs have an answer, so the busy engine is the only
    // thing that can stop the handlers.
    Edit("edt_Prgfile")->setText(File("fw.bin", Image(20000, "SIM-0001")));
    Edit("edt_FontFile")->setText(File("font.bin", Pattern(300, 1)));
    Edit("edt_FontAddress")->setText(QStringLiteral("1000"));
    Edit("edt_StartAddress")->setText(QStringLiteral("0"));
    Edit("edt_ReadLength")->setText(QStringLiteral("10"));
    Edit("edt_WaitTime")->setText(QStringLiteral("3"));
    SaveAnswer = Dir.filePath(QStringLiteral("dump.hex"));
    OpenAnswer = Dir.filePath(QStringLiteral("other.bin"));

    // A link test on a missing parallel port keeps the worker waiting in its
    // sent UM_LINKFAILED until this thread handles messages again.
    Form->StartTaskHook = nullptr;
    ASSERT_TRUE(Engine->StartTask(ctTestConnection, 0, 0));
    ASSERT_TRUE(Engine->IsBusy());
    // Recording again shows that the handlers stop by themselves. Without it, a start refused by
    // the busy engine would look the same from outside.
    RecordStarts();
    const TInputs before = Inputs();
    for (const char* b : {"btn_UpdatePrg", "btn_UpdateFont", "btn_ReadFont"}) Click(b);
    Form->bt_firmwareClick();
    // Must still hold after the clicks. Had the link test ended in between, the later clicks would
    // have met an idle engine and proved nothing.
    EXPECT_TRUE(Engine->IsBusy());
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Inputs(), before);
    // Neither the port check nor the save dialog was reached, so the busy test comes first in the
    // handlers.
    EXPECT_EQ(ConflictChecks, 0);
    EXPECT_EQ(SaveCalls, 0);
    EXPECT_EQ(Captures, 0);
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(DownloadPageTest, WaitTimeKeyFilterPassesDigitsAndBackspaceOnly)
{
    for (QChar c : {QChar(u'0'), QChar(u'5'), QChar(u'9'), QChar(8)}) {
        // The filter changes its argument, so it works on a copy. A rejected key comes back as
        // character 0; Return, character 13, is rejected too.
        QChar k = c;
        Form->edt_WaitTimeKeyPress(k);
        EXPECT_EQ(k, c);
    }
    for (QChar c : {QChar(u'a'), QChar(u'-'), QChar(u' '), QChar(u'.'), QChar(13)}) {
        QChar k = c;
        Form->edt_WaitTimeKeyPress(k);
        EXPECT_EQ(k, QChar(0)) << int(c.unicode());
    }
    // The filter sits on the box itself (which takes no typing as it stands).
    QLineEdit* wait = Edit("edt_WaitTime");
    wait->setReadOnly(false);
    wait->setText(QStringLiteral("1"));
    wait->setFocus();
    // x and - are dropped on the way, so "1" becomes "123". Backspace reaches the box as character
    // 8, which the filter lets through.
    QTest::keyClicks(wait, QStringLiteral("2x-3"));
    EXPECT_EQ(wait->text(), QStringLiteral("123"));
    QTest::keyClick(wait, Qt::Key_Backspace);
    EXPECT_EQ(wait->text(), QStringLiteral("12"));
}

// ---------------------------------------------------------------------------
// Whole transfers against the printer simulator

class DownloadTransferTest : public SimSettingsFixture {
protected:
    void SetUp() override
    {
        SimSettingsFixture::SetUp();
        // From here on the engine's download labels reach panel 1. The base TearDown clears this
        // pointer before it destroys the window.
        Host.Form = Form.get();
    }

    QLineEdit* Edit(const char* name) const { return Form->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    // Hides the base version, which waits for the task to end. This one returns straight after the
    // click, so the caller can still see the engine busy.
    void Click(const char* name) const
    {
        auto* b = Form->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }

    // Clicks a button, then handles events until the task has ended. Records
    // the texts panel 0 showed while the task ran and how often a 10 ms
    // timer of the window's thread fired meanwhile.
    void ClickAndFollow(const char* button)
    {
        QTimer ticker;
        int ticks = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        Click(button);
        // Read before events are handled again. A handler that waited for its task would leave
        // this false.
        StartedBusy = Engine->IsBusy();  // the handler returned while the task runs
        ASSERT_TRUE(PumpUntil(
            [&] {
                // Sampled only while the task runs, so the final text is read from the window
                // afterwards. Repeats are dropped, which makes the entries successive different
                // texts. The tick count is copied here so that ticks after the end do not count.
                if (Engine->IsBusy()) {
                    const QString text = Form->Panel0Text();
                    if (RunningTexts.isEmpty() || RunningTexts.back() != text) RunningTexts << text;
                    TicksWhileBusy = ticks;
                }
                return !Engine->IsBusy();
            },
            30000));
        // Texts posted just before the task ended may still be queued. They have to be handled
        // before the panels are compared.
        Pump();
    }

    bool StartedBusy = false;
    QStringList RunningTexts;
    int TicksWhileBusy = 0;
};

TEST_F(DownloadTransferTest, FontDownloadShowsItsProgressAndLabelWhileTheWindowKeepsWorking)
{
    // 48 blocks, each acknowledged 15 ms late: the transfer takes a while.
    TSimBehaviour b;
    // With 48 blocks this gives at least 720 ms of transfer, enough for several progress texts and
    // timer ticks.
    b.ReplyDelayMs = 15;
    Sim->SetBehaviour(b);
    // 12288 bytes fill 48 blocks exactly, so no padding gets into the comparison.
    const QByteArray font = Pattern(48 * 256, 9);
    const QString path = Dir.filePath(QStringLiteral("font16.bin"));
    ASSERT_TRUE(WriteBytes(path, font));
    Edit("edt_FontFile")->setText(path);
    Edit("edt_FontAddress")->setText(QStringLiteral("1D0000"));

    ClickAndFollow("btn_UpdateFont");
    EXPECT_TRUE(StartedBusy);
    EXPECT_EQ(Captures, 1);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();

    // The printer got the font at its address, block by block.
    EXPECT_EQ(Sim->Memory(0x1D0000, font.size()), font);
    const auto blocks = Sim->FramesWithCommand(0x35);
    ASSERT_EQ(blocks.size(), 48u);
    // Blocks must arrive in order and 256 bytes apart: block 0 at 0x1D0000, block 47 at 0x1D0000 +
    // 0x2F00 = 0x1D2F00.
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].Param1, 0x1D0000u + uint32_t(i) * 256);

    // Panel 0 followed the progress during the transfer and ends at 100 %.
    static const QRegularExpression progress(QStringLiteral("^Finish (\\d+)\\.\\d%\\((\\d+)/48\\)$"));
    int partial = 0;
    for (const QString& t : RunningTexts) {
        const auto m = progress.match(t);
        if (m.hasMatch() && m.captured(2).toInt() < 48) ++partial;
    }
    // Polling may miss some of the texts, so only two different unfinished ones are required, not
    // 47.
    EXPECT_GE(partial, 2) << RunningTexts.join(u'|').toStdString();
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("Finish 100.0%(48/48)"));
    // Panel 1 shows the engine's download label.
    EXPECT_EQ(Form->Panel1Text(), QStringLiteral("Downloading FONT") + path);
    // The window handled its own events all along.
    EXPECT_GE(TicksWhileBusy, 5);
    EXPECT_EQ(Main.Messages.size(), 0u);  // everything went to the settings window
}

TEST_F(DownloadTransferTest, ReadBackWritesTheFileAndShowsItsLabelAndTheUploadText)
{
    // 2500 is no multiple of 256: nine blocks make 2304 bytes and 196 remain, so the end of the
    // range falls inside a block.
    const QByteArray memory = Pattern(2500, 4);
    Sim->SetMemory(0x2000, memory);
    const QString out = Dir.filePath(QStringLiteral("readback"));
    Form->SaveDialog1 = [out] { return out; };
    Edit("edt_StartAddress")->setText(QStringLiteral("2000"));
    Edit("edt_ReadLength")->setText(QStringLiteral("2500"));

    ClickAndFollow("btn_ReadFont");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    // Only the requested length is compared; the test leaves open whether the file holds more
    // behind it.
    EXPECT_EQ(ReadBytes(out).left(2500), memory);
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("上传完成"));
    EXPECT_EQ(Form->Panel1Text(), QStringLiteral("更新字库:") + out);
}

TEST_F(DownloadTransferTest, FirmwareUpdateWithTheTagOfThePrinterReachesThePrinter)
{
    // The simulator's model is SIM-0001; the tag in the file is lower case.
    const QByteArray image = Image(0x3000 + 700, QByteArrayLiteral("sim-0001"));
    const QString path = Dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(WriteBytes(path, image));
    Edit("edt_Prgfile")->setText(path);
    Edit("edt_WaitTime")->setText(QStringLiteral("0"));

    ClickAndFollow("btn_UpdatePrg");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_EQ(Captures, 0);
    QByteArray padded = image;
    // 12988 % 256 is 188, so 68 bytes of FF are added and the image ends at 13056 bytes, or 51
    // blocks. For a size that is already a multiple of 256 this expression would add a whole
    // block, so keep the size uneven.
    padded.append(QByteArray(256 - padded.size() % 256, char(0xFF)));
    EXPECT_EQ(Sim->FirmwareImage(), padded);
    EXPECT_EQ(Sim->FirmwareEnds(), 1);
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("更新程序完成"));
    EXPECT_EQ(Form->Panel1Text(), QStringLiteral("更新程序:fw.bin Size:%1").arg(image.size()));

    // An image for another model stops at the model check.
    ASSERT_TRUE(WriteBytes(path, Image(0x3000 + 700, QByteArrayLiteral("OTHER"))));
    // Forgets the frames of the first update, which would otherwise be found by the check for
    // command 0x33 below.
    Sim->ClearRecords();
    ClickAndFollow("btn_UpdatePrg");
    EXPECT_TRUE(Sim->FramesWithCommand(0x33).empty());
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("程序文件错误"));
}

// ---------------------------------------------------------------------------
// The firmware button on a real main window

class DownloadPortConflictTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("dev/lp0")), {}));
        if (!Cups.Start()) FAIL() << "cupsd: " << Cups.Why.toStdString();
        // Has to be set before the test calls Create(), so that the main window asks this daemon.
        Options.SpoolerServer = Cups.Socket;
    }
    TCupsDaemon Cups;
};

TEST_F(DownloadPortConflictTest, AQueueHoldingTheParallelPortStopsTheFirmwareUpdate)
{
    ASSERT_TRUE(Cups.AddQueue(QStringLiteral("Busy"), QStringLiteral("parallel:/dev/lp0"))) << Cups.LastOutput.toStdString();
    // The queue gets a job as well, so it is in use and not merely configured for the port.
    ASSERT_TRUE(Cups.SubmitJob(QStringLiteral("Busy"))) << Cups.LastOutput.toStdString();
    TFrmMain& f = Create();
    W<QRadioButton>("RadioButton4")->click();
    W<QComboBox>("cbb_Lpt")->setCurrentIndex(0);

    TFrmPara para;
    FrmPara = &para;
    f.AttachSettingsWindow(&para);
    std::vector<int> starts;
    // Returning true makes the start look accepted while no task runs, so the test sees only what
    // the handler prepared.
    para.StartTaskHook = [&](int task, int32_t, int32_t) {
        starts.push_back(task);
        return true;
    };
    const QString fw = Path(QStringLiteral("fw.bin"));
    ASSERT_TRUE(WriteFileBytes(fw, Pattern(300, 1)));
    para.findChild<QLineEdit*>(QStringLiteral("edt_Prgfile"))->setText(fw);
    WorkerThread->FDataStream = QByteArrayLiteral("old");

    Boxes.Boxes.clear();
    para.btn_UpdatePrgClick();
    EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("端口LPT1已经被驱动Busy占用")});
    EXPECT_TRUE(starts.empty());
    // The refusal came before the image was handed over, as in the scripted conflict test above.
    EXPECT_EQ(WorkerThread->FDataStream, QByteArrayLiteral("old"));
    EXPECT_EQ(f.FPrinterPortCount, 1);  // the table was read for the check

    // On the serial link the same queue is no conflict.
    W<QRadioButton>("RadioButton1")->click();
    Boxes.Boxes.clear();
    para.btn_UpdatePrgClick();
    EXPECT_TRUE(Boxes.Texts().isEmpty()) << Boxes.Texts().join(u'|').toStdString();
    // One entry after two clicks: the refused click on the parallel link added none.
    EXPECT_EQ(starts, std::vector<int>{ctUpdateFirmware});
    EXPECT_EQ(WorkerThread->FDataStream, Pattern(300, 1));
    // The window is a local variable, so the global pointer must be cleared before it goes out of
    // scope.
    FrmPara = nullptr;
}
