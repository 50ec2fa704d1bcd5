// What a technician sees of the two shipped languages: the settings window's
// nine tabs fit its width, its status bar panels are drawn, the shipped
// files carry every hint, and Qt's own texts follow the language.
#include "MainTestSupport.h"

#include "IniFile.h"
#include "UntPara.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <string>

namespace {

// The path comes from the compile-time location of this source file, so the source tree must still
// be in place when the test runs.
QString ShippedFile(const char* name)
{
    // tests/app/ -> app/lang/
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../../app/lang/")) +
           QString::fromLatin1(name);
}

// One run of TabsFit. Tabs lists the expected captions in tab order, and Name ends up in the test
// name, so it must hold only letters, digits and underscores.
struct TLanguageCase {
    const char* Name;
    int Index;  // item index of the main window's language box
    QStringList Tabs;
};

// GoogleTest finds this by argument lookup and prints the language name for a parameter instead of
// its raw bytes.
void PrintTo(const TLanguageCase& c, std::ostream* os) { *os << c.Name; }

// Puts the real language files next to the test's other files and provides a settings window. The
// fixture owns that window through Para; the global FrmPara only borrows it.
class ShippedWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // QFile::copy never overwrites, so this also fails when a file of that name is already in
        // the folder.
        for (const char* name : {"English.lng", "Chinese.lng"})
            ASSERT_TRUE(QFile::copy(ShippedFile(name), Path(QString::fromLatin1(name)))) << name;
        Para = std::make_unique<TFrmPara>();
        Para->SettingsFileName = Path(QStringLiteral("sysconfig.ini"));
        FrmPara = Para.get();
    }

    void TearDown() override
    {
        // Back to no Qt translation, as the other tests expect.
        if (Window) Window->ApplyLanguage(1);
        // The global is cleared before the window it points to is destroyed, so nothing run during
        // the rest of the teardown can reach a dangling pointer.
        FrmPara = nullptr;
        Para.reset();
        MainWindowTest::TearDown();
    }

    void ShowPara()
    {
        Para->show();
        WaitFor([this] { return Para->isVisible(); });
        // Visible does not yet mean laid out. Ten rounds of up to about 5 ms each let pending
        // layout and paint events run before a test reads any geometry.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::unique_ptr<TFrmPara> Para;
};

class TabsFit : public ShippedWindowTest, public ::testing::WithParamInterface<TLanguageCase> {};

TEST_P(TabsFit, AllNineCaptionsAreWholeAtTheWindowsSize)
{
    TFrmMain& f = Create();
    // The language is set on the main window but must relabel the settings window too. It comes
    // before the window is shown, so the tabs are measured with the captions under test.
    f.ApplyLanguage(GetParam().Index);
    ShowPara();
    EXPECT_EQ(Para->size(), QSize(604, 668));

    auto* pages = Para->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    ASSERT_NE(pages, nullptr);
    QTabBar* bar = pages->tabBar();
    ASSERT_EQ(bar->count(), 9);
    for (int i = 0; i < bar->count(); ++i) {
        const QString text = bar->tabText(i);
        // value(i) gives an empty string past the end of the list, so a missing expectation shows
        // up as a mismatch rather than an out-of-range access.
        EXPECT_EQ(text, GetParam().Tabs.value(i)) << i;
        const QRect r = bar->tabRect(i);
        EXPECT_TRUE(bar->rect().contains(r)) << text.toStdString() << " lies outside the tab bar";
        EXPECT_LE(r.right(), pages->width()) << text.toStdString();
        // A tab narrower than the drawn width of its text would cut the caption, even if the tab
        // itself lies inside the bar.
        EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(text)) << text.toStdString() << " is cut";
    }
    // Without eliding, a caption is not shortened with dots. Qt shows the scroll buttons when the
    // tabs need more room than the bar has, so hidden buttons confirm that all of them fit at
    // once.
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
    for (QToolButton* scroll : bar->findChildren<QToolButton*>()) EXPECT_FALSE(scroll->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, TabsFit,
    ::testing::Values(TLanguageCase{"English", 1,
                                    {QStringLiteral("Basic"), QStringLiteral("Bluetooth"), QStringLiteral("Wi-Fi"),
                                     QStringLiteral("Network"), QStringLiteral("Infrared"), QStringLiteral("Download"),
                                     QStringLiteral("Black Mark"), QStringLiteral("Product"), QStringLiteral("Other")}},
                      TLanguageCase{"Chinese", 0,
                                    {QStringLiteral("基础设置"), QStringLiteral("蓝牙设置"), QStringLiteral("WIFI设置"),
                                     QStringLiteral("网络设置"), QStringLiteral("红外设置"), QStringLiteral("程序下载"),
                                     QStringLiteral("黑标"), QStringLiteral("产品设置"), QStringLiteral("其他设置")}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ShippedWindowTest, StatusBarPanelsAreFramedAndTheSecondOneIsShown)
{
    ShowPara();
    auto* bar = Para->findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    ASSERT_NE(bar, nullptr);
    for (const char* name : {"StatusBar1_Panel0", "StatusBar1_Panel1"}) {
        auto* panel = bar->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(panel, nullptr) << name;
        EXPECT_TRUE(panel->isVisible()) << name;
        EXPECT_EQ(panel->frameShape(), QFrame::StyledPanel) << name;
        EXPECT_EQ(panel->frameShadow(), QFrame::Sunken) << name;
        // A frame shape can be set and still take no space; a width above zero shows that there is
        // room for the border.
        EXPECT_GT(panel->frameWidth(), 0) << name;
    }
    auto* panel1 = bar->findChild<QLabel*>(QStringLiteral("StatusBar1_Panel1"));
    EXPECT_GE(panel1->width(), 50);
    // The first panel has a fixed width of 250, while the second only has to keep at least 50 and
    // so cannot collapse beside it.
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("StatusBar1_Panel0"))->width(), 250);
}

TEST_F(ShippedWindowTest, BothFilesCarryTheHintOfEveryControlThatHasOne)
{
    Create();
    for (const char* file : {"English.lng", "Chinese.lng"}) {
        const TIniFile ini(Path(QString::fromLatin1(file)));
        const std::pair<const char*, QWidget*> windows[] = {{"FrmMain", Window.get()}, {"FrmPara", Para.get()}};
        for (const auto& [section, window] : windows) {
            for (QWidget* w : window->findChildren<QWidget*>()) {
                // The key is built from the object name, so unnamed widgets cannot be looked up.
                // For example, edt_cutter_optocoupler in the settings window needs
                // edt_cutter_optocoupler.Hint in section FrmPara.
                if (w->objectName().isEmpty() || w->toolTip().isEmpty()) continue;
                // With an empty default, a missing key and a key without text fail alike.
                EXPECT_FALSE(
                    ini.ReadString(QString::fromLatin1(section), w->objectName() + QStringLiteral(".Hint"), QString())
                        .isEmpty())
                    << file << " [" << section << "] " << w->objectName().toStdString();
            }
        }
    }
    // The English hint replaces the built-in Chinese one.
    Window->ApplyLanguage(1);
    auto* edit = Para->findChild<QWidget*>(QStringLiteral("edt_cutter_optocoupler"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Value 0 to 1700"));
    Window->ApplyLanguage(0);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("值在0-1700"));
}

// The OK button of a message box as Qt labels it at this moment.
QString OkButtonText()
{
    // A new box is built on each call so that its button takes the translation in force now. It is
    // never shown, so nothing waits for a click.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Lumetra Setting Tool"), QStringLiteral("x"),
                    QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

TEST_F(ShippedWindowTest, MessageBoxButtonsFollowTheLanguage)
{
    TFrmMain& f = Create();
    f.ApplyLanguage(1);
    EXPECT_EQ(OkButtonText(), QStringLiteral("OK"));
    f.ApplyLanguage(0);
    EXPECT_EQ(OkButtonText(), QStringLiteral("确定"));
    // Switching back and forth keeps one translation, not a pile of them.
    f.ApplyLanguage(0);
    // Chinese has just been applied twice in a row. If the second call had stacked another
    // translator, this single switch would leave one behind and the button would still read 确定.
    f.ApplyLanguage(1);
    EXPECT_EQ(OkButtonText(), QStringLiteral("OK"));
    // An index of -1, which a combo box reports when nothing is selected, must give Chinese just
    // as 0 does.
    f.ApplyLanguage(-1);
    EXPECT_EQ(OkButtonText(), QStringLiteral("确定"));
}

}  // namespace

namespace {

bool HasHan(const QString& text)
{
    // One Han character is enough. Chinese punctuation alone does not count, because Unicode
    // assigns it to the common script.
    for (QChar c : text)
        if (c.script() == QChar::Script_Han) return true;
    return false;
}

// Every fixed text of a window's controls that still reads Chinese, by
// control name: captions, group titles, hints and the items of lists whose
// texts are not stored user data.
QStringList ChineseTexts(const QWidget& window)
{
    QStringList found;
    const auto note = [&found](const QObject* o, const char* what, const QString& text) {
        if (HasHan(text)) found << o->objectName() + QLatin1Char('.') + QLatin1String(what) + QStringLiteral(" = ") + text;
    };
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // Findings are reported by object name, so unnamed widgets are left out, as are the helper
        // widgets Qt creates itself with a qt_ prefix.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        note(w, "Hint", w->toolTip());
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) note(w, "Caption", b->text());
        if (auto* l = qobject_cast<const QLabel*>(w)) note(w, "Caption", l->text());
        if (auto* g = qobject_cast<const QGroupBox*>(w)) note(w, "Caption", g->title());
        // A tab's caption is reported under the name of its page, not that of the tab widget.
        if (auto* t = qobject_cast<const QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i) note(t->widget(i), "Caption", t->tabText(i));
        // The language box names each language in its own script.
        if (auto* c = qobject_cast<const QComboBox*>(w); c && w->objectName() != QLatin1String("cbb_Language"))
            for (int i = 0; i < c->count(); ++i) note(w, "Items", c->itemText(i));
    }
    // findChildren does not return the window itself, so its title is checked separately.
    note(&window, "Caption", window.windowTitle());
    return found;
}

}  // namespace

TEST_F(ShippedWindowTest, InEnglishNoControlOfEitherWindowReadsChinese)
{
    TFrmMain& f = Create();
    f.ApplyLanguage(1);
    // Comparing the joined list with an empty string makes a failure print each offending control
    // and its text.
    EXPECT_EQ(ChineseTexts(f).join(u'\n').toStdString(), "");
    ShowPara();
    EXPECT_EQ(ChineseTexts(*Para).join(u'\n').toStdString(), "");
}
