// The Bluetooth, Wi-Fi, Ethernet and infrared pages: which task each button
// starts with which inputs, the stops without a word, the conversion and
// address messages, and the address exit checks on real focus changes.
#include "SettingsFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <string>

namespace {

// Turns a label into a name googletest accepts, which may hold only letters, digits and
// underscores. Two labels that differ only in other characters would give the same name, and
// googletest refuses duplicates, so labels within one table must stay distinct after the
// replacement.
std::string CaseName(const char* label)
{
    std::string out;
    // The cast matters for bytes above 127: where char is signed they are negative, and
    // std::isalnum is undefined for such values.
    for (const char* p = label; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

}  // namespace

// Shared ground for the page tests: the form is on screen and task starts are recorded, so a test
// fills edits, clicks, and then reads Starts, Messages, Errors and Captures to see what the click
// did.
class NetworkPagesTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        // Goes first, because the next lines already use Form.
        SettingsWindowTest::SetUp();
        Form->show();
        RecordStarts();
    }
    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    void SetText(const char* name, const char* text) const
    {
        // Names the missing edit in the failure instead of dereferencing null. The ASSERT leaves
        // only this helper, so the calling test runs on after it.
        ASSERT_NE(Edit(name), nullptr) << name;
        Edit(name)->setText(QString::fromUtf8(text));
    }
    TRadioGroup* Group(const char* name) const { return Find<TRadioGroup>(name); }
    // Makes the engine busy: a link test on the missing parallel port waits
    // in its UM_LINKFAILED until this thread handles messages again.
    void MakeBusy()
    {
        // The form's hook is taken off for this one start and put back at the end, so that the
        // clicks that follow are recorded again and an empty Starts means something.
        auto hook = Form->StartTaskHook;
        Form->StartTaskHook = nullptr;
        ASSERT_TRUE(Engine->StartTask(ctTestConnection, 0, 0));
        // Proves the premise: if the engine were idle here, the caller would be testing ordinary
        // clicks.
        ASSERT_TRUE(Engine->IsBusy());
        Form->StartTaskHook = hook;
    }
};

// ---------------------------------------------------------------------------
// Bluetooth

TEST_F(NetworkPagesTest, BluetoothParametersStartTask11WithTheBlockOnTheLastCapture)
{
    SetText("edt_smlyName", "Abc");
    SetText("edt_lyPsw", "1234");
    // 300 is 0x012C and the block has one byte for the type, so only the low byte 2C is expected.
    SetText("edt_lyType", "300");
    // The item index is not the code that is sent: mode item 2 gives 03, and item 2 of the
    // password check below gives 00.
    Group("rg_lyMode")->setItemIndex(2);
    Group("rg_lyPswcheck")->setItemIndex(2);
    Click("btn_SetlyPara");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctSetBluetoothParams);
    EXPECT_EQ(Starts[0].Param1, 0);
    // No capture is taken for this start, unlike the Ethernet switch buttons, which expect one.
    EXPECT_EQ(Starts[0].Captures, 0);
    const QByteArray name = QByteArray("Abc") + QByteArray(17, '\0');
    // 1 + 20 + 13 + 20 + 2 bytes: the mode, the name padded to 20, the password padded to 13, the
    // same name again because the other name edit is empty, then the check code and the type.
    EXPECT_EQ(Starts[0].Block, Hex("03") + name + QByteArray("1234") + QByteArray(9, '\0') + name + Hex("002C"));
}

TEST_F(NetworkPagesTest, BluetoothButtonsThatHaveNothingToSendDoNothing)
{
    Click("btn_SetlyPara");  // both names empty
    // From here on a name is present, so the group without a selected item is the only thing left
    // to stop the click.
    SetText("edt_lyName", "N");
    Group("rg_lyMode")->setItemIndex(-1);
    Click("btn_SetlyPara");
    // The mode gets a valid item back before the check group loses its own; otherwise the mode
    // would still be what stops the third click.
    Group("rg_lyMode")->setItemIndex(1);
    Group("rg_lyPswcheck")->setItemIndex(-1);
    Click("btn_SetlyPara");
    // A typed text that is no entry of the list has no command line to send.
    Combo("cbb_lyWorkMode")->setEditText(QStringLiteral("turbo"));
    Click("btn_lyWorkMode");
    EXPECT_TRUE(Starts.empty());
    // Both lists are looked at, since these stops must show neither an error nor a message.
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(NetworkPagesTest, BluetoothTypeThatIsNoNumberShowsTheConversionMessageAndKeepsTheBlock)
{
    // Puts a known block into the form first, so that the failed click below has something it
    // could have overwritten.
    Click("btn_SetInfraredPara");
    const QByteArray before = Form->ParamBlock();
    SetText("edt_lyName", "N");
    SetText("edt_lyType", "");
    Click("btn_SetlyPara");
    // The one start is the infrared click; the Bluetooth click added none.
    EXPECT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Errors, QStringList{QStringLiteral("'' is not a valid integer value")});
    // The failed conversion leaves the earlier block whole, with no half-built one in its place.
    EXPECT_EQ(Form->ParamBlock(), before);
}

TEST_F(NetworkPagesTest, MemoLinesAndTheWorkModeLineReplaceTheBatchList)
{
    // Two leftover entries, so that appending to the list instead of replacing it would show.
    Engine->FAddressList = QStringList{"$1000", "$2000"};
    Find<QPlainTextEdit>("mmo_1")->setPlainText(QStringLiteral("AT+NAME\n\nAT+PIN"));
    Click("btn_SendLYTxt");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctSendBluetoothCommands);
    // The blank line in the middle keeps its place as an empty entry.
    EXPECT_EQ(Engine->FAddressList, (QStringList{"AT+NAME", "", "AT+PIN"}));

    Combo("cbb_lyWorkMode")->setCurrentIndex(0);
    Click("btn_lyWorkMode");
    // The three memo lines are gone: the work mode puts a list of one line in their place. Entry 0
    // gives "AT+HSM=2" and entry 1 gives "AT+HSM=0".
    EXPECT_EQ(Engine->FAddressList, QStringList{"AT+HSM=2"});
    Combo("cbb_lyWorkMode")->setCurrentIndex(1);
    Click("btn_lyWorkMode");
    EXPECT_EQ(Engine->FAddressList, QStringList{"AT+HSM=0"});
    ASSERT_EQ(Starts.size(), 3u);
    EXPECT_EQ(Starts[2].Task, ctSendBluetoothCommands);
    EXPECT_EQ(Captures, 0);
}

TEST_F(NetworkPagesTest, ABusyEngineGetsNoInputAndNoStartFromAnyPage)
{
    // Done while the engine is still idle, to leave a block in the form that the later clicks
    // could change. The start it records is then cleared away.
    Click("btn_SetInfraredPara");
    Starts.clear();
    const QByteArray block = Form->ParamBlock();
    Engine->FAddressList = QStringList{"keep"};
    // The name and the memo text would let their buttons start a task on an idle engine, so it is
    // the busy state that stops them here.
    SetText("edt_lyName", "N");
    Find<QPlainTextEdit>("mmo_1")->setPlainText(QStringLiteral("AT"));
    // Has to follow the preparation, since the infrared click above would otherwise be turned away
    // too.
    MakeBusy();
    for (const char* b : {"btn_SetlyPara", "btn_SendLYTxt", "btn_lyWorkMode", "btn_SetAPMode", "btn_SetSTAMode",
                          "btn_CloseWifi", "btn_NetWorkSetIP", "btn_Subnetmask", "btn_gatewayt", "btn_netgatewayt",
                          "btn_Netport", "btn_OpenEthernet", "btn_CloseEthernet", "btn_SetInfraredPara"})
        Click(b);
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Form->ParamBlock(), block);
    // The list belongs to the engine and a running task may depend on it, so a refused click must
    // leave it as it was.
    EXPECT_EQ(Engine->FAddressList, QStringList{"keep"});
    EXPECT_EQ(Captures, 0);
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty());
}

// ---------------------------------------------------------------------------
// Wi-Fi

TEST_F(NetworkPagesTest, WifiButtonsStartTheirTasksOnTheLastCapture)
{
    SetText("edt_GuangboName", "Shop1");
    Click("btn_SetAPMode");
    SetText("edt_SSID", "Shop");
    SetText("edt_StaModePsw", "pw1");
    Click("btn_SetSTAMode");  // static, built-in addresses
    Click("btn_CloseWifi");
    ASSERT_EQ(Starts.size(), 3u);
    EXPECT_EQ(Starts[0].Task, ctSetWifiAp);
    // Both texts go as a length byte and the characters; the empty password is just its length,
    // 00.
    EXPECT_EQ(Starts[0].Block, Hex("05") + "Shop1" + Hex("00"));
    EXPECT_EQ(Starts[1].Task, ctSetWifiIp);
    EXPECT_EQ(Starts[1].Block, Hex("04") + "Shop" + Hex("03") + "pw1" + Hex("C0A80157FFFFFF00C0A801018C2301"));
    EXPECT_EQ(Starts[2].Task, ctCloseWifi);
    EXPECT_EQ(Captures, 0);
}

// A row spoils one address edit and names the message expected for it. The other edits keep their
// built-in good values, so the message can only come from the spoiled one.
struct TBadStationCase {
    const char* Label;
    const char* Edit;
    const char* Text;
    const char* Message;  // built-in text
};

[[maybe_unused]] void PrintTo(const TBadStationCase& c, std::ostream* os)
{
    *os << c.Label;
}

class WifiBadAddressTest : public NetworkPagesTest, public ::testing::WithParamInterface<TBadStationCase> {};

TEST_P(WifiBadAddressTest, StaticStationWithABadAddressShowsItsMessageAndSendsNothing)
{
    SetText(GetParam().Edit, GetParam().Text);
    Click("btn_SetSTAMode");
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Messages, QStringList{QString::fromUtf8(GetParam().Message)});
    // A bad address is told in a message box; the error box is kept for failed number conversions,
    // such as that of the port.
    EXPECT_TRUE(Errors.isEmpty());
}

// The first part "010" is refused although its value would fit, because a leading zero could be
// read as octal. The mask fails at 300, which is above 255, and an empty gateway is no address at
// all.
INSTANTIATE_TEST_SUITE_P(
    Fields, WifiBadAddressTest,
    ::testing::Values(TBadStationCase{"IpOfThreeParts", "edt_IPaddress", "192.168.1", "IP 地址不正确"},
                      TBadStationCase{"IpInOctal", "edt_IPaddress", "010.0.0.1", "IP 地址不正确"},
                      TBadStationCase{"MaskAbove255", "edt_Mask", "255.255.300.0", "子网掩码不正确"},
                      TBadStationCase{"EmptyGateway", "edt_Gateway", "", "网关不正确"}),
    [](const auto& info) { return CaseName(info.param.Label); });

TEST_F(NetworkPagesTest, DynamicStationIgnoresTheAddressEditsButNotThePort)
{
    Find<QRadioButton>("rb_AutoIp")->click();
    EXPECT_FALSE(Edit("edt_IPaddress")->isEnabled());
    EXPECT_FALSE(Edit("edt_Gateway")->isEnabled());
    // In static mode this text would stop the click with a message.
    SetText("edt_IPaddress", "1.2");
    Click("btn_SetSTAMode");
    ASSERT_EQ(Starts.size(), 1u);
    // 17 bytes: two zero lengths for the empty name and password, 12 zero address bytes, port 9100
    // low byte first, and 00 for dynamic.
    EXPECT_EQ(Starts[0].Block, Hex("0000" "000000000000000000000000" "8C23" "00"));
    // The port is converted in both modes, so emptying it stops a dynamic station as well.
    SetText("edt_Port", "");
    Click("btn_SetSTAMode");
    // Still the one start from the first click.
    EXPECT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Errors, QStringList{QStringLiteral("'' is not a valid integer value")});
    Find<QRadioButton>("rb_StaticIP")->click();
    EXPECT_TRUE(Edit("edt_Mask")->isEnabled());
}

// ---------------------------------------------------------------------------
// Ethernet

struct TEthernetCase {
    const char* Label;
    const char* Edit;  // nullptr: none
    const char* Text;
    const char* Button;
    // Rows that start nothing put 0 here; the value is compared only when Block is given.
    int Task;
    const char* Block;  // nullptr: nothing started
    bool Captures;
    // When this and Error are both nullptr in a row without a start, the click has to end without
    // a word.
    const char* Message;  // message box text, or nullptr
    const char* Error;    // error box text, or nullptr
};

[[maybe_unused]] void PrintTo(const TEthernetCase& c, std::ostream* os)
{
    *os << c.Label;
}

class EthernetButtonTest : public NetworkPagesTest, public ::testing::WithParamInterface<TEthernetCase> {};

TEST_P(EthernetButtonTest, ButtonStartsItsTaskWithItsBlock)
{
    const auto& c = GetParam();
    if (c.Edit) SetText(c.Edit, c.Text);
    Click(c.Button);
    if (c.Block) {
        ASSERT_EQ(Starts.size(), 1u);
        EXPECT_EQ(Starts[0].Task, c.Task);
        EXPECT_EQ(Starts[0].Block, Hex(c.Block));
        // The recorded capture count tells the two kinds of button apart: the on and off switches
        // capture the form first, the address and port buttons do not.
        EXPECT_EQ(Starts[0].Captures, c.Captures ? 1 : 0);
    } else {
        EXPECT_TRUE(Starts.empty());
    }
    // Both lists are compared in every row, so a box that a successful start should not have shown
    // also fails the test.
    EXPECT_EQ(Messages, c.Message ? QStringList{QString::fromUtf8(c.Message)} : QStringList());
    EXPECT_EQ(Errors, c.Error ? QStringList{QString::fromUtf8(c.Error)} : QStringList());
}

// Two kinds of refusal meet here. A part above 255 gets the page's own message, while a part that
// is no number gives the conversion error quoting it: "10.0.0" has an empty fourth part, and in
// "1.2.3.4.5" the fourth part is "4.5". Ports 1 and 65536 lie just outside the accepted range and
// are dropped silently.
INSTANTIATE_TEST_SUITE_P(
    Buttons, EthernetButtonTest,
    ::testing::Values(
        TEthernetCase{"Ip", "edt_NetIPAddress", "192.168.1.87", "btn_NetWorkSetIP", ctSetNetIp, "C0A80157", false,
                      nullptr, nullptr},
        TEthernetCase{"Mask", "edt_Subnetmask", "255.255.255.0", "btn_Subnetmask", ctSetNetSubnetMask, "FFFFFF00",
                      false, nullptr, nullptr},
        TEthernetCase{"Gateway", "edt_gatewayt", "192.168.1.1", "btn_gatewayt", ctSetNetGateway, "C0A80101", false,
                      nullptr, nullptr},
        TEthernetCase{"MaskPartAbove255", "edt_Subnetmask", "255.255.256.0", "btn_Subnetmask", 0, nullptr, false,
                      "输入的IP有错!", nullptr},
        TEthernetCase{"IpOfThreeParts", "edt_NetIPAddress", "10.0.0", "btn_NetWorkSetIP", 0, nullptr, false, nullptr,
                      "'' is not a valid integer value"},
        TEthernetCase{"IpOfFiveParts", "edt_NetIPAddress", "1.2.3.4.5", "btn_NetWorkSetIP", 0, nullptr, false,
                      nullptr, "'4.5' is not a valid integer value"},
        TEthernetCase{"Mac", nullptr, "", "btn_netgatewayt", ctSetNetMac, "65666768", false, nullptr, nullptr},
        TEthernetCase{"MacNotHex", "edt_macaddfr", "G1", "btn_netgatewayt", 0, nullptr, false, nullptr,
                      "'G1' is not a valid integer value"},
        TEthernetCase{"Port9100", "edt_Netport", "9100", "btn_Netport", ctSetNetPort, "238C", false, nullptr, nullptr},
        TEthernetCase{"Port2", "edt_Netport", "2", "btn_Netport", ctSetNetPort, "0002", false, nullptr, nullptr},
        TEthernetCase{"Port1", "edt_Netport", "1", "btn_Netport", 0, nullptr, false, nullptr, nullptr},
        TEthernetCase{"Port65536", "edt_Netport", "65536", "btn_Netport", 0, nullptr, false, nullptr, nullptr},
        TEthernetCase{"PortEmpty", "edt_Netport", "", "btn_Netport", 0, nullptr, false, nullptr,
                      "'' is not a valid integer value"},
        TEthernetCase{"SwitchOn", nullptr, "", "btn_OpenEthernet", ctSetEthernetSwitch, "01", true, nullptr, nullptr},
        TEthernetCase{"SwitchOff", nullptr, "", "btn_CloseEthernet", ctSetEthernetSwitch, "00", true, nullptr,
                      nullptr}),
    [](const auto& info) { return CaseName(info.param.Label); });

TEST_F(NetworkPagesTest, EthernetSwitchWithAFailedCaptureStartsNothing)
{
    // Makes the capture fail with this text, which the click is then expected to show unchanged.
    CaptureFailure = QStringLiteral("'96x' is not a valid integer value");
    Click("btn_OpenEthernet");
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(Errors, QStringList{*CaptureFailure});
}

// ---------------------------------------------------------------------------
// Infrared

TEST_F(NetworkPagesTest, InfraredBlockFollowsTheListsAndTheSwitch)
{
    Combo("cbb_InfraredBaurate")->setCurrentIndex(4);
    Combo("cbb_irdaProtecl")->setCurrentIndex(0);
    Click("btn_SetInfraredPara");
    Combo("cbb_InfraredBaurate")->setCurrentIndex(2);
    Combo("cbb_irdaProtecl")->setCurrentIndex(1);
    // Switching infrared off disables the rate list but does not clear it: the second block still
    // carries rate entry 2, followed by 00 for off and 01 for the protocol.
    Find<QRadioButton>("rb_notInfrared")->click();
    EXPECT_FALSE(Combo("cbb_InfraredBaurate")->isEnabled());
    Click("btn_SetInfraredPara");
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[0].Task, ctSetInfraredParams);
    EXPECT_EQ(Starts[0].Block, Hex("040100"));
    EXPECT_EQ(Starts[1].Block, Hex("020001"));
    EXPECT_EQ(Captures, 0);
}

TEST_F(NetworkPagesTest, InfraredRateThatIsNoEntrySendsNothing)
{
    // The typed rate looks plausible but is no entry of the list, and the block carries the
    // entry's index, so there is nothing to send.
    Combo("cbb_InfraredBaurate")->setEditText(QStringLiteral("14400"));
    Click("btn_SetInfraredPara");
    EXPECT_TRUE(Starts.empty());
    EXPECT_TRUE(Messages.isEmpty());
}

// ---------------------------------------------------------------------------
// Flow control's first state

TEST_F(NetworkPagesTest, FlowControlShowingItsFirstTextWithoutAChoiceDoesNothing)
{
    // The form's own state (before any remembered choice is restored): the
    // first text shown with no entry chosen.
    QComboBox* box = Combo("cbb_Flowcontrol");
    // The text is visible although no entry is chosen. A button that went by the text alone would
    // start a task here.
    ShowTextWithoutChoice(box, QStringLiteral("软件流控"));
    Click("btn_flowcontrol");
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(box->currentText(), QStringLiteral("软件流控"));
    // The same text, now as a chosen entry, does start the task.
    box->setCurrentIndex(0);
    Click("btn_flowcontrol");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctSetSoftwareFlowControl);
}

TEST_F(NetworkPagesTest, FlowControlRestoredAtAShowIsAChoice)
{
    // A show restores the remembered choice (hardware on first use) as a
    // chosen entry, so the button sends it.
    Form->close();
    Form->show();
    // Checked before the click, so that a failure tells a wrong restored choice from a wrong task.
    EXPECT_EQ(Combo("cbb_Flowcontrol")->currentText(), QStringLiteral("硬件流控"));
    Click("btn_flowcontrol");
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctSetHardwareFlowControl);
}

// ---------------------------------------------------------------------------
// Key filters

TEST_F(NetworkPagesTest, AddressAndNumberEditsIgnoreOtherKeys)
{
    // The second string is what must be left of the keys "1a.-2 ": address edits keep digits and
    // dots, "1.2", and number edits keep digits only, "12".
    const std::pair<const char*, const char*> edits[] = {
        {"edt_IPaddress", "1.2"}, {"edt_Mask", "1.2"},    {"edt_Gateway", "1.2"},   {"edt_NetIPAddress", "1.2"},
        {"edt_Subnetmask", "1.2"}, {"edt_gatewayt", "1.2"}, {"edt_Port", "12"},      {"edt_Netport", "12"},
        {"edt_lyType", "12"}};
    for (const auto& [name, expected] : edits) {
        QLineEdit* e = Edit(name);
        // A disabled edit takes no typing, and some of these depend on a radio button.
        e->setEnabled(true);
        e->clear();
        QTest::keyClicks(e, QStringLiteral("1a.-2 "));
        EXPECT_EQ(e->text(), QString::fromLatin1(expected)) << name;
        // The filter has to let editing keys through: "1.2" becomes "1." and "12" becomes "1".
        QTest::keyClick(e, Qt::Key_Backspace);
        EXPECT_EQ(e->text(), QString::fromLatin1(expected).chopped(1)) << name;
    }
}

// ---------------------------------------------------------------------------
// Exit checks on real focus changes

class ExitCheckTest : public NetworkPagesTest {
protected:
    void SetUp() override
    {
        NetworkPagesTest::SetUp();
        QApplication::setActiveWindow(Form.get());
        Form->activateWindow();
        // Keyboard focus exists only in the active window; without this wait the focus checks
        // would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    void OpenPage(const char* page)
    {
        auto* tabs = Find<QTabWidget>("PageControl1");
        // An edit on a hidden page cannot take the focus, so the page must be opened before
        // FocusWith is called.
        tabs->setCurrentWidget(Find(page));
        Pump();
    }
    // Puts the focus into an edit with a text, as typed.
    void FocusWith(const char* edit, const char* text)
    {
        QLineEdit* e = Edit(edit);
        e->setFocus(Qt::MouseFocusReason);
        // setText goes past the key filter, which is how texts such as "nonsense" get into an
        // address edit.
        e->setText(QString::fromUtf8(text));
        Pump();
        // Without the focus in the edit there is nothing to leave, and a test expecting no message
        // would pass for the wrong reason.
        ASSERT_EQ(QApplication::focusWidget(), e) << edit;
    }
};

struct TExitCase {
    const char* Label;
    const char* Page;
    const char* Edit;
    const char* Text;
    const char* Message;  // nullptr: accepted
};

[[maybe_unused]] void PrintTo(const TExitCase& c, std::ostream* os)
{
    *os << c.Label;
}

class ExitCheckCaseTest : public ExitCheckTest, public ::testing::WithParamInterface<TExitCase> {};

TEST_P(ExitCheckCaseTest, LeavingTheEditByTabChecksItsOwnText)
{
    const auto& c = GetParam();
    OpenPage(c.Page);
    FocusWith(c.Edit, c.Text);
    QTest::keyClick(Edit(c.Edit), Qt::Key_Tab);
    // Lets queued events run before the focus is read, since a refused edit has to have it back by
    // then.
    Pump();
    if (c.Message) {
        EXPECT_EQ(Messages, QStringList{QString::fromUtf8(c.Message)});
        EXPECT_EQ(QApplication::focusWidget(), Edit(c.Edit));
    } else {
        EXPECT_TRUE(Messages.isEmpty());
        EXPECT_NE(QApplication::focusWidget(), Edit(c.Edit));
    }
    // The check only judges: the text stays as typed, whether it was accepted or refused.
    EXPECT_EQ(Edit(c.Edit)->text(), QString::fromUtf8(c.Text));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ExitCheckCaseTest,
    ::testing::Values(TExitCase{"WifiIpShort", "TabSheet3", "edt_IPaddress", "192.168.1", "IP 地址不正确"},
                      TExitCase{"WifiIpGood", "TabSheet3", "edt_IPaddress", "10.0.0.7", nullptr},
                      TExitCase{"WifiMaskOctal", "TabSheet3", "edt_Mask", "255.255.0377.0", "子网掩码不正确"},
                      TExitCase{"WifiMaskAllOnes", "TabSheet3", "edt_Mask", "255.255.255.255", "子网掩码不正确"},
                      TExitCase{"WifiGatewayBad", "TabSheet3", "edt_Gateway", "192.168.1.x", "网关不正确"},
                      TExitCase{"NetIpBad", "TabSheet4", "edt_NetIPAddress", "1.2.3.999", "IP 地址不正确"},
                      TExitCase{"NetMaskBad", "TabSheet4", "edt_Subnetmask", "255.255.300.0", "子网掩码不正确"},
                      TExitCase{"NetGatewayIsNotChecked", "TabSheet4", "edt_gatewayt", "nonsense", nullptr},
                      // 255.255.255.255 is no address for any of the checks.
                      TExitCase{"WifiIpAllOnes", "TabSheet3", "edt_IPaddress", "255.255.255.255", "IP 地址不正确"},
                      TExitCase{"WifiGatewayAllOnes", "TabSheet3", "edt_Gateway", "255.255.255.255", "网关不正确"},
                      TExitCase{"NetIpAllOnes", "TabSheet4", "edt_NetIPAddress", "255.255.255.255", "IP 地址不正确"},
                      TExitCase{"NetMaskAllOnes", "TabSheet4", "edt_Subnetmask", "255.255.255.255", "子网掩码不正确"},
                      // Digits from an input method are digits.
                      TExitCase{"WifiIpFullWidth", "TabSheet3", "edt_IPaddress", "１９２.１６８.1.87", nullptr}),
    [](const auto& info) { return CaseName(info.param.Label); });

TEST_F(ExitCheckTest, AClickOnSetThatTakesTheFocusFromABadAddressSendsNothing)
{
    OpenPage("TabSheet3");
    FocusWith("edt_IPaddress", "192.168.1");
    // A real mouse click moves the focus to the button first, which sets off the exit check;
    // click() on the button would leave the focus alone.
    QTest::mouseClick(Find<QPushButton>("btn_SetSTAMode"), Qt::LeftButton);
    Pump();
    // Exactly one message: the button's own address check must not add a second one.
    EXPECT_EQ(Messages, QStringList{QStringLiteral("IP 地址不正确")});
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(QApplication::focusWidget(), Edit("edt_IPaddress"));

    // Mended, the same click sends the block.
    Messages.clear();
    Edit("edt_IPaddress")->setText(QStringLiteral("192.168.1.87"));
    QTest::mouseClick(Find<QPushButton>("btn_SetSTAMode"), Qt::LeftButton);
    Pump();
    EXPECT_TRUE(Messages.isEmpty());
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, ctSetWifiIp);
}

TEST_F(ExitCheckTest, AClickOnTheEthernetSetButtonAfterABadMaskSendsNothing)
{
    OpenPage("TabSheet4");
    FocusWith("edt_Subnetmask", "255.255.300.0");
    QTest::mouseClick(Find<QPushButton>("btn_Subnetmask"), Qt::LeftButton);
    Pump();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("子网掩码不正确")});
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(QApplication::focusWidget(), Edit("edt_Subnetmask"));
    // The next click goes through (and meets the button's own check).
    Messages.clear();
    // click() takes no focus, so the exit check stays out of it and the button meets the bad mask
    // itself, with its own wording.
    Find<QPushButton>("btn_Subnetmask")->click();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("输入的IP有错!")});
}

TEST_F(ExitCheckTest, TheFocusGoingToAnotherWindowChecksNothing)
{
    OpenPage("TabSheet3");
    // A text the exit check would refuse, so silence after the switch of windows means that no
    // check ran.
    FocusWith("edt_Gateway", "bad");
    QWidget other;
    other.setObjectName(QStringLiteral("OtherWindow"));
    other.resize(100, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    Pump();
    EXPECT_TRUE(Messages.isEmpty());
    // Back in the window, the edit still has the focus and is checked when
    // it is left.
    QApplication::setActiveWindow(Form.get());
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Pump();
    // The edit was never left inside its own window, so it still owes its check, which the Tab
    // below sets off.
    EXPECT_EQ(QApplication::focusWidget(), Edit("edt_Gateway"));
    EXPECT_TRUE(Messages.isEmpty());
    QTest::keyClick(Edit("edt_Gateway"), Qt::Key_Tab);
    EXPECT_EQ(Messages, QStringList{QStringLiteral("网关不正确")});
}

TEST_F(ExitCheckTest, MessagesFollowTheLanguage)
{
    // Replaced after the form was built, so the check has to read the text when it shows it and
    // not keep an earlier copy.
    uDef::SIPError = QStringLiteral("IP address wrong");
    OpenPage("TabSheet4");
    FocusWith("edt_NetIPAddress", "300.1.1.1");
    QTest::keyClick(Edit("edt_NetIPAddress"), Qt::Key_Tab);
    EXPECT_EQ(Messages, QStringList{QStringLiteral("IP address wrong")});
}
