// The settings window's frame: show and close, the engine's message target,
// the status panel, the serial-number step and the busy engine.
#include "SettingsFixture.h"

#include "IniFile.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QSpinBox>

// Follows the engine's message target through two rounds of show and close. Showing takes the
// target over; closing hands it back, marks the link as closed and reports the close once.
TEST_F(SettingsWindowTest, ShowMakesTheWindowTheTargetAndCloseGivesItBack)
{
    // Set by hand so that the close has an open state to clear; otherwise the check of FOpened
    // below could pass without the form doing anything.
    Engine->FOpened.store(true);
    Form->show();
    EXPECT_EQ(Engine->NotifyWnd(), Form.get());
    EXPECT_TRUE(Form->isVisible());

    Form->close();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Engine->NotifyWnd(), &Main);
    EXPECT_FALSE(Engine->FOpened.load());
    EXPECT_FALSE(uDef::LinkConnected);
    EXPECT_EQ(Closed, 1);

    // A second round works the same; a hidden window's close does nothing.
    uDef::LinkConnected = true;
    Form->show();
    EXPECT_EQ(Engine->NotifyWnd(), Form.get());
    Form->close();
    EXPECT_EQ(Engine->NotifyWnd(), &Main);
    EXPECT_EQ(Closed, 2);
    Form->close();
    // The count stays at 2 because the window was already hidden, so the closing steps do not run
    // twice.
    EXPECT_EQ(Closed, 2);
}

TEST_F(SettingsWindowTest, CloseGivesTheTargetToTheMainWindowWhenKnown)
{
    // A second target, distinct from the fixture's Main, shows that MainWindow decides who
    // receives the messages after the close.
    TMainTarget other;
    Form->MainWindow = &other;
    Form->show();
    Form->close();
    EXPECT_EQ(Engine->NotifyWnd(), &other);
}

TEST_F(SettingsWindowTest, EveryShowStartsOnTheBasicPageWithAnEmptyPanel)
{
    Form->show();
    auto* pages = Find<QTabWidget>("PageControl1");
    // Leaves the first page and, below, fills the panel, so that the second show has something to
    // reset. Index 6 is TabSheet8 in the tab order.
    pages->setCurrentIndex(6);
    Engine->SetStatus(QStringLiteral("设置完成"), 0, 0, false);
    // SetStatus() reaches the window as a message, so the panel changes when the queue is
    // processed, not when the call returns.
    Pump();
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("设置完成"));
    Form->close();

    Form->show();
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
    EXPECT_EQ(Form->Panel0Text(), QString());
}

TEST_F(SettingsWindowTest, ShowAppliesTheEnablingRules)
{
    // The show reads the two choices from the settings file.
    TIniFile(Form->SettingsFileName).WriteString("ParaDefault", "IpType", "0");
    // "0" stands for the choice that disables the dependent fields, "1" for the one that enables
    // them, as the two halves of this test show.
    TIniFile(Form->SettingsFileName).WriteString("ParaDefault", "InfraredType", "0");
    Form->show();
    for (const char* name : {"edt_IPaddress", "edt_Mask", "edt_Gateway"}) EXPECT_FALSE(Find(name)->isEnabled()) << name;
    for (const char* name : {"cbb_InfraredBaurate", "cbb_irdaProtecl"}) EXPECT_FALSE(Find(name)->isEnabled()) << name;
    Form->close();

    // The file is rewritten between two shows, which proves that the choices are read again at
    // each show and not kept from the first one.
    TIniFile(Form->SettingsFileName).WriteString("ParaDefault", "IpType", "1");
    TIniFile(Form->SettingsFileName).WriteString("ParaDefault", "InfraredType", "1");
    Form->show();
    for (const char* name : {"edt_IPaddress", "edt_Mask", "edt_Gateway"}) EXPECT_TRUE(Find(name)->isEnabled()) << name;
    for (const char* name : {"cbb_InfraredBaurate", "cbb_irdaProtecl"}) EXPECT_TRUE(Find(name)->isEnabled()) << name;

    // The radio buttons apply the same rules when clicked.
    Find<QRadioButton>("rb_AutoIp")->click();
    EXPECT_FALSE(Find("edt_Mask")->isEnabled());
    Find<QRadioButton>("rb_notInfrared")->click();
    EXPECT_FALSE(Find("cbb_irdaProtecl")->isEnabled());
}

// The lists are replaced before the show because that is when the window copies them. Both the new
// texts and the surviving selection are checked.
TEST_F(SettingsWindowTest, ShowCopiesTheCurrentLanguageLists)
{
    const QStringList dark{"Light", "Normal", "Dark", "Very dark"};
    const QStringList mode{"None", "Single", "Dual"};
    const QStringList feed{"Off", "On"};
    uDef::sDarkDescription = dark;
    uDef::sBlueToolthMode = mode;
    uDef::sFeedKeyDes = feed;
    Form->show();

    QComboBox* box = Combo("cbb_Dark");
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    EXPECT_EQ(items, dark);
    EXPECT_EQ(ItemIndex(box), 1);  // the chosen entry stays chosen
    EXPECT_EQ(box->currentText(), QStringLiteral("Normal"));
    EXPECT_EQ(Find<TRadioGroup>("rg_lyMode")->items(), mode);
    EXPECT_EQ(Find<TRadioGroup>("rg_lyMode")->itemIndex(), 1);
    // Both boxes take their texts from the same list, uDef::sFeedKeyDes, so a change to it affects
    // the two together.
    for (const char* name : {"cbb_1", "cbb_2"}) {
        EXPECT_EQ(Combo(name)->itemText(0), QStringLiteral("Off")) << name;
        EXPECT_EQ(Combo(name)->itemText(1), QStringLiteral("On")) << name;
    }
}

TEST_F(SettingsWindowTest, StatusTextsGoToPanelZero)
{
    Form->show();
    Engine->SetStatus(QStringLiteral("设置波特率成功"), 0, 0, false);
    Pump();
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("设置波特率成功"));
    // The field keeps its text after a status message.
    EXPECT_EQ(Form->StatusText(), QStringLiteral("设置波特率成功"));
    // The main window hears nothing while this window is the target.
    EXPECT_TRUE(Main.Messages.empty());
}

TEST_F(SettingsWindowTest, AFailureShowsItsTextNotTheProgressBeforeIt)
{
    Form->show();
    // With an empty text the panel shows progress built from the numbers: 2560 of 10240 is 25.0%,
    // and divided by 256 they give the 10/40 in brackets.
    Engine->SetStatus(QString(), 2560, 10240, false);
    Pump();
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("Finish 25.0%(10/40)"));
    Engine->SetErrorText(QStringLiteral("Download Data Failed"));
    // Setting the error text does not display it; this message makes the window fetch it.
    Engine->Messenger().PostMessage(Form.get(), UM_TASKFAILED, 1, 0);
    Pump();
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("Download Data Failed"));
    // Handling the failure empties both stored texts, so an old one cannot turn up with the next
    // failure.
    EXPECT_EQ(Form->StatusText(), QString());
    EXPECT_EQ(Form->ErrorText(), QString());

    // Without a failure text the last status text stays, and is emptied.
    Engine->SetStatus(QStringLiteral("Checking/dev/ttyS0"), 0, 0, false);
    // Posted before the pump, so the status text and the failure are handled in one go, in the
    // order they were queued.
    Engine->Messenger().PostMessage(Form.get(), UM_TASKFAILED, 2, 0);
    Pump();
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("Checking/dev/ttyS0"));
    EXPECT_EQ(Form->StatusText(), QString());

    // The other engine messages change nothing on the screen.
    for (int msg : {UM_TASKDONE, UM_LINKOK, UM_LINKFAILED}) Engine->Messenger().PostMessage(Form.get(), msg, 0, 0);
    Pump();
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("Checking/dev/ttyS0"));
}

TEST_F(SettingsWindowTest, AFailedTaskOfTheEngineEndsWithItsFailureText)
{
    // A link test on a parallel port that does not exist fails with
    // "Connecting Failed" after its progress text.
    Form->show();
    ASSERT_TRUE(Engine->StartTask(ctTestConnection, 0, 0));
    // Messages must be processed while waiting: the worker sends UM_LINKFAILED and stays blocked
    // until this thread handles it, so a plain sleep would not let the task end.
    ASSERT_TRUE(PumpUntil([this] { return !Engine->IsBusy(); }));
    Pump();
    EXPECT_EQ(Form->Panel0Text(), QStringLiteral("Connecting Failed"));
    EXPECT_TRUE(Main.Messages.empty());
}

namespace {
// One step of the serial number: the field's text, the chosen direction, the kind of status text,
// and the text expected afterwards.
struct StepCase {
    const char* serial;
    const char* direction;  // "plus", "minus" or "" (neither)
    bool deviceText;        // the status text is sMsg9
    const char* expected;
};
}  // namespace

TEST_F(SettingsWindowTest, SerialNumberStepsAfterTheDeviceParameterSuccessText)
{
    // The text is handled as a number, so "0099" plus one becomes "100" without its leading zero.
    // "0" does not go below zero, and an empty field stays empty without an error.
    const StepCase cases[] = {
        {"41", "plus", true, "42"},  {"41", "minus", true, "40"}, {"0099", "plus", true, "100"},
        {"41", "", true, "41"},      {"", "plus", true, ""},      {"41", "plus", false, "41"},
        {"0", "minus", true, "0"},
    };
    Form->show();
    auto* serial = Find<QLineEdit>("edt_DeviceSerialNo");
    auto* minus = Find<QRadioButton>("rb_Minus");
    auto* plus = Find<QRadioButton>("rb_Plus");
    // A page other than the product page is showing: the step happens anyway.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(2);
    for (const StepCase& c : cases) {
        const std::string dir = c.direction;
        if (dir.empty()) {
            // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is
            // lifted for a moment to reach the state with neither chosen.
            minus->setAutoExclusive(false);
            plus->setAutoExclusive(false);
            minus->setChecked(false);
            plus->setChecked(false);
            minus->setAutoExclusive(true);
            plus->setAutoExclusive(true);
        } else {
            (dir == "plus" ? plus : minus)->setChecked(true);
        }
        serial->setText(QString::fromLatin1(c.serial));
        // sMsg10 serves as a status text that is not the device-parameter success, and must leave
        // the number alone.
        Engine->SetStatus(c.deviceText ? uDef::sMsg9 : uDef::sMsg10, 0, 0, false);
        Pump();
        EXPECT_EQ(serial->text(), QString::fromLatin1(c.expected)) << c.serial << " " << c.direction;
    }
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(SettingsWindowTest, SerialNumberStepFollowsTheLanguage)
{
    Form->show();
    Find<QRadioButton>("rb_Plus")->setChecked(true);
    auto* serial = Find<QLineEdit>("edt_DeviceSerialNo");
    serial->setText(QStringLiteral("7"));
    const QString chinese = uDef::sMsg9;
    // The step is triggered by comparing the status with the current value of sMsg9, so after a
    // language change the former text no longer counts.
    uDef::sMsg9 = QStringLiteral("Device parameters set");
    Engine->SetStatus(chinese, 0, 0, false);
    Pump();
    EXPECT_EQ(serial->text(), QStringLiteral("7"));
    Engine->SetStatus(QStringLiteral("Device parameters set"), 0, 0, false);
    Pump();
    EXPECT_EQ(serial->text(), QStringLiteral("8"));
}

TEST_F(SettingsWindowTest, SerialNumberThatIsNoNumberIsReportedAndKept)
{
    Form->show();
    Find<QRadioButton>("rb_Plus")->setChecked(true);
    auto* serial = Find<QLineEdit>("edt_DeviceSerialNo");
    // The largest signed 64-bit value, 9223372036854775807, has 19 digits; this text has 20.
    serial->setText(QStringLiteral("99999999999999999999"));  // beyond the signed 64-bit range
    Engine->SetStatus(uDef::sMsg9, 0, 0, false);
    Pump();
    EXPECT_EQ(serial->text(), QStringLiteral("99999999999999999999"));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("'99999999999999999999' is not a valid integer value")});
    EXPECT_EQ(Form->Panel0Text(), uDef::sMsg9);
}

TEST_F(SettingsWindowTest, ABusyEngineLeavesTheParameterBlockUntouched)
{
    Form->show();
    RecordStarts();
    Click("btn_SetAllPara");
    ASSERT_EQ(Starts.size(), 1u);
    // The state before the busy phase is kept here, to show later that the refused presses changed
    // nothing.
    const auto block = Form->ParamBuf();
    const int32_t len = Form->ParamLen();
    const int captures = Captures;

    // A link test on a missing parallel port keeps the worker waiting in its
    // sent UM_LINKFAILED until the main thread handles messages again.
    Form->StartTaskHook = nullptr;
    ASSERT_TRUE(Engine->StartTask(ctTestConnection, 0, 0));
    ASSERT_TRUE(Engine->IsBusy());
    RecordStarts();
    // The controls get new values first. With the old ones a press could rewrite the block with
    // identical bytes, and the comparison below would miss it.
    Find<QComboBox>("cbb_CutPaperType")->setCurrentIndex(3);
    Find<QComboBox>("cbb_Flowcontrol")->setCurrentIndex(1);
    Find<QSpinBox>("edt_sleepTime")->setValue(5);
    for (const char* b : {"btn_SetBauRate", "btn_SetCodepage", "btn_SetReset", "btn_SetForcepaper", "btn_SetpoweroffTime",
                          "btn_SetAllPara", "btn_flowcontrol"})
        Click(b);
    // Confirms that the engine was still busy after the last press, so the whole series of clicks
    // was really tested against a running task.
    EXPECT_TRUE(Engine->IsBusy());
    EXPECT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Captures, captures);
    EXPECT_EQ(Form->ParamBuf(), block);
    EXPECT_EQ(Form->ParamLen(), len);

    ASSERT_TRUE(PumpUntil([this] { return !Engine->IsBusy(); }));
    // Idle again: the next press goes through.
    Click("btn_SetForcepaper");
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[1].Block, Hex("E40003"));
}

TEST_F(SettingsWindowTest, TheEngineReadsTheWindowsParameterBlock)
{
    RecordStarts();
    Click("btn_SetpoweroffTime");
    // Checked before the call because the engine obtains the block through this callback, and the
    // next line invokes it.
    ASSERT_TRUE(Engine->ParamBlock);
    // Two 4-byte numbers, lowest byte first: the initial sleep time 60 is 0x3C, giving 3C000000,
    // and the power-off time 7200 is 0x1C20, giving 201C0000.
    EXPECT_EQ(Engine->ParamBlock(), Hex("3C000000201C0000"));
}
