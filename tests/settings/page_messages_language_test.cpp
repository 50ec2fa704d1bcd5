// The messages of the pages' input checks and image files in both
// languages: Chinese with the built-in texts (and Chinese.lng), English with
// English.lng. A message of the window never reads English while the window
// is Chinese, nor Chinese while it is English.
#include "SettingsFixture.h"
#include "BmpFixture.h"

#include "AnsiCodec.h"
#include "IniFile.h"
#include "LogoFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <functional>
#include <string>

class PageMessagesTest;

namespace {

QString ShippedLanguageFile(const char* name)
{
    // tests/settings/ -> app/lang/
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../../app/lang/")) +
           QString::fromLatin1(name);
}

bool HasHan(const QString& text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Han) return true;
    return false;
}

// A lower-case run of five letters or more; file paths (the words with a
// "/") do not count.
bool HasLatinWord(const QString& message)
{
    QStringList words = message.split(u' ');
    words.removeIf([](const QString& w) { return w.contains(u'/'); });
    const QString text = words.join(u' ');
    int run = 0;
    for (const QChar c : text) {
        run = (c >= u'a' && c <= u'z') ? run + 1 : 0;
        if (run >= 5) return true;
    }
    return false;
}

enum class TLanguage { BuiltIn, Chinese, English };

const char* LanguageName(TLanguage l)
{
    switch (l) {
    case TLanguage::BuiltIn: return "BuiltIn";
    case TLanguage::Chinese: return "ChineseFile";
    case TLanguage::English: return "EnglishFile";
    }
    return "";
}

struct TMessageCase {
    const char* Label;
    // Sets the window up and presses; the box that comes up is the case's.
    std::function<void(PageMessagesTest&)> Trigger;
};

[[maybe_unused]] void PrintTo(const TMessageCase& c, std::ostream* os)
{
    *os << c.Label;
}

}  // namespace

class PageMessagesTest : public SettingsWindowTest,
                         public ::testing::WithParamInterface<std::tuple<TLanguage, TMessageCase>> {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        Form->ImageFolder = Dir.path();
        Form->show();
        RecordStarts();
        // The messages and the settings window's labels of the language
        // file, as the main window applies a language.
        const TLanguage language = std::get<0>(GetParam());
        if (language == TLanguage::BuiltIn) return;
        const TIniFile ini(ShippedLanguageFile(language == TLanguage::English ? "English.lng" : "Chinese.lng"));
        for (const uDef::TMessageText& m : uDef::MessageTexts())
            *m.Text = ini.ReadString(QStringLiteral("String"), QString::fromLatin1(m.Key), *m.Text);
        for (QLabel* label : Form->findChildren<QLabel*>())
            if (!label->objectName().isEmpty() && !label->text().isEmpty())
                label->setText(ini.ReadString(QStringLiteral("FrmPara"), label->objectName() + QStringLiteral(".Caption"),
                                              label->text()));
    }
    void TearDown() override
    {
        PumpUntil([this] { return !Form->LogoBuildRunning(); }, 20000);
        SetAnsiCodePage(QByteArray());
        SettingsWindowTest::TearDown();
    }

public:
    void SetEdit(const char* name, const QString& text) { SetText(*Form, name, text); }
    void Press(const char* name) { Click(name); }
    QComboBox* Box(const char* name) { return Combo(name); }
    QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }
    void WriteFile(const char* name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QListWidget* Logos() const { return Find<QListWidget>("ListBox1"); }
    void Memo(const QString& text, bool hex)
    {
        Find<QPlainTextEdit>("mmo_SendData")->setPlainText(text);
        Find<QCheckBox>("chk_HexFlag")->setChecked(hex);
    }
    void BuildLogo(const QStringList& files)
    {
        for (const QString& f : files) Find<QListWidget>("ListBox1")->addItem(f);
        Click("btn_DownLogo");
        ASSERT_TRUE(PumpUntil([this] { return !Form->LogoBuildRunning(); }, 20000));
        Pump();
    }
    QString Bmp(const char* name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        EXPECT_TRUE(BmpFixture::Write(path, bytes));
        return path;
    }
};

TEST_P(PageMessagesTest, TheMessageReadsInTheWindowsLanguage)
{
    const auto& [language, c] = GetParam();
    c.Trigger(*this);
    const QStringList shown = Messages + Errors;
    ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
    const QString& text = shown[0];
    if (language == TLanguage::English) {
        EXPECT_FALSE(HasHan(text)) << text.toStdString();
        EXPECT_TRUE(HasLatinWord(text)) << text.toStdString();
    } else {
        EXPECT_TRUE(HasHan(text)) << text.toStdString();
        EXPECT_FALSE(HasLatinWord(text)) << text.toStdString();
    }
    EXPECT_TRUE(Starts.empty());
}

namespace {

using T = PageMessagesTest;

const TMessageCase kCases[] = {
    {"UnmatchedBaud",
     [](T& t) {
         t.Box("cbb_BauRate")->setEditText(QStringLiteral("14400"));
         t.Press("btn_SetAllPara");
     }},
    {"UnmatchedFont",
     [](T& t) {
         t.Box("cbb_FontValue")->setEditText(QStringLiteral("8x16"));
         t.Press("btn_SetForcepaper");
     }},
    {"FontAddressNotHexadecimal",
     [](T& t) {
         t.WriteFile("font.bin", QByteArray(10, 'F'));
         t.SetEdit("edt_FontFile", t.Path("font.bin"));
         t.SetEdit("edt_FontAddress", QStringLiteral("1D0000h"));
         t.Press("btn_UpdateFont");
     }},
    {"WifiPortOutOfRange",
     [](T& t) {
         t.SetEdit("edt_Port", QStringLiteral("99999"));
         t.Press("btn_SetSTAMode");
     }},
    {"WifiNameTooLong",
     [](T& t) {
         SetAnsiCodePage("GBK");
         t.SetEdit("edt_SSID", QString(20, QChar(0x4E2D)));
         t.Press("btn_SetSTAMode");
     }},
    {"WifiPasswordTooLong",
     [](T& t) {
         SetAnsiCodePage("GBK");
         t.SetEdit("edt_APPsw", QString(20, QChar(0x4E2D)));
         t.Press("btn_SetAPMode");
     }},
    {"WifiMaskAllOnes",
     [](T& t) {
         t.SetEdit("edt_Mask", QStringLiteral("255.255.255.255"));
         t.Press("btn_SetSTAMode");
     }},
    {"NetGatewayAllOnes",
     [](T& t) {
         t.SetEdit("edt_gatewayt", QStringLiteral("255.255.255.255"));
         t.Press("btn_gatewayt");
     }},
    {"CustomDataBlank",
     [](T& t) {
         t.Memo(QStringLiteral("1B 40"), true);
         t.Press("btn_SendData");
     }},
    {"CustomDataControlCharacter",
     [](T& t) {
         t.Memo(QStringLiteral("1B\t40"), true);
         t.Press("btn_SendData");
     }},
    {"CustomDataTooLong",
     [](T& t) {
         t.Memo(QString(1017, u'A'), false);
         t.Press("btn_SendData");
     }},
    {"FirmwareEndsInsideItsTag",
     [](T& t) {
         t.WriteFile("fw.bin", QByteArray(0x3000 + 4, 'x'));
         t.SetEdit("edt_Prgfile", t.Path("fw.bin"));
         t.Press("btn_UpdatePrg");
     }},
    {"The256thImage",
     [](T& t) {
         auto* list = t.Logos();
         for (int i = 0; i < LogoFiles::MaxImages; ++i) list->addItem(QStringLiteral("/x%1.bmp").arg(i));
         t.Press("btn_OpenLogo");
     }},
    {"AMissingBmp", [](T& t) { t.BuildLogo({t.Path("gone.bmp")}); }},
    {"ABmpTooLargeForTheSizeFields",
     [](T& t) { t.BuildLogo({t.Bmp("wide.bmp", BmpFixture::Make(524281, 1, 1, {0xFFFFFFu, 0u}, {}))}); }},
    {"ABmpEndingBeforeItsRows",
     [](T& t) {
         QByteArray bytes = BmpFixture::Make(16, 16, 24, {}, [](int, int) { return 0u; });
         bytes.chop(1);
         t.BuildLogo({t.Bmp("short.bmp", bytes)});
     }},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Messages, PageMessagesTest,
    ::testing::Combine(::testing::Values(TLanguage::BuiltIn, TLanguage::Chinese, TLanguage::English),
                       ::testing::ValuesIn(kCases)),
    [](const auto& info) {
        return std::string(LanguageName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).Label;
    });
