// The basic page's handlers: what each button hands to the engine.
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>

#include <string>

namespace {

// The values of the page as the settings file gives them by default.
void DefaultValues(QComboBox* cut)
{
    // Entry 1 ends the switches block with 01; the tests that choose entry 0 get 00 there instead.
    cut->setCurrentIndex(1);  // 最后一张切
}

}  // namespace

// Starts are recorded here instead of reaching the engine, so a test can inspect task, arguments,
// block and capture count without a link. The one test that wants the real engine clears
// StartTaskHook again.
class BasicPageTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it provides Form. The values are set after show(),
        // since the first show loads the remembered settings and would overwrite them.
        SettingsWindowTest::SetUp();
        Form->show();
        RecordStarts();
        DefaultValues(Combo("cbb_CutPaperType"));
        Find<QSpinBox>("edt_sleepTime")->setValue(600);
    }
    // Sets a spin box's text as typed, without the box correcting it.
    void TypeInto(const char* spin, const QString& text)
    {
        // Works on the line edit inside the spin box, because setValue can only pass numbers
        // within the range, while the tests need an empty text or a lone minus sign.
        auto* edit = Find<QSpinBox>(spin)->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    }
};

TEST_F(BasicPageTest, BaudRateButtonSendsTheCodeInTheFirstArgument)
{
    // List order is not code order: entries 0 to 2 carry 5 to 7, entries 3 to 7 carry 0 to 4, and
    // from entry 8 on the code equals the entry.
    const int codes[] = {5, 6, 7, 0, 1, 2, 3, 4, 8, 9, 10};
    for (int entry = 0; entry < 11; ++entry) {
        Starts.clear();
        Combo("cbb_BauRate")->setCurrentIndex(entry);
        Click("btn_SetBauRate");
        ASSERT_EQ(Starts.size(), 1u) << entry;
        EXPECT_EQ(Starts[0].Task, ctSetBaudRate);
        EXPECT_EQ(Starts[0].Param1, codes[entry]) << entry;
        EXPECT_EQ(Starts[0].Param2, 0);
        // Starts is cleared in each round but the capture counter runs on, so entry 4 must show 5
        // captures: exactly one for each click, already made when the task starts.
        EXPECT_EQ(Starts[0].Captures, entry + 1);  // captured before the start
    }
}

TEST_F(BasicPageTest, CodePageButtonSendsTheCodeInTheFirstArgument)
{
    // The sampled entries from 4 to 51 carry the entry minus 4, so 17 gives 13 and 51 gives 47.
    // Those at both ends of the list have codes from 250 up, and no formula covers them.
    const std::pair<int, int> cases[] = {{53, 251}, {3, 255}, {0, 252}, {4, 0}, {5, 1}, {17, 13}, {51, 47}, {52, 250}};
    for (const auto& [entry, code] : cases) {
        Starts.clear();
        SetItemIndex(Combo("cbb_Codepage"), entry);
        Click("btn_SetCodepage");
        ASSERT_EQ(Starts.size(), 1u) << entry;
        // Block and Captures are copied from the recorded start itself, so this comparison checks
        // only the task and its two arguments.
        EXPECT_EQ(Starts[0], (TTaskStart{ctSetCodePage, code, 0, Starts[0].Block, Starts[0].Captures})) << entry;
        EXPECT_GT(Starts[0].Captures, 0);
    }
}

TEST_F(BasicPageTest, ListsWithoutAChosenEntryMakeTheirButtonsDoNothing)
{
    Combo("cbb_BauRate")->setEditText(QStringLiteral("14400"));
    Combo("cbb_Codepage")->setEditText(QStringLiteral("CP999"));
    Combo("cbb_Flowcontrol")->setEditText(QStringLiteral("XON"));
    Click("btn_SetBauRate");
    Click("btn_SetCodepage");
    Click("btn_flowcontrol");
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Captures, 0);
    EXPECT_TRUE(Messages.isEmpty());
}

// The combined block would carry a real setting nobody chose for a list
// without an entry (baud code 0 is 9600, code page 255 is GBK, switch byte
// FF the darkest density and the 16x18 font, no font entry the 9x17 font):
// the first such list is named with its text and nothing starts. The
// switches button carries density and font as well.
struct TUnmatchedCase {
    const char* Label;
    const char* Box;
    const char* Text;
    const char* ListName;
};

[[maybe_unused]] void PrintTo(const TUnmatchedCase& c, std::ostream* os)
{
    *os << c.Label;
}

class UnmatchedListTest : public BasicPageTest, public ::testing::WithParamInterface<TUnmatchedCase> {};

TEST_P(UnmatchedListTest, CombinedBlockAndSwitchesNameTheListAndStartNothing)
{
    const TUnmatchedCase& c = GetParam();
    Combo(c.Box)->setEditText(QString::fromUtf8(c.Text));
    const QString message = QStringLiteral("%1：“%2”不是列表中的选项，未发送任何设置")
                                .arg(QString::fromUtf8(c.ListName), QString::fromUtf8(c.Text));
    Click("btn_SetAllPara");
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Captures, 0);
    EXPECT_EQ(Messages, QStringList{message});

    Messages.clear();
    Click("btn_SetForcepaper");
    const bool inSwitches = QByteArray(c.Box) == "cbb_Dark" || QByteArray(c.Box) == "cbb_FontValue";
    EXPECT_EQ(Starts.size(), inSwitches ? 0u : 1u);
    EXPECT_EQ(Messages, inSwitches ? QStringList{message} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Lists, UnmatchedListTest,
    ::testing::Values(TUnmatchedCase{"Baud14400", "cbb_BauRate", "14400", "波特率"},
                      TUnmatchedCase{"BaudEmpty", "cbb_BauRate", "", "波特率"},
                      TUnmatchedCase{"CodePage", "cbb_Codepage", "CP999", "设置语言"},
                      TUnmatchedCase{"Density", "cbb_Dark", "很浓", "打印浓度"},
                      TUnmatchedCase{"Font", "cbb_FontValue", "8x16", "字体设置"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(BasicPageTest, AnUnmatchedLineFeedOrCutModeKeepsItsNoEntryByte)
{
    // FF is no line feed and no cut mode the printer has: sent as before.
    Combo("cbb_Forcepaper")->setEditText(QStringLiteral("0X0C"));
    Combo("cbb_CutPaperType")->setEditText(QStringLiteral("?"));
    Click("btn_SetAllPara");
    Click("btn_SetForcepaper");
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[0].Block.mid(3, 1), Hex("FF"));
    EXPECT_EQ(Starts[1].Block, Hex("E4FFFF"));
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(BasicPageTest, TimesTypedInAnotherScriptGiveTheTypedValue)
{
    TypeInto("edt_sleepTime", QStringLiteral("１２００"));
    TypeInto("edt_poweroffTime", QStringLiteral("٣٦٠٠"));
    Click("btn_SetpoweroffTime");
    Click("btn_SetAllPara");
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[0].Block, Hex("B0040000100E0000"));
    EXPECT_EQ(Starts[1].Block.mid(4), Hex("B0040000100E0000"));
}

TEST_F(BasicPageTest, ResetStartsTask10)
{
    Click("btn_SetReset");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctRestoreDefaults);
    EXPECT_EQ(Starts[0].Param1, 0);
    EXPECT_EQ(Starts[0].Param2, 0);
    EXPECT_EQ(Starts[0].Captures, 1);
}

TEST_F(BasicPageTest, SwitchesBlockOfTask20)
{
    Click("btn_SetForcepaper");
    Combo("cbb_CutPaperType")->setCurrentIndex(0);
    Click("btn_SetForcepaper");
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[0].Task, ctSetDeviceSwitches);
    // The first byte packs several switches: E4 with cutter and buzzer on, C0 with both off, so
    // these two account for the bits 20 and 04. The last byte is the cut entry, 01 and then 00.
    EXPECT_EQ(Starts[0].Block, Hex("E40001"));
    EXPECT_EQ(Starts[1].Block, Hex("E40000"));
    EXPECT_EQ(Starts[1].Captures, 2);
    EXPECT_EQ(Form->ParamLen(), 3);
}


TEST_F(BasicPageTest, DisabledDrawerAndAutoPrintBoxesChangeNoByte)
{
    Click("btn_SetForcepaper");
    Click("btn_SetAllPara");
    // setChecked also works on a disabled box, where click() would do nothing. Starts 2 and 3 are
    // then compared with 0 and 1, taken before the change.
    Find<QCheckBox>("chk_Drawer")->setChecked(true);
    Find<QCheckBox>("chk_AutoprintLast")->setChecked(true);
    Click("btn_SetForcepaper");
    Click("btn_SetAllPara");
    ASSERT_EQ(Starts.size(), 4u);
    EXPECT_EQ(Starts[2].Block, Starts[0].Block);
    EXPECT_EQ(Starts[3].Block, Starts[1].Block);

    // The boxes that do count: cutter and buzzer off give density and font alone.
    Find<QCheckBox>("chk_CutPaper")->setChecked(false);
    Find<QCheckBox>("chk_buzzer")->setChecked(false);
    Click("btn_SetForcepaper");
    EXPECT_EQ(Starts.back().Block, Hex("C00001"));
}

TEST_F(BasicPageTest, SleepAndPowerOffBlockOfTask18)
{
    Click("btn_SetpoweroffTime");
    TypeInto("edt_sleepTime", QString());
    TypeInto("edt_poweroffTime", QString());
    Click("btn_SetpoweroffTime");
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[0].Task, ctSetSleepPowerOffTime);
    // Two 32-bit numbers of seconds, low byte first: 600 is 0x258 and gives 58020000, 7200 is
    // 0x1C20 and gives 201C0000.
    EXPECT_EQ(Starts[0].Block, Hex("58020000201C0000"));
    EXPECT_EQ(Starts[0].Captures, 1);
    // Empty boxes: 1000 and 3000 seconds.
    EXPECT_EQ(Starts[1].Block, Hex("E8030000B80B0000"));
}

TEST_F(BasicPageTest, AllParametersBlockOfTask19)
{
    Click("btn_SetAllPara");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctSetAllParams);
    EXPECT_EQ(Starts[0].Param1, 0);
    // Twelve bytes: code page, baud rate, the first two bytes of the switches block, then both
    // times as in task 18. The cut entry is not part of it.
    EXPECT_EQ(Starts[0].Block, Hex("0000E40058020000201C0000"));
    EXPECT_EQ(Starts[0].Captures, 1);

    SetItemIndex(Combo("cbb_Codepage"), 53);  // UTF-8
    SetItemIndex(Combo("cbb_BauRate"), 9);    // 460800
    TypeInto("edt_sleepTime", QStringLiteral("-"));
    Click("btn_SetAllPara");
    // Code 251 is FB and baud entry 9 is 09. A lone minus sign is no number, so the sleep time
    // falls back to 1000 s (E8030000), while power-off keeps its 7200 s.
    EXPECT_EQ(Starts[1].Block, Hex("FB09E400E8030000201C0000"));
}

TEST_F(BasicPageTest, EachBlockClearsTheWholeBuffer)
{
    // The 12-byte block goes first so that bytes 3 to 11 would still hold its remains if the
    // 3-byte block did not clear the buffer.
    Click("btn_SetAllPara");
    Click("btn_SetForcepaper");
    const auto& buf = Form->ParamBuf();
    EXPECT_EQ(Form->ParamLen(), 3);
    EXPECT_TRUE(std::all_of(buf.begin() + 3, buf.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(BasicPageTest, FlowControlUsesTheLastCapture)
{
    Combo("cbb_Flowcontrol")->setCurrentIndex(0);
    Click("btn_flowcontrol");
    Combo("cbb_Flowcontrol")->setCurrentIndex(1);
    Click("btn_flowcontrol");
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[0].Task, ctSetSoftwareFlowControl);
    EXPECT_EQ(Starts[1].Task, ctSetHardwareFlowControl);
    EXPECT_EQ(Starts[1].Param1, 0);
    // Unlike the other buttons of this page, flow control starts its task without capturing the
    // link settings, so the count stays 0 after two clicks.
    EXPECT_EQ(Captures, 0);
}

TEST_F(BasicPageTest, ACaptureThatFailsStopsTheHandlerWithItsMessage)
{
    Click("btn_SetForcepaper");
    // A copy, not a reference, of a valid 3-byte block. The failing clicks must leave buffer and
    // length alone, which holds only while each handler captures before it fills the block.
    const auto block = Form->ParamBuf();
    Starts.clear();
    CaptureFailure = QStringLiteral("'96x' is not a valid integer value");
    for (const char* b : {"btn_SetBauRate", "btn_SetCodepage", "btn_SetReset", "btn_SetpoweroffTime", "btn_SetAllPara"})
        Click(b);
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Errors.size(), 5);
    for (const QString& e : Errors) EXPECT_EQ(e, QStringLiteral("'96x' is not a valid integer value"));
    EXPECT_EQ(Form->ParamBuf(), block);
    EXPECT_EQ(Form->ParamLen(), 3);
}

TEST_F(BasicPageTest, TheRealEngineReceivesTheStart)
{
    // Without the record the start reaches the engine: it accepts task 20
    // and the task reads the window's block.
    Form->StartTaskHook = nullptr;
    Click("btn_SetForcepaper");
    EXPECT_EQ(Captures, 1);
    EXPECT_EQ(Engine->ParamBlock(), Hex("E40001"));
    // The worker reports its failure to this thread and waits for it to be handled, so the task
    // can end only while events are pumped.
    ASSERT_TRUE(PumpUntil([this] { return !Engine->IsBusy(); }));
    Pump();
    // The parallel port does not exist: the failure reaches panel 0.
    EXPECT_FALSE(Form->Panel0Text().isEmpty());
}

TEST_F(BasicPageTest, KeyFiltersPassDigitsAndBackspaceOnly)
{
    for (QChar c : {QChar(u'0'), QChar(u'9'), QChar(8)}) {
        // The filter takes the key by reference: an accepted key stays as it is, a rejected one is
        // replaced by character 0.
        QChar k = c;
        Form->edt_sleepTimeKeyPress(k);
        EXPECT_EQ(k, c);
        k = c;
        Form->edt_poweroffTimeKeyPress(k);
        EXPECT_EQ(k, c);
    }
    for (QChar c : {QChar(u'a'), QChar(u'-'), QChar(u' ')}) {
        QChar k = c;
        Form->edt_sleepTimeKeyPress(k);
        EXPECT_EQ(k, QChar(0));
    }
}

// Without a settings file the first show gives the remembered defaults, and
// the buttons send them: sleep 600 s, power-off 7200 s, cut after the last
// sheet, hardware flow control.
TEST_F(SettingsWindowTest, FirstShowWithoutASettingsFileSendsTheDefaults)
{
    // Runs on the base fixture because BasicPageTest sets the cut entry and the sleep time itself,
    // which would hide what the window loads. No settings file may exist beforehand.
    ASSERT_FALSE(QFile::exists(Form->SettingsFileName));
    Form->show();
    RecordStarts();
    Click("btn_SetAllPara");
    Click("btn_SetForcepaper");
    Click("btn_flowcontrol");
    ASSERT_EQ(Starts.size(), 3u);
    EXPECT_EQ(Starts[0].Task, ctSetAllParams);
    EXPECT_EQ(Starts[0].Block, Hex("0000E40058020000201C0000"));
    EXPECT_EQ(Starts[1].Block, Hex("E40001"));
    EXPECT_EQ(Starts[2].Task, ctSetHardwareFlowControl);
}
