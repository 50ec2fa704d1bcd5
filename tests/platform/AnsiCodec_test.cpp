// The ANSI code page helper: locale mapping, decoding and encoding.
#include "AnsiCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

class AnsiCodecTest : public ::testing::Test {
protected:
    // The chosen code page is shared by the whole process. An empty name hands the choice back to
    // the locale, so no test inherits the page of the one before.
    void TearDown() override { SetAnsiCodePage(QByteArray()); }
};

TEST_F(AnsiCodecTest, LocaleToCodePage)
{
    // Language and region decide, not the encoding after the dot: zh_TW.UTF-8 and zh_HK.Big5 both
    // give CP950. Other languages, "C" and an empty name fall back to CP1252.
    const struct {
        const char* Locale;
        const char* CodePage;
    } cases[] = {
        {"zh_CN.UTF-8", "GBK"},   {"zh_SG", "GBK"},       {"zh_TW.UTF-8", "CP950"}, {"zh_HK.Big5", "CP950"},
        {"ja_JP.UTF-8", "CP932"}, {"ko_KR.EUC-KR", "CP949"}, {"en_US.UTF-8", "CP1252"}, {"de_DE@euro", "CP1252"},
        {"C", "CP1252"},          {"POSIX", "CP1252"},    {"", "CP1252"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiCodePageForLocale(QString::fromLatin1(c.Locale)), QByteArray(c.CodePage)) << c.Locale;
}

// Sets an environment variable for one scope and restores it afterwards.
class TEnvVar {
public:
    TEnvVar(const char* name, const char* value) : FName(name)
    {
        // The old value is copied because the pointer from getenv may no longer be valid once
        // setenv has run.
        if (const char* old = std::getenv(name)) FOld = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~TEnvVar()
    {
        if (FOld) ::setenv(FName, FOld->c_str(), 1);
        else ::unsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* FName;
    std::optional<std::string> FOld;
};

TEST_F(AnsiCodecTest, ProcessLocaleOrderAndOverride)
{
    // LC_ALL has to be unset here, because it outranks LC_CTYPE, which in turn outranks LANG. The
    // inner scope shows the first step and its end restores the unset state.
    TEnvVar all("LC_ALL", nullptr), ctype("LC_CTYPE", "ja_JP.UTF-8"), lang("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(AnsiCodePage(), QByteArray("CP932"));
    {
        TEnvVar all2("LC_ALL", "ko_KR.UTF-8");
        EXPECT_EQ(AnsiCodePage(), QByteArray("CP949"));
    }
    // A page set by hand outranks the environment until an empty name clears it.
    SetAnsiCodePage("CP950");
    EXPECT_EQ(AnsiCodePage(), QByteArray("CP950"));
    SetAnsiCodePage(QByteArray());
    EXPECT_EQ(AnsiCodePage(), QByteArray("CP932"));
}

TEST_F(AnsiCodecTest, GbkAndUtf8FilesDecodeAlike)
{
    SetAnsiCodePage("GBK");
    const QByteArray gbk("\xD6\xD0\xCE\xC4 ABC");              // 中文 ABC
    const QByteArray utf8("\xE4\xB8\xAD\xE6\x96\x87 ABC");
    // UTF-8 is accepted when the bytes are valid as such, and the code page is used otherwise.
    // That is how both byte strings give the same text while GBK is set.
    EXPECT_EQ(DecodeTextFile(gbk), QStringLiteral("中文 ABC"));
    EXPECT_EQ(DecodeTextFile(utf8), QStringLiteral("中文 ABC"));
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF" + utf8), QStringLiteral("中文 ABC"));  // BOM dropped
    EXPECT_EQ(StringToAnsi(QStringLiteral("中文 ABC")), gbk);
    EXPECT_EQ(AnsiToString(gbk), QStringLiteral("中文 ABC"));
}

TEST_F(AnsiCodecTest, Windows1252)
{
    SetAnsiCodePage("CP1252");
    EXPECT_EQ(AnsiToString("\x80"), QStringLiteral("€"));
    EXPECT_EQ(DecodeTextFile("caf\xE9"), QStringLiteral("café"));  // not UTF-8: code page
    EXPECT_EQ(StringToAnsi(QStringLiteral("€ café")), QByteArray("\x80 caf\xE9"));
    // The bytes Windows-1252 leaves undefined come through as the control
    // characters of the same value.
    EXPECT_EQ(AnsiToString("a\x81z"), QStringView(u"a\u0081z").toString());
}

TEST_F(AnsiCodecTest, RoundTripAndUnmappableText)
{
    for (const char* cp : {"GBK", "CP950", "CP932", "CP949", "CP1252"}) {
        SetAnsiCodePage(cp);
        const QString ascii = QStringLiteral("Lumetra 0123 ~!@#");
        EXPECT_EQ(AnsiToString(StringToAnsi(ascii)), ascii) << cp;
    }
    SetAnsiCodePage("CP932");
    EXPECT_EQ(AnsiToString(StringToAnsi(QStringLiteral("日本語"))), QStringLiteral("日本語"));
    SetAnsiCodePage("CP1252");
    EXPECT_EQ(StringToAnsi(QStringLiteral("a中b")), QByteArray("a?b"));
    // The character is a surrogate pair in UTF-16 but must become one question mark, not two.
    EXPECT_EQ(StringToAnsi(QString::fromUtf8("x\xF0\x9F\x98\x80y")), QByteArray("x?y"));  // outside the BMP
}

TEST_F(AnsiCodecTest, Utf8Validation)
{
    EXPECT_TRUE(IsValidUtf8(QByteArray()));
    EXPECT_TRUE(IsValidUtf8("plain ascii"));
    EXPECT_TRUE(IsValidUtf8("\xE4\xB8\xAD \xF0\x9F\x98\x80 \xC3\xA9"));
    // In order: two overlong forms, a surrogate, two values above U+10FFFF, a lone continuation
    // byte, a cut-off sequence and GBK text.
    for (const char* bad : {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                            "\x80", "\xE4\xB8", "\xD6\xD0\xCE\xC4"})
        EXPECT_FALSE(IsValidUtf8(bad)) << QByteArray(bad).toHex().constData();
}

TEST_F(AnsiCodecTest, BrokenBytesDoNotStopDecoding)
{
    SetAnsiCodePage("GBK");
    const QString text = AnsiToString("A\xD6\xD0\xFF\x80Z\xD6");  // stray bytes, cut-off pair
    // Only the intact characters are checked; what takes the place of the stray bytes is left
    // open.
    EXPECT_TRUE(text.startsWith(QStringLiteral("A中"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u'Z'));
    EXPECT_TRUE(AnsiToString(QByteArray()).isEmpty());
    EXPECT_TRUE(StringToAnsi(QString()).isEmpty());
    // An unknown page name must still let ASCII through.
    SetAnsiCodePage("NO-SUCH-CODEPAGE");
    EXPECT_EQ(AnsiToString("abc"), QStringLiteral("abc"));
}

}  // namespace
