// Language files: captions, hints, edit texts, the text lists and the
// messages of the text table, for both windows.
#include "MainTestSupport.h"

#include "AnsiCodec.h"
#include "IniFile.h"
#include "UntPara.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Builds the path from __FILE__, so it points into the source tree that was compiled, and a
// relative __FILE__ is resolved against the working directory. The trailing slash in
// "../../app/lang/" has to stay because the name is simply appended to it.
QString ShippedLanguageFile(const char* name)
{
    // tests/app/ -> app/lang/
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../../app/lang/")) +
           QString::fromLatin1(name);
}

// Tests write their .lng files into the fixture's directory and then call ApplyLanguage. The files
// are read at that call, not when the window is created, so a test may write one after Create()
// and still see its texts.
class LanguageTest : public MainWindowTest {
protected:
    // Stores the text as UTF-8. The assertion returns from this helper only; after a failed write
    // the calling test runs on.
    void WriteLng(const char* name, const QString& text)
    {
        ASSERT_TRUE(WriteFileBytes(Path(QString::fromLatin1(name)), text.toUtf8()));
    }
};

}  // namespace

TEST_F(LanguageTest, IndexOneReadsEnglishAndEveryOtherIndexReadsChinese)
{
    WriteLng("English.lng", QStringLiteral("[FrmMain]\nbtn_Test.Caption=EN test\n[String]\nsConnectOKstr=EN ok\n"));
    WriteLng("Chinese.lng", QStringLiteral("[FrmMain]\nbtn_Test.Caption=ZH test\n[String]\nsConnectOKstr=ZH ok\n"));
    TFrmMain& f = Create();
    auto* test = W<QPushButton>("btn_Test");
    // A Chinese case comes after each English one, so "ZH" can never be a leftover of the step
    // before. -1 and 5 stand for indexes below and above the two languages.
    const std::pair<int, const char*> cases[] = {{1, "EN"}, {-1, "ZH"}, {1, "EN"}, {5, "ZH"}, {1, "EN"}, {0, "ZH"}};
    for (const auto& [index, lang] : cases) {
        f.ApplyLanguage(index);
        EXPECT_EQ(test->text(), QString::fromLatin1(lang) + QStringLiteral(" test")) << index;
        EXPECT_EQ(uDef::Get(uDef::sConnectOKstr), QString::fromLatin1(lang) + QStringLiteral(" ok")) << index;
    }
}

TEST_F(LanguageTest, MissingFilesChangeNothing)
{
    // No language file has been written at this point, so both ApplyLanguage calls below must
    // leave the built-in texts standing.
    TFrmMain& f = Create();
    auto* test = W<QPushButton>("btn_Test");
    const QStringList trans = uDef::sTransMode;
    f.ApplyLanguage(1);
    f.ApplyLanguage(0);
    EXPECT_EQ(test->text(), QStringLiteral("测试通讯"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Lumetra Setting Tool V1.0"));
    EXPECT_EQ(uDef::sTransMode, trans);
    EXPECT_EQ(uDef::sConnectErrorstr, QStringLiteral("通讯失败，请选择正确的端口和波特率"));
    // Only English missing: choosing English keeps what Chinese gave.
    WriteLng("Chinese.lng", QStringLiteral("[FrmMain]\nbtn_Test.Caption=ZH test\n"));
    // Chinese sets the button to "ZH test"; the following call for English finds no file and must
    // not fall back to the built-in caption.
    f.ApplyLanguage(0);
    f.ApplyLanguage(1);
    EXPECT_EQ(test->text(), QStringLiteral("ZH test"));
}

// A key that is present with nothing after the equals sign differs from a missing key: it empties
// the text. For a control or a window caption that is final, because the next language skips texts
// that are empty.
TEST_F(LanguageTest, EmptyValueEmptiesTheTextAndAnEmptyTextReadsNoKeyAfterwards)
{
    WriteLng("English.lng", QStringLiteral("[FrmMain]\nbtn_Test.Caption=\nCaption=\n[Trans Mode]\n1=\n[String]\nsMsg3=\n"));
    // Offers "again" for the button, the caption and list entry 1, so that the second switch shows
    // which of the three still read their key. Only the list entry does.
    WriteLng("Chinese.lng", QStringLiteral("[FrmMain]\nbtn_Test.Caption=again\nCaption=again\n[Trans Mode]\n1=again\n"));
    TFrmMain& f = Create();
    f.ApplyLanguage(1);
    EXPECT_EQ(W<QPushButton>("btn_Test")->text(), QString());
    EXPECT_EQ(f.windowTitle(), QString());
    EXPECT_EQ(uDef::sTransMode.value(1), QString());
    EXPECT_EQ(uDef::sMsg3, QString());
    f.ApplyLanguage(0);
    // Controls and the caption with an empty text are skipped; table
    // entries are read whatever their value.
    EXPECT_EQ(W<QPushButton>("btn_Test")->text(), QString());
    EXPECT_EQ(f.windowTitle(), QString());
    EXPECT_EQ(uDef::sTransMode.value(1), QStringLiteral("again"));
}

// Edits, combo boxes and the memo have no caption of their own; the language file still addresses
// their text with the .Caption suffix.
TEST_F(LanguageTest, EditAndComboTextsAreKeyedByCaption)
{
    WriteLng("Chinese.lng", QStringLiteral("[FrmMain]\n"
                                           "edt_Ipaddress.Caption=172.16.0.9\n"
                                           "cbb_DevBauRate.Caption=19200\n"
                                           "cbb_Check.Caption=EVEN\n"
                                           "cbb_Lpt.Caption=LPT9\n"
                                           "Memo1.Caption=hidden\n"));
    TFrmMain& f = Create();
    f.ApplyLanguage(0);
    EXPECT_EQ(W<QLineEdit>("edt_Ipaddress")->text(), QStringLiteral("172.16.0.9"));
    EXPECT_EQ(W<QComboBox>("cbb_DevBauRate")->currentText(), QStringLiteral("19200"));
    // A pick list can only show one of its items.
    EXPECT_EQ(W<QComboBox>("cbb_Check")->currentText(), QStringLiteral("EVEN"));
    EXPECT_EQ(W<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("hidden"));
    // An empty port edit gets no text.
    W<QLineEdit>("edt_Port")->clear();
    // Both keys must have no effect: edt_Port was just cleared, and an empty text is not looked
    // up; "nothing like it" matches no item of cbb_Check, so the EVEN chosen by the first file
    // stays.
    WriteLng("Chinese.lng", QStringLiteral("[FrmMain]\nedt_Port.Caption=1234\ncbb_Check.Caption=nothing like it\n"));
    f.ApplyLanguage(0);
    EXPECT_EQ(W<QLineEdit>("edt_Port")->text(), QString());
    EXPECT_EQ(W<QComboBox>("cbb_Check")->currentText(), QStringLiteral("EVEN"));
}

TEST_F(LanguageTest, HintsAreReadOnlyForControlsThatHaveOne)
{
    WriteLng("English.lng", QStringLiteral("[FrmMain]\nbtn_Test.Hint=Tests the link\nbtn_SetPara.Hint=never\n"));
    TFrmMain& f = Create();
    // The old hint has to be set before ApplyLanguage, since a control without one is passed over.
    // btn_SetPara is such a control, and its "never" must not show up.
    W<QPushButton>("btn_Test")->setToolTip(QStringLiteral("old hint"));
    f.ApplyLanguage(1);
    EXPECT_EQ(W<QPushButton>("btn_Test")->toolTip(), QStringLiteral("Tests the link"));
    EXPECT_EQ(W<QPushButton>("btn_SetPara")->toolTip(), QString());
}

TEST_F(LanguageTest, SectionsAndKeysCompareWithoutCase)
{
    // Each name is written in another case than the code uses, for the sections as well as for the
    // control, list and message keys.
    WriteLng("English.lng", QStringLiteral("[frmmain]\nBTN_TEST.CAPTION=Test\n[trans mode]\n0=Serial\n[STRING]\nSCONNECTOKSTR=OK\n"));
    TFrmMain& f = Create();
    f.ApplyLanguage(1);
    EXPECT_EQ(W<QPushButton>("btn_Test")->text(), QStringLiteral("Test"));
    EXPECT_EQ(uDef::sTransMode.value(0), QStringLiteral("Serial"));
    EXPECT_EQ(uDef::sConnectOKstr, QStringLiteral("OK"));
}

TEST_F(LanguageTest, TheOtherWindowIsFoundByNameWithItsTabsAndHints)
{
    // A stand-in settings window, found among the top-level windows.
    ASSERT_EQ(FrmPara, nullptr);
    // Has no parent, which makes it a top-level window, and lives on the stack, so the widgets
    // parented to it below are destroyed with it.
    QWidget para;
    // The object name does double duty: the window is found by it, and it names the section of the
    // language file.
    para.setObjectName(QStringLiteral("FrmPara"));
    para.setWindowTitle(QStringLiteral("Lumetra Setting Tool"));
    auto* layout = new QVBoxLayout(&para);
    auto* tabs = new QTabWidget(&para);
    tabs->setObjectName(QStringLiteral("PageControl1"));
    // Created without a parent; addTab hands it over to the tab widget.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    // The tab's text belongs to the tab widget, not to the page. The file nevertheless names it by
    // the page's object name, as TabSheet1.Caption.
    tabs->addTab(page, QStringLiteral("基本设置"));
    auto* check = new QCheckBox(QStringLiteral("切刀"), page);
    check->setObjectName(QStringLiteral("chk_Cutter"));
    check->setToolTip(QStringLiteral("提示"));
    auto* pick = new QComboBox(page);
    pick->setObjectName(QStringLiteral("cbb_Dark"));
    // Filling an empty combo box selects item 0, so the index 1 expected at the end can only come
    // from the cbb_Dark key.
    pick->addItems({QStringLiteral("微淡"), QStringLiteral("正常")});
    layout->addWidget(tabs);

    // chk_Cutter appears in both sections. If the [FrmMain] entry reached this window, the check
    // box would read "wrong window" instead of "Cutter".
    WriteLng("English.lng", QStringLiteral("[FrmPara]\nCaption=Lumetra Setting Tool (EN)\nTabSheet1.Caption=Basic\n"
                                           "chk_Cutter.Caption=Cutter\nchk_Cutter.Hint=Cuts the paper\n"
                                           "cbb_Dark.Caption=正常\n"
                                           "[FrmMain]\nchk_Cutter.Caption=wrong window\n"));
    TFrmMain& f = Create();
    f.ApplyLanguage(1);
    EXPECT_EQ(para.windowTitle(), QStringLiteral("Lumetra Setting Tool (EN)"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Basic"));
    EXPECT_EQ(check->text(), QStringLiteral("Cutter"));
    EXPECT_EQ(check->toolTip(), QStringLiteral("Cuts the paper"));
    EXPECT_EQ(pick->currentIndex(), 1);
}

TEST_F(LanguageTest, TheSettingsWindowTakesItsCaptionFromItsSection)
{
    TFrmMain& f = Create();
    TFrmPara para;
    // The global points at a window on this stack and is set back to null before that window goes
    // away.
    FrmPara = &para;
    f.AttachSettingsWindow(&para);
    EXPECT_EQ(para.objectName(), QStringLiteral("FrmPara"));
    const QString title = para.windowTitle();
    // An empty title would be skipped by ApplyLanguage, and the caption check below could not
    // succeed.
    ASSERT_FALSE(title.isEmpty());
    // One of its buttons, whatever it is.
    QAbstractButton* button = nullptr;
    // Looks for a button that a language file can reach: it needs a name to form the key and a
    // text that is not empty. Names starting with "qt_" belong to widgets Qt creates for itself.
    for (QAbstractButton* b : para.findChildren<QAbstractButton*>())
        if (!b->objectName().isEmpty() && !b->objectName().startsWith(QStringLiteral("qt_")) && !b->text().isEmpty()) {
            button = b;
            break;
        }
    // The file is put together at run time from the name of the button found. Without such a
    // button only the window caption is checked.
    QString text = QStringLiteral("[FrmPara]\nCaption=Settings EN\n");
    if (button) text += button->objectName() + QStringLiteral(".Caption=Button EN\n");
    WriteLng("English.lng", text);
    f.ApplyLanguage(1);
    EXPECT_EQ(para.windowTitle(), QStringLiteral("Settings EN"));
    if (button) {
        EXPECT_EQ(button->text(), QStringLiteral("Button EN"));
    }
    FrmPara = nullptr;
}

TEST_F(LanguageTest, ChoosingALanguageInTheBoxAppliesItAndRenamesTheLink)
{
    WriteLng("English.lng", QStringLiteral("[Trans Mode]\n0=Serial\n1=Ethernet\n2=USB\n3=Parallel\n[FrmMain]\nlbl_language.Caption=Language\n"));
    TFrmMain& f = Create();
    // Selects the Ethernet link, which is entry 1 of [Trans Mode]; the label must show that entry
    // in the new language.
    W<QRadioButton>("RadioButton2")->click();
    auto* box = W<QComboBox>("cbb_Language");
    box->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit box->activated(1);
    EXPECT_EQ(W<QLabel>("lbl_TranMsg")->text(), QStringLiteral("Ethernet"));
    EXPECT_EQ(W<QLabel>("lbl_language")->text(), QStringLiteral("Language"));
    (void)f;
}

TEST_F(LanguageTest, ShowingTheWindowAppliesTheRememberedLanguage)
{
    // The remembered values must be on disk before the window is shown. Language=1 selects
    // English.lng, and TranMode=2 selects entry 2 of [Trans Mode], "Current link: USB". Nothing
    // here calls ApplyLanguage directly.
    ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("sysconfig.ini")), "[MainDefault]\nLanguage=1\nTranMode=2\n"));
    WriteLng("English.lng", QStringLiteral("[Trans Mode]\n2=Current link: USB\n[FrmMain]\nbtn_Test.Caption=Test\n"));
    TFrmMain& f = Create();
    f.SetUsbDeviceItems({QStringLiteral("VID_1&PID_2"), QStringLiteral("VID_3&PID_4")});
    f.show();
    EXPECT_EQ(W<QPushButton>("btn_Test")->text(), QStringLiteral("Test"));
    EXPECT_EQ(W<QLabel>("lbl_TranMsg")->text(), QStringLiteral("Current link: USB"));
    EXPECT_EQ(W<QComboBox>("cbb_UsbDeviceList")->currentIndex(), 0);
    f.hide();
    // Picks the second device while the window is hidden, so that the 0 expected after the next
    // show is a real reset.
    f.SetUsbDeviceIndex(1);
    f.show();  // back from the settings window: the first device again
    EXPECT_EQ(W<QComboBox>("cbb_UsbDeviceList")->currentIndex(), 0);
    f.hide();
}

// Runs the same text through ApplyLanguage twice, first as UTF-8 bytes and then as GBK bytes, and
// compares what reached a control, a list entry and a message.
TEST_F(LanguageTest, AnsiFileReadsLikeTheUtf8File)
{
    const QString text = QStringLiteral("[FrmMain]\nbtn_Test.Caption=测试通讯甲\n[Trans Mode]\n0=当前选择串口乙\n"
                                        "[String]\nsConnectErrorstr=通讯失败，丙\n");
    // Fixes the ANSI code page, so that the conversion and the reading don't depend on the
    // machine's locale.
    SetAnsiCodePage(QByteArrayLiteral("GBK"));
    const QByteArray gbk = StringToAnsi(text);
    // If both encodings gave the same bytes, the second round would prove nothing.
    ASSERT_NE(gbk, text.toUtf8());
    struct TResult {
        QString Button, Item, Message;
    };
    TResult results[2];
    const QByteArray files[2] = {text.toUtf8(), gbk};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("Chinese.lng")), files[i]));
        // Puts the table back first; otherwise the second round could pass with texts left by the
        // first.
        uDef::RestoreBuiltInTexts();
        TFrmMain& f = Create();
        f.ApplyLanguage(0);
        results[i] = {W<QPushButton>("btn_Test")->text(), uDef::sTransMode.value(0), uDef::sConnectErrorstr};
    }
    SetAnsiCodePage(QByteArray());
    EXPECT_EQ(results[0].Button, QStringLiteral("测试通讯甲"));
    EXPECT_EQ(results[1].Button, results[0].Button);
    EXPECT_EQ(results[1].Item, QStringLiteral("当前选择串口乙"));
    EXPECT_EQ(results[1].Message, QStringLiteral("通讯失败，丙"));
}

// ---------------------------------------------------------------------------
// The shipped language files
// ---------------------------------------------------------------------------

class ShippedLanguageTest : public LanguageTest {
protected:
    // The base class comes first because Path() needs its directory. QFile::copy refuses to
    // overwrite, so neither file may exist there yet. A failed assertion in SetUp keeps the test
    // body from running.
    void SetUp() override
    {
        LanguageTest::SetUp();
        for (const char* name : {"English.lng", "Chinese.lng"}) {
            const QString src = ShippedLanguageFile(name);
            ASSERT_TRUE(QFileInfo::exists(src)) << src.toStdString();
            ASSERT_TRUE(QFile::copy(src, Path(QString::fromLatin1(name))));
        }
    }

    // Main-window controls whose caption belongs in a language file: all
    // with a fixed text, not the ones that show user data.
    QStringList CaptionedControls()
    {
        // Holds buttons, labels and one group box, the three kinds the restore test can read. That
        // test also pairs captions by position, so the order must be the same on each call.
        return {QStringLiteral("GroupBox1"),    QStringLiteral("RadioButton1"), QStringLiteral("RadioButton2"),
                QStringLiteral("RadioButton3"), QStringLiteral("RadioButton4"), QStringLiteral("Label1"),
                QStringLiteral("Label2"),       QStringLiteral("Label3"),       QStringLiteral("lbl_language"),
                QStringLiteral("lbl_TranMsg"),  QStringLiteral("btn_Test"),     QStringLiteral("btn_SetPara"),
                QStringLiteral("but_bootIn"),   QStringLiteral("but_bootOut")};
    }
};

// The list's key is a section with the entry numbers 0, 1, 2 and so on as keys, while messages
// share the section "String". With an empty default, a missing key and an empty value both fail;
// for controls the key merely has to exist.
TEST_F(ShippedLanguageTest, BothFilesCarryEveryKeyOfTheTable)
{
    for (const char* name : {"English.lng", "Chinese.lng"}) {
        const TIniFile ini(Path(QString::fromLatin1(name)));
        for (const uDef::TListEntry& list : uDef::TextLists())
            for (int i = 0; i < list.List->size(); ++i)
                EXPECT_FALSE(ini.ReadString(QString::fromLatin1(list.Key), QString::number(i), QString()).isEmpty())
                    << name << " [" << list.Key << "] " << i;
        for (const uDef::TMessageText& m : uDef::MessageTexts())
            EXPECT_FALSE(ini.ReadString(QStringLiteral("String"), QString::fromLatin1(m.Key), QString()).isEmpty())
                << name << " " << m.Key;
        for (const QString& control : CaptionedControls())
            EXPECT_TRUE(ini.ValueExists(QStringLiteral("FrmMain"), control + QStringLiteral(".Caption")))
                << name << " " << control.toStdString();
        // The format of the size message keeps its one number.
        EXPECT_TRUE(ini.ReadString(QStringLiteral("String"), QStringLiteral("sDnLogFileMsg"), QString())
                        .contains(QStringLiteral("%d")));
    }
}

TEST_F(ShippedLanguageTest, EnglishThenChineseRestoresEveryBuiltInText)
{
    TFrmMain& f = Create();
    // TextLists() and MessageTexts() point at the live table, so the values are copied out here,
    // before the first ApplyLanguage overwrites them.
    std::vector<QStringList> builtInLists;
    for (const auto& l : uDef::TextLists()) builtInLists.push_back(*l.List);
    std::vector<QString> builtInMessages;
    for (const auto& m : uDef::MessageTexts()) builtInMessages.push_back(*m.Text);
    QStringList builtInCaptions;
    for (const QString& c : CaptionedControls()) {
        QWidget* w = f.findChild<QWidget*>(c);
        ASSERT_NE(w, nullptr);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) builtInCaptions << b->text();
        else if (auto* l = qobject_cast<QLabel*>(w)) builtInCaptions << l->text();
        else builtInCaptions << qobject_cast<QGroupBox*>(w)->title();
    }

    f.ApplyLanguage(1);
    EXPECT_EQ(W<QPushButton>("btn_Test")->text(), QStringLiteral("Test Connection"));
    EXPECT_EQ(W<QRadioButton>("RadioButton1")->text(), QStringLiteral("Serial"));
    EXPECT_EQ(uDef::sConnectOKstr, QStringLiteral("Connected successfully"));
    int englishDiffers = 0;
    // Adds 1 for each message whose English text differs from the built-in one. The sum must equal
    // the number of messages, so a single untranslated entry fails the test.
    for (size_t i = 0; i < builtInMessages.size(); ++i) englishDiffers += *uDef::MessageTexts()[i].Text != builtInMessages[i];
    EXPECT_EQ(englishDiffers, int(builtInMessages.size()));

    // Comparing with the copies shows that Chinese.lng repeats the built-in texts exactly; a text
    // missing from it would stay English.
    f.ApplyLanguage(0);
    for (size_t i = 0; i < builtInLists.size(); ++i) EXPECT_EQ(*uDef::TextLists()[i].List, builtInLists[i]) << i;
    for (size_t i = 0; i < builtInMessages.size(); ++i)
        EXPECT_EQ(*uDef::MessageTexts()[i].Text, builtInMessages[i]) << uDef::MessageTexts()[i].Key;
    // Walks along with the loop over CaptionedControls(), which fills builtInCaptions in the same
    // order.
    int i = 0;
    for (const QString& c : CaptionedControls()) {
        QWidget* w = f.findChild<QWidget*>(c);
        QString now;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) now = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w)) now = l->text();
        else now = qobject_cast<QGroupBox*>(w)->title();
        EXPECT_EQ(now, builtInCaptions[i++]) << c.toStdString();
    }
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Lumetra Setting Tool V1.0"));
}
