// The settings file as one show and close of the settings window meets it:
// one save per close, every line outside the section byte for byte in the
// file's code page, no link followed at the name, new files as the umask
// says.
#include "SettingsFixture.h"

#include "AnsiCodec.h"
#include "CountingWrite.h"
#include "FileBytes.h"
#include "IniFile.h"
#include "ParaSettings.h"
#include "SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ParaSettingsFileTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        Form->SecretKeyFolder = Dir.filePath(QStringLiteral("user-config"));
    }
    void TearDown() override
    {
        TSaveFile::SetWriteFunction(nullptr);
        SetAnsiCodePage(QByteArray());
        SettingsWindowTest::TearDown();
    }
};

}  // namespace

TEST_F(ParaSettingsFileTest, OneCloseIsOneSaveOfTheFile)
{
    WriteFile("[MainDefault]\nLanguage=1\n");
    TSaveFile::SetWriteFunction(CountingWrite);
    for (int round = 0; round < 2; ++round) {
        gSaves = 0;
        Form->show();
        Find<QLineEdit>("edt_DeviceName")->setText(QStringLiteral("printer %1").arg(round));
        Form->close();
        EXPECT_EQ(gSaves.load(), 1) << "round " << round;
    }
    TSaveFile::SetWriteFunction(nullptr);
    const TIniFile ini(File());
    EXPECT_EQ(ini.ReadString("ParaDefault", "DeviceName", ""), QStringLiteral("printer 1"));
    EXPECT_EQ(ini.ReadInteger("MainDefault", "Language", 0), 1);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

// A GBK file (an ANSI file of a Chinese system) and a Latin-1 file, opened
// and closed with the Chinese texts in the C locale and under GBK: every
// line before the section written keeps its bytes.
struct TCodePageCase {
    const char* Name;
    QByteArray CodePage;
    QByteArray File;
};

void PrintTo(const TCodePageCase& c, std::ostream* os) { *os << c.Name; }

class ParaCodePageTest : public ParaSettingsFileTest, public ::testing::WithParamInterface<TCodePageCase> {};

TEST_P(ParaCodePageTest, LinesNotWrittenKeepTheirBytes)
{
    SetAnsiCodePage(GetParam().CodePage);
    const QByteArray before = GetParam().File;
    WriteFile(before);
    ShowAndClose();
    const QByteArray after = FileText();
    ASSERT_TRUE(after.startsWith(before)) << after.toStdString();
    EXPECT_TRUE(after.mid(before.size()).startsWith("[ParaDefault]")) << after.mid(before.size()).toStdString();

    // A second close with a value typed: still every other byte.
    Form->show();
    Find<QLineEdit>("edt_DeviceName")->setText(QStringLiteral("打印机"));
    Form->close();
    const QByteArray typed = FileText();
    EXPECT_TRUE(typed.startsWith(before));
    const QByteArray name = GetParam().CodePage == "GBK" ? QByteArray("\xB4\xF2\xD3\xA1\xBB\xFA") : QByteArray("???");
    const QByteArray lineBreak = before.contains("\r\n") ? "\r\n" : "\n";
    EXPECT_TRUE(typed.contains(lineBreak + "DeviceName=" + name + lineBreak)) << typed.toStdString();
}

// "中文" in GBK is D6 D0 CE C4, "打印机" B4 F2 D3 A1 BB FA; "Café" in Latin-1
// ends in E9.
INSTANTIATE_TEST_SUITE_P(Files, ParaCodePageTest,
    ::testing::Values(
        TCodePageCase{"GbkFileInTheCLocale", "CP1252", "; \xD6\xD0\xCE\xC4\n[MainDefault]\nIP Address=10.0.0.1\nName=\xD6\xD0\xCE\xC4\n"},
        TCodePageCase{"GbkFileUnderGbk", "GBK", "; \xD6\xD0\xCE\xC4\n[MainDefault]\nIP Address=10.0.0.1\nName=\xD6\xD0\xCE\xC4\n"},
        TCodePageCase{"Latin1FileInTheCLocale", "CP1252", "[MainDefault]\r\nName=Caf\xE9\r\n"},
        TCodePageCase{"Latin1FileUnderGbk", "GBK", "[MainDefault]\r\nName=Caf\xE9\r\n"}),
    [](const ::testing::TestParamInfo<TCodePageCase>& info) { return std::string(info.param.Name); });

// A link planted at sysconfig.ini to the user's key file: the key is not
// read into the settings, and the close puts a regular file holding only the
// section in the link's place.
TEST_F(ParaSettingsFileTest, ALinkToTheKeyFileIsReplacedAndTheKeyCopiedNowhere)
{
    Form->show();
    Find<QLineEdit>("edt_lyPsw")->setText(QStringLiteral("bt secret"));
    Form->close();
    const QString keyFile = Form->SecretKeyFolder + QStringLiteral("/secret.key");
    const QByteArray key = ReadWholeFile(keyFile);
    ASSERT_EQ(key.size(), 32);
    ASSERT_TRUE(QFile::remove(File()));
    ASSERT_TRUE(QFile::link(keyFile, File()));

    ShowAndClose();
    EXPECT_FALSE(QFileInfo(File()).isSymLink());
    const QByteArray saved = FileText();
    EXPECT_TRUE(saved.startsWith("[ParaDefault]\n")) << saved.left(64).toStdString();
    EXPECT_FALSE(saved.contains(key));
    for (qsizetype i = 0; i + 8 <= key.size(); ++i) EXPECT_FALSE(saved.contains(key.mid(i, 8))) << "key bytes at " << i;
    EXPECT_EQ(ReadWholeFile(keyFile), key);
}

TEST_F(ParaSettingsFileTest, ANewSettingsFileFollowsTheUmask)
{
    const mode_t old = ::umask(077);
    ShowAndClose();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(File()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
}
