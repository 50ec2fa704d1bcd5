// The settings window's form: pages, controls with their names, kinds,
// places, initial texts and list entries.
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QLabel>
#include <QPushButton>
#include <QSet>

namespace {

// Copies the entry texts in list order, so comparing the result with an expected list checks the
// count, the order and the duplicates in one step. Text typed into the edit field is not part of
// it, and an empty box gives an empty list.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// The position in this list is the index the tests use: entry 4 is "CP437:USA/Standard Europe" and
// "Reversed" fills positions 15 to 18. Moving or removing an entry shifts the numbers behind it,
// and spelling counts too because the texts are compared exactly.
const QStringList kCodePages = {
    "CP932 SHIFT_JIS", "UNICODE UCS-2", "CP950:BIG5", "CP936:GBK", "CP437:USA/Standard Europe", "Katakana",
    "CP850:Latin1;Western European", "CP860:Portuguese", "CP863:French Canadian", "CP865:Nordic",
    "CP1251:Cyrillic", "CP866:Russian;Cyrillic", "CP1025:Cyrillic/Bulgarian", "CP773:Estonian/Lithuanian/Latvian",
    "Iran", "Reversed", "Reversed", "Reversed", "Reversed", "CP862:Hebrew", "CP1252:Latin1", "CP1253:Greek",
    "CP852:Latin2", "CP858:Latin1+Euro", "Iran II", "CP1117:Latvian", "CP864:Arabic", "ISO-8859-1:West Europe",
    "CP737:Greek", "CP1257:Baltic", "Thai", "CP720:Arabic", "CP855:Cyrillic", "CP857:Turkish",
    "CP1250:Central Eurpoe", "CP775:Estonian/Lithuanian/Latvian", "CP1254:Turkish", "CP1255:Hebrew",
    "CP1256:Arabic", "CP1258:Vietnam", "ISO-8859-2:Latin2", "ISO-8859-3:Latin3", "ISO-8859-4:Baltic",
    "ISO-8859-5:Cyrillic", "ISO-8859-6:Arabic", "ISO-8859-7:Greek", "ISO-8859-8:Hebrew", "ISO-8859-9:Turkish",
    "ISO-8859-15:Latin3", "Thai2", "CP856:Hebrew", "CP874:Thai", "EUC-KR", "UTF-8"};

}  // namespace

// Reads the frame before any show of its own, then walks the tabs by position and finally writes
// to the second status panel through the form. Object names are checked next to the captions
// because other tests find the pages by those names.
TEST_F(SettingsWindowTest, WindowFrame)
{
    EXPECT_EQ(Form->objectName(), QStringLiteral("FrmPara"));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Lumetra Setting Tool"));
    EXPECT_EQ(Form->size(), QSize(604, 668));
    // The two button hints are separate bits of the window flags, so masking tests one button at a
    // time without pinning the remaining flags.
    EXPECT_FALSE(Form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(Form->isVisible());

    auto* pages = Find<QTabWidget>("PageControl1");
    // ASSERT_NE ends the test at once. EXPECT_NE would let it run on, and the page checks below
    // would call methods through a null pointer.
    ASSERT_NE(pages, nullptr);
    // The tab order differs from the numbers in the names: "TabSheet8" stands at position 6 and
    // "TabSheet7" at position 7. Code that picks a page by index must count in this order.
    const std::pair<const char*, QString> order[] = {
        {"TabSheet1", "基础设置"}, {"TabSheet2", "蓝牙设置"}, {"TabSheet3", "WIFI设置"},
        {"TabSheet4", "网络设置"}, {"TabSheet5", "红外设置"}, {"TabSheet6", "程序下载"},
        {"TabSheet8", "黑标"},     {"TabSheet7", "产品设置"}, {"TabSheet9", "其他设置"},
    };
    // The count has to be right before the loop starts, as QTabWidget::widget() returns null for
    // an index past the last page and the loop dereferences the result.
    ASSERT_EQ(pages->count(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), QString::fromLatin1(order[i].first)) << i;
        EXPECT_EQ(pages->tabText(i), order[i].second) << i;
    }

    auto* bar = Find<QStatusBar>("StatusBar1");
    ASSERT_NE(bar, nullptr);
    // The panels are looked up below the bar itself, so a label of the same name elsewhere in the
    // window would not satisfy the check.
    auto* p0 = bar->findChild<QLabel*>(QStringLiteral("StatusBar1_Panel0"));
    auto* p1 = bar->findChild<QLabel*>(QStringLiteral("StatusBar1_Panel1"));
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p0->width(), 250);
    // The text goes in through the form and is read back from the label, which ties
    // SetPanel1Text() to the second panel rather than the first.
    Form->SetPanel1Text(QStringLiteral("更新程序:fw.bin Size:65536"));
    EXPECT_EQ(p1->text(), QStringLiteral("更新程序:fw.bin Size:65536"));
}

// Works from one table: each row must match exactly one widget in the window, of the given class
// and below the given page. A control added to the form without a row here goes unnoticed, so the
// table has to grow with the form.
TEST_F(SettingsWindowTest, EveryControlExistsOnItsPage)
{
    struct Ctl {
        const char* page;
        const char* name;
        // The class name as Qt's meta-object system reports it. It is matched with inherits(), so
        // a subclass passes as well, and a class such as TRadioGroup needs the Q_OBJECT macro to
        // be known by its own name.
        const char* kind;
    };
    // Rows are grouped by page in tab order, so TabSheet8 comes before TabSheet7. A control inside
    // a group box is listed with its page, not with the box, because the page check accepts any
    // depth.
    const Ctl controls[] = {
        // basic
        {"TabSheet1", "cbb_BauRate", "QComboBox"}, {"TabSheet1", "btn_SetBauRate", "QPushButton"},
        {"TabSheet1", "cbb_Flowcontrol", "QComboBox"}, {"TabSheet1", "btn_flowcontrol", "QPushButton"},
        {"TabSheet1", "cbb_Codepage", "QComboBox"}, {"TabSheet1", "btn_SetCodepage", "QPushButton"},
        {"TabSheet1", "cbb_FontValue", "QComboBox"}, {"TabSheet1", "cbb_Dark", "QComboBox"},
        {"TabSheet1", "cbb_Forcepaper", "QComboBox"}, {"TabSheet1", "cbb_CutPaperType", "QComboBox"},
        {"TabSheet1", "chk_buzzer", "QCheckBox"}, {"TabSheet1", "chk_Drawer", "QCheckBox"},
        {"TabSheet1", "chk_CutPaper", "QCheckBox"}, {"TabSheet1", "chk_AutoprintLast", "QCheckBox"},
        {"TabSheet1", "btn_SetForcepaper", "QPushButton"}, {"TabSheet1", "edt_sleepTime", "QSpinBox"},
        {"TabSheet1", "edt_poweroffTime", "QSpinBox"}, {"TabSheet1", "btn_SetpoweroffTime", "QPushButton"},
        {"TabSheet1", "btn_SetAllPara", "QPushButton"}, {"TabSheet1", "btn_SetReset", "QPushButton"},
        // Bluetooth
        {"TabSheet2", "GroupBox3", "QGroupBox"}, {"TabSheet2", "edt_lyName", "QLineEdit"},
        {"TabSheet2", "edt_smlyName", "QLineEdit"}, {"TabSheet2", "edt_lyPsw", "QLineEdit"},
        {"TabSheet2", "edt_lyType", "QLineEdit"}, {"TabSheet2", "rg_lyMode", "TRadioGroup"},
        {"TabSheet2", "rg_lyPswcheck", "TRadioGroup"}, {"TabSheet2", "btn_SetlyPara", "QPushButton"},
        {"TabSheet2", "grp2", "QGroupBox"}, {"TabSheet2", "cbb_lyWorkMode", "QComboBox"},
        {"TabSheet2", "btn_lyWorkMode", "QPushButton"}, {"TabSheet2", "grp1", "QGroupBox"},
        {"TabSheet2", "mmo_1", "QPlainTextEdit"}, {"TabSheet2", "btn_SendLYTxt", "QPushButton"},
        // Wi-Fi
        {"TabSheet3", "grp9", "QGroupBox"}, {"TabSheet3", "edt_GuangboName", "QLineEdit"},
        {"TabSheet3", "edt_APPsw", "QLineEdit"}, {"TabSheet3", "btn_SetAPMode", "QPushButton"},
        {"TabSheet3", "grp8", "QGroupBox"}, {"TabSheet3", "edt_SSID", "QLineEdit"},
        {"TabSheet3", "edt_StaModePsw", "QLineEdit"}, {"TabSheet3", "rb_AutoIp", "QRadioButton"},
        {"TabSheet3", "rb_StaticIP", "QRadioButton"}, {"TabSheet3", "edt_IPaddress", "QLineEdit"},
        {"TabSheet3", "edt_Mask", "QLineEdit"}, {"TabSheet3", "edt_Gateway", "QLineEdit"},
        {"TabSheet3", "edt_Port", "QLineEdit"}, {"TabSheet3", "btn_SetSTAMode", "QPushButton"},
        {"TabSheet3", "btn_CloseWifi", "QPushButton"},
        // Ethernet
        {"TabSheet4", "edt_NetIPAddress", "QLineEdit"}, {"TabSheet4", "btn_NetWorkSetIP", "QPushButton"},
        {"TabSheet4", "edt_Subnetmask", "QLineEdit"}, {"TabSheet4", "btn_Subnetmask", "QPushButton"},
        {"TabSheet4", "edt_gatewayt", "QLineEdit"}, {"TabSheet4", "btn_gatewayt", "QPushButton"},
        {"TabSheet4", "Edit3", "QLineEdit"}, {"TabSheet4", "Edit5", "QLineEdit"},
        {"TabSheet4", "edt_macaddo", "QLineEdit"}, {"TabSheet4", "edt_macaddt", "QLineEdit"},
        {"TabSheet4", "edt_macaddfr", "QLineEdit"}, {"TabSheet4", "edt_macaddfor", "QLineEdit"},
        {"TabSheet4", "btn_netgatewayt", "QPushButton"}, {"TabSheet4", "edt_Netport", "QLineEdit"},
        {"TabSheet4", "btn_Netport", "QPushButton"}, {"TabSheet4", "edt_NetWorkPort", "QLineEdit"},
        {"TabSheet4", "btn_OpenEthernet", "QPushButton"}, {"TabSheet4", "btn_CloseEthernet", "QPushButton"},
        // infrared
        {"TabSheet5", "rb_notInfrared", "QRadioButton"}, {"TabSheet5", "rb_Infrared", "QRadioButton"},
        {"TabSheet5", "cbb_InfraredBaurate", "QComboBox"}, {"TabSheet5", "cbb_irdaProtecl", "QComboBox"},
        {"TabSheet5", "btn_SetInfraredPara", "QPushButton"},
        // download
        {"TabSheet6", "edt_Prgfile", "QLineEdit"}, {"TabSheet6", "btn_OpenPrg", "QPushButton"},
        {"TabSheet6", "edt_WaitTime", "QLineEdit"}, {"TabSheet6", "btn_UpdatePrg", "QPushButton"},
        {"TabSheet6", "bt_firmware", "QPushButton"}, {"TabSheet6", "edt_FontFile", "QLineEdit"},
        {"TabSheet6", "btn_OpenFont", "QPushButton"}, {"TabSheet6", "edt_FontAddress", "QLineEdit"},
        {"TabSheet6", "btn_UpdateFont", "QPushButton"}, {"TabSheet6", "edt_StartAddress", "QLineEdit"},
        {"TabSheet6", "edt_ReadLength", "QLineEdit"}, {"TabSheet6", "btn_ReadFont", "QPushButton"},
        {"TabSheet6", "ListBox1", "QListWidget"}, {"TabSheet6", "btn_OpenLogo", "QPushButton"},
        {"TabSheet6", "btn_DeleteLogo", "QPushButton"}, {"TabSheet6", "btn_DownLogo", "QPushButton"},
        {"TabSheet6", "btn_PrintLogo", "QPushButton"}, {"TabSheet6", "btn_EpsonDn", "QPushButton"},
        // black mark
        {"TabSheet8", "btn__Set_black_mode", "QPushButton"}, {"TabSheet8", "btn__Cance_black_mark", "QPushButton"},
        {"TabSheet8", "edt__Black_look_distance", "QLineEdit"}, {"TabSheet8", "btn_But_Black_look_dis_set", "QPushButton"},
        {"TabSheet8", "edt__Black_width", "QLineEdit"}, {"TabSheet8", "btn__Black_width_set", "QPushButton"},
        {"TabSheet8", "edt_cutter_optocoupler", "QLineEdit"}, {"TabSheet8", "btn_1", "QPushButton"},
        {"TabSheet8", "edt_2", "QLineEdit"}, {"TabSheet8", "btn_2", "QPushButton"},
        {"TabSheet8", "btn_3", "QPushButton"}, {"TabSheet8", "btn_4", "QPushButton"},
        {"TabSheet8", "btn_5", "QPushButton"},
        // product
        {"TabSheet7", "edt_DeviceName", "QLineEdit"}, {"TabSheet7", "edt_DeviceSerialNo", "QLineEdit"},
        {"TabSheet7", "rb_Minus", "QRadioButton"}, {"TabSheet7", "rb_Plus", "QRadioButton"},
        {"TabSheet7", "btn_minus", "QPushButton"}, {"TabSheet7", "btn_Plus", "QPushButton"},
        {"TabSheet7", "btn_SetDevicePara", "QPushButton"}, {"TabSheet7", "cbb_UsbDeviceTpe", "QComboBox"},
        {"TabSheet7", "btn_SetUsbDeviceType", "QPushButton"}, {"TabSheet7", "cbb_PaperType", "QComboBox"},
        {"TabSheet7", "btn_SetPaperType", "QPushButton"}, {"TabSheet7", "cbb_PrinterOrder", "QComboBox"},
        {"TabSheet7", "btn_SetPrinterOrder", "QPushButton"}, {"TabSheet7", "edt_RptTime", "QSpinBox"},
        {"TabSheet7", "btn_SetRptTime", "QPushButton"}, {"TabSheet7", "Cbx_Bluetooth", "QComboBox"},
        {"TabSheet7", "btn_bluetooth", "QPushButton"}, {"TabSheet7", "cbb_PaperSize", "QComboBox"},
        {"TabSheet7", "btn_SetPaperSize", "QPushButton"}, {"TabSheet7", "cbb_LcdDark", "QComboBox"},
        {"TabSheet7", "btn_SetLcdDark", "QPushButton"}, {"TabSheet7", "cbb_1", "QComboBox"},
        {"TabSheet7", "btn_SetFeedKey", "QPushButton"}, {"TabSheet7", "mmo_SendData", "QPlainTextEdit"},
        {"TabSheet7", "chk_HexFlag", "QCheckBox"}, {"TabSheet7", "btn_SendData", "QPushButton"},
        {"TabSheet7", "btn_Clear", "QPushButton"},
        // other
        {"TabSheet9", "cbb_ProtocolType", "QComboBox"}, {"TabSheet9", "btn_SetProtocol", "QPushButton"},
        {"TabSheet9", "cbb_2", "QComboBox"}, {"TabSheet9", "btn_6", "QPushButton"},
        {"TabSheet9", "cbb_PrintSpeed", "QComboBox"}, {"TabSheet9", "btn_SetPrintSpeed", "QPushButton"},
        {"TabSheet9", "btn_SetTime", "QPushButton"}, {"TabSheet9", "btn_GetTime", "QPushButton"},
    };
    // Collects the names of the rows handled so far, for the duplicate check at the end of the
    // loop.
    QSet<QString> seen;
    for (const Ctl& c : controls) {
        // findChildren() searches the whole tree below the form, not just direct children. Its
        // size therefore reveals both a missing control (0 hits) and a name used twice (2 hits).
        const QList<QWidget*> all = Form->findChildren<QWidget*>(QString::fromLatin1(c.name));
        // This has to be an ASSERT: with 0 hits the list is empty, and taking front() of an empty
        // list is undefined.
        ASSERT_EQ(all.size(), 1) << c.name;  // names are unique in the window
        QWidget* w = all.front();
        EXPECT_TRUE(w->inherits(c.kind)) << c.name << " is " << w->metaObject()->className();
        // isAncestorOf() follows the chain of parents, so a control nested in a group box still
        // counts as being on the page.
        EXPECT_TRUE(Find(c.page)->isAncestorOf(w)) << c.name << " not on " << c.page;
        // Guards the table, not the window: a row entered twice would pass the checks above both
        // times, since the widget itself is still unique.
        EXPECT_FALSE(seen.contains(QString::fromLatin1(c.name))) << c.name;
        seen.insert(QString::fromLatin1(c.name));
    }
    // Every list accepts typed text.
    for (QComboBox* box : Form->findChildren<QComboBox*>()) EXPECT_TRUE(box->isEditable()) << box->objectName().toStdString();
}

// Checks the values without calling show(), because a show reads choices from the settings file
// and copies the current language lists, which could replace what is expected here.
TEST_F(SettingsWindowTest, BasicPageInitialValues)
{
    EXPECT_EQ(Items(Combo("cbb_BauRate")), (QStringList{"1200", "2400", "4800", "9600", "19200", "38400", "57600",
                                                        "115200", "230400", "460800", "921600"}));
    EXPECT_EQ(Combo("cbb_BauRate")->currentText(), QStringLiteral("9600"));
    // Counting from 0, the entries 1200, 2400, 4800, 9600 give index 3. Text and index are checked
    // separately because the text of an editable box can differ from its chosen entry.
    EXPECT_EQ(ItemIndex(Combo("cbb_BauRate")), 3);
    EXPECT_EQ(Items(Combo("cbb_Codepage")), kCodePages);
    // Index 4 of kCodePages is "CP437:USA/Standard Europe".
    EXPECT_EQ(ItemIndex(Combo("cbb_Codepage")), 4);
    EXPECT_EQ(Items(Combo("cbb_FontValue")), (QStringList{"9x17", "12x24", "9x24", "16x18"}));
    EXPECT_EQ(Combo("cbb_FontValue")->currentText(), QStringLiteral("12x24"));
    EXPECT_EQ(Items(Combo("cbb_Dark")), (QStringList{"微淡", "正常", "微浓", "高浓度"}));
    EXPECT_EQ(Combo("cbb_Dark")->currentText(), QStringLiteral("正常"));
    EXPECT_EQ(Items(Combo("cbb_Forcepaper")), (QStringList{"0X0A", "0X0D"}));
    EXPECT_EQ(Combo("cbb_Forcepaper")->currentText(), QStringLiteral("0X0A"));
    EXPECT_EQ(Items(Combo("cbb_CutPaperType")), (QStringList{"不切", "最后一张切", "指令切", "单张切"}));
    EXPECT_EQ(Combo("cbb_CutPaperType")->currentText(), QStringLiteral("不切"));
    // The flow-control list shows its first text with no entry chosen.
    EXPECT_EQ(Items(Combo("cbb_Flowcontrol")), (QStringList{"软件流控", "硬件流控"}));
    EXPECT_EQ(Combo("cbb_Flowcontrol")->currentText(), QStringLiteral("软件流控"));
    // Asks currentIndex() directly, since ItemIndex() counts a text equal to an entry as that
    // entry, as "115200" shows in the last test. It could not tell this state from a chosen first
    // entry.
    EXPECT_EQ(Combo("cbb_Flowcontrol")->currentIndex(), -1);

    EXPECT_TRUE(Find<QCheckBox>("chk_buzzer")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chk_CutPaper")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chk_Drawer")->isChecked());
    // Enabled and checked are independent in Qt, so both are tested: a disabled box could still be
    // ticked.
    EXPECT_FALSE(Find<QCheckBox>("chk_Drawer")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>("chk_AutoprintLast")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chk_AutoprintLast")->isEnabled());
    EXPECT_EQ(Find<QCheckBox>("chk_AutoprintLast")->text(), QStringLiteral("自动打印最后一单"));

    auto* sleep = Find<QSpinBox>("edt_sleepTime");
    auto* off = Find<QSpinBox>("edt_poweroffTime");
    EXPECT_EQ(sleep->value(), 60);
    EXPECT_EQ(off->value(), 7200);
    for (QSpinBox* s : {sleep, off}) {
        EXPECT_EQ(s->minimum(), 0);
        // QSpinBox has a default maximum of 99 and clamps larger values to it, so the 7200 above
        // depends on the form raising the range. The limit of 999999999 still fits the 32-bit int
        // the box works with.
        EXPECT_EQ(s->maximum(), 999999999);
    }
    const std::pair<const char*, QString> captions[] = {
        {"btn_SetBauRate", "设置"}, {"btn_SetAllPara", "设置全部参数"}, {"btn_SetReset", "恢复默认设置"},
        {"chk_buzzer", "蜂鸣器"}, {"chk_Drawer", "钱箱"}, {"chk_CutPaper", "切刀"},
    };
    // QAbstractButton is the common base of push buttons and check boxes, which lets one loop read
    // the captions of both kinds.
    for (const auto& [name, text] : captions) EXPECT_EQ(Find<QAbstractButton>(name)->text(), text) << name;
}

// Goes through the remaining pages by property rather than by page: texts, length limits, flags,
// radio groups and lists. A new control may therefore need an entry in more than one of the
// tables.
TEST_F(SettingsWindowTest, OtherPagesInitialValues)
{
    // An empty string is a real expectation here: edt_cutter_optocoupler and edt_DeviceSerialNo
    // must start blank.
    const std::pair<const char*, QString> edits[] = {
        {"edt_lyType", "1"}, {"edt_IPaddress", "192.168.1.87"}, {"edt_Mask", "255.255.255.0"},
        {"edt_Gateway", "192.168.1.1"}, {"edt_Port", "9100"}, {"edt_NetIPAddress", "192.168.1.87"},
        {"edt_Subnetmask", "255.255.255.0"}, {"edt_gatewayt", "192.168.1.1"}, {"Edit3", "AB"}, {"Edit5", "CD"},
        {"edt_macaddo", "65"}, {"edt_macaddt", "66"}, {"edt_macaddfr", "67"}, {"edt_macaddfor", "68"},
        {"edt_Netport", "9100"}, {"edt_NetWorkPort", "12345678"}, {"edt__Black_look_distance", "400"},
        {"edt__Black_width", "40"}, {"edt_cutter_optocoupler", ""}, {"edt_DeviceSerialNo", ""},
    };
    for (const auto& [name, text] : edits) EXPECT_EQ(Find<QLineEdit>(name)->text(), text) << name;
    const std::pair<const char*, int> maxLengths[] = {
        {"edt_lyName", 20}, {"edt_smlyName", 20}, {"edt_lyPsw", 13}, {"edt_GuangboName", 32}, {"edt_APPsw", 32},
        {"edt_SSID", 32}, {"edt_StaModePsw", 32}, {"edt_IPaddress", 15}, {"edt_NetIPAddress", 15},
        {"edt_Netport", 5}, {"edt_NetWorkPort", 8}, {"edt_macaddo", 2}, {"edt__Black_look_distance", 4},
        {"edt__Black_width", 3}, {"edt_cutter_optocoupler", 4}, {"edt_2", 3}, {"edt_DeviceName", 20},
        {"edt_DeviceSerialNo", 20},
    };
    // QLineEdit allows 32767 characters unless told otherwise, so a field whose limit was
    // forgotten in the form fails here.
    for (const auto& [name, len] : maxLengths) EXPECT_EQ(Find<QLineEdit>(name)->maxLength(), len) << name;
    // Password mode changes what is drawn, not what is stored: text() still returns the typed
    // characters.
    for (const char* pw : {"edt_lyPsw", "edt_APPsw", "edt_StaModePsw"})
        EXPECT_EQ(Find<QLineEdit>(pw)->echoMode(), QLineEdit::Password) << pw;
    EXPECT_TRUE(Find<QLineEdit>("Edit3")->isReadOnly());
    EXPECT_TRUE(Find<QLineEdit>("edt_WaitTime")->isReadOnly());
    EXPECT_EQ(Find<QLineEdit>("edt_cutter_optocoupler")->toolTip(), QStringLiteral("值在0-1700"));
    EXPECT_FALSE(Find<QPushButton>("btn_2")->isEnabled());
    // isHidden() is used because isVisible() is false for any control as long as its window is not
    // shown. isHidden() tells a button that was hidden itself from one that merely waits for its
    // window.
    EXPECT_TRUE(Find<QPushButton>("btn_minus")->isHidden());
    EXPECT_TRUE(Find<QPushButton>("btn_Plus")->isHidden());
    EXPECT_TRUE(Find<QCheckBox>("chk_HexFlag")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("rb_StaticIP")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("rb_Infrared")->isChecked());
    // Neither direction is chosen at the start. Qt permits this in an exclusive group until the
    // first choice, and the serial number then stays unchanged after a successful setting.
    EXPECT_FALSE(Find<QRadioButton>("rb_Minus")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("rb_Plus")->isChecked());
    // ExtendedSelection lets the user mark several entries with Ctrl or Shift, so code working on
    // this list must expect more than one selected row.
    EXPECT_EQ(Find<QListWidget>("ListBox1")->selectionMode(), QAbstractItemView::ExtendedSelection);

    auto* mode = Find<TRadioGroup>("rg_lyMode");
    EXPECT_EQ(mode->items(), (QStringList{"未安装蓝牙", "单模蓝牙", "双模蓝牙"}));
    EXPECT_EQ(mode->itemIndex(), 1);
    EXPECT_EQ(mode->columns(), 3);
    auto* check = Find<TRadioGroup>("rg_lyPswcheck");
    // The second and third texts are equal, so the index is what tells these two choices apart.
    EXPECT_EQ(check->items(), (QStringList{"需要密码鉴权", "不需要密码鉴权", "不需要密码鉴权"}));
    EXPECT_EQ(check->itemIndex(), 0);

    // Name, entries in order, and the entry chosen at the start. The order carries meaning because
    // choices are checked by index: in cbb_PaperSize "1寸" comes last, at index 3, not first.
    const std::tuple<const char*, QStringList, int> lists[] = {
        {"cbb_lyWorkMode", {"高速模式", "正常模式"}, 1},
        {"cbb_InfraredBaurate", {"9600", "19200", "38400", "57600", "115200"}, 0},
        {"cbb_irdaProtecl", {"原始红外", "IRDA"}, 0},
        {"cbb_UsbDeviceTpe", {"USB虚拟串口", "USB打印口"}, 0},
        {"cbb_PaperType", {"热敏票据纸", "热敏标签纸", "热敏孔洞纸", "热敏黑标纸"}, 0},
        {"cbb_PrinterOrder", {"倒序", "正序"}, 0},
        {"Cbx_Bluetooth", {"开启蓝牙隐身", "取消蓝牙隐身"}, 0},
        {"cbb_PaperSize", {"2寸", "3寸", "4寸", "1寸"}, 0},
        {"cbb_LcdDark", {"浓度等级1", "浓度等级2", "浓度等级3", "浓度等级4", "浓度等级5", "浓度等级6", "浓度等级7", "浓度等级8"}, 0},
        {"cbb_1", {"关闭", "开启"}, 0},
        {"cbb_ProtocolType", {"ESC", "CPCL", "TSPL"}, 0},
        {"cbb_2", {"关闭", "开启"}, 0},
        {"cbb_PrintSpeed", {"1", "2", "3", "4", "5", "6", "7", "8"}, 0},
    };
    for (const auto& [name, items, index] : lists) {
        EXPECT_EQ(Items(Combo(name)), items) << name;
        // Index 1 for cbb_lyWorkMode is "正常模式"; the other lists in the table start at their first
        // entry.
        EXPECT_EQ(ItemIndex(Combo(name)), index) << name;
    }
    auto* rpt = Find<QSpinBox>("edt_RptTime");
    EXPECT_EQ(rpt->value(), 30);
    // The range starts at 1, so the box cannot deliver 0, and its upper end lies above the
    // QSpinBox default of 99.
    EXPECT_EQ(rpt->minimum(), 1);
    EXPECT_EQ(rpt->maximum(), 255);
}

// Pins down how ItemIndex() and SetItemIndex() treat an editable list: the answer has to agree
// with the text on screen, whether that text was typed or picked.
TEST_F(SettingsWindowTest, ChosenEntryOfAListWithEditField)
{
    QComboBox* baud = Combo("cbb_BauRate");
    baud->setEditText(QStringLiteral("12345"));  // a typed rate the list does not hold
    // A typed text without a matching entry yields -1, so code that uses the index must handle
    // "nothing chosen" even though the field is not empty.
    EXPECT_EQ(ItemIndex(baud), -1);
    baud->setEditText(QStringLiteral("115200"));  // a typed entry text counts as that entry
    // Index 7 follows from the list 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, counted
    // from 0.
    EXPECT_EQ(ItemIndex(baud), 7);
    SetItemIndex(baud, 10);
    EXPECT_EQ(ItemIndex(baud), 10);
    EXPECT_EQ(baud->currentText(), QStringLiteral("921600"));
    SetItemIndex(baud, -1);
    EXPECT_EQ(ItemIndex(baud), -1);
    // Choosing -1 must also clear the edit field. If "921600" stayed there, the text would match
    // entry 10 again.
    EXPECT_EQ(baud->currentText(), QString());

    // The third of the four "Reversed" entries stays itself.
    QComboBox* cp = Combo("cbb_Codepage");
    SetItemIndex(cp, 17);
    // A search by text alone would stop at the first "Reversed", position 15, and return the wrong
    // code page. The chosen index has to win when its text still matches.
    EXPECT_EQ(ItemIndex(cp), 17);

    QComboBox* dark = Combo("cbb_Dark");
    dark->setEditText(QStringLiteral("GANZ DUNKEL"));
    EXPECT_EQ(ItemIndex(dark), -1);

    auto* mode = Find<TRadioGroup>("rg_lyMode");
    mode->setItemIndex(-1);
    // A radio group accepts -1 as "no item checked" and reports it back unchanged.
    EXPECT_EQ(mode->itemIndex(), -1);
    mode->setItemIndex(7);  // beyond the last item: the last
    // The three items have the indexes 0 to 2, so 7 is clamped to 2 instead of being ignored or
    // clearing the choice.
    EXPECT_EQ(mode->itemIndex(), 2);
}
