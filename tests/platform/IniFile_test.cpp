// TIniFile: reading with defaults and without case, and writes that leave
// every other byte of the file as it was.
#include "IniFile.h"
#include "AnsiCodec.h"
#include "CountingWrite.h"
#include "Exceptions.h"
#include "SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test has its own folder, which is
    // removed with the fixture.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    void TearDown() override { SetAnsiCodePage(QByteArray()); }

    QString Path(const char* name = "sysconfig.ini") const { return Dir.filePath(QString::fromLatin1(name)); }
    void Put(const QByteArray& bytes, const char* name = "sysconfig.ini") const
    {
        QFile f(Path(name));
        // A failed ASSERT returns from Put only, not from the test that called it. It also
        // requires this function to return void.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so the bytes are on disk once Put returns.
        f.write(bytes);
    }
    QByteArray Get(const char* name = "sysconfig.ini") const
    {
        QFile f(Path(name));
        // A file that cannot be opened gives the same empty result as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Dir;
};

TEST_F(IniFileTest, MissingFileGivesTheDefaults)
{
    const TIniFile ini(Path("absent.ini"));
    EXPECT_EQ(ini.FileName(), Path("absent.ini"));
    EXPECT_EQ(ini.ReadString("MainDefault", "IP Address", "192.168.1.87"), QStringLiteral("192.168.1.87"));
    EXPECT_EQ(ini.ReadInteger("MainDefault", "LPTInterval", 100), 100);
    EXPECT_TRUE(ini.ReadBool("MainDefault", "Flag", true));
    EXPECT_FALSE(ini.SectionExists("MainDefault"));
    EXPECT_FALSE(ini.ValueExists("MainDefault", "TranMode"));
    // Reading must not create the file.
    EXPECT_FALSE(QFile::exists(Path("absent.ini")));
}

TEST_F(IniFileTest, ReadsWithoutCaseAndTrimsBlanks)
{
    Put("; comment\n"
        "[MainDefault]\n"
        "  IP Address =  10.0.0.5  \n"
        "TranMode=2\n"
        "Language=abc\n"
        "Hex=$1F\n"
        "Empty=\n"
        "Quoted=\"a b\"\n"
        "TranMode=3\n"
        "[Other]\n"
        "TranMode=9\n");
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("maindefault", "ip address", ""), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ini.ReadInteger("MAINDEFAULT", "TRANMODE", 0), 2);  // the first entry wins
    EXPECT_EQ(ini.ReadInteger("MainDefault", "Language", 7), 7);  // not a number: default
    // A leading "$" marks a hex number, and $1F is 31.
    EXPECT_EQ(ini.ReadInteger("MainDefault", "Hex", 0), 31);
    // A key that is present but empty returns its empty value; the default is only for a missing
    // key.
    EXPECT_EQ(ini.ReadString("MainDefault", "Empty", "dflt"), QString());
    EXPECT_EQ(ini.ReadString("MainDefault", "Quoted", ""), QStringLiteral("a b"));
    // The first TranMode is 2, and a nonzero number counts as true.
    EXPECT_TRUE(ini.ReadBool("MainDefault", "TranMode", false));
    EXPECT_FALSE(ini.ReadBool("MainDefault", "Empty", false));
    EXPECT_TRUE(ini.SectionExists("other"));
    EXPECT_TRUE(ini.ValueExists("OTHER", "tranmode"));
    EXPECT_FALSE(ini.ValueExists("Other", "Language"));
}

TEST_F(IniFileTest, WritingOneKeyKeepsEveryOtherByte)
{
    const QByteArray before =
        "; settings\n"
        "[ParaDefault]\n"
        "  Density = 3   \n"
        "\n"
        "[MainDefault]\n"
        "LPTInterval = 250\n"
        "ip address=192.168.1.87\n"
        "# note\n"
        "Language=0\n"
        "\n"
        "[Tail]\n"
        "x=1";
    Put(before);
    TIniFile ini(Path());
    ini.WriteString("MAINDEFAULT", "IP Address", "10.1.2.3");
    // Only the value may differ. The line keeps its own spelling "ip address" although the call
    // wrote "IP Address", and the last line still has no line break.
    QByteArray expected = before;
    expected.replace("ip address=192.168.1.87\n", "ip address=10.1.2.3\n");
    EXPECT_EQ(Get(), expected);
    EXPECT_EQ(ini.ReadString("MainDefault", "IP Address", ""), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(ini.ReadInteger("MainDefault", "LPTInterval", 0), 250);
}

TEST_F(IniFileTest, NewKeyGoesToTheEndOfItsSection)
{
    Put("[MainDefault]\nLanguage=0\n\n[ParaDefault]\nDensity=3\n");
    TIniFile ini(Path());
    ini.WriteInteger("MainDefault", "TranMode", 3);
    // The new line goes before the blank line that closes the section, so the gap between the
    // sections stays.
    EXPECT_EQ(Get(), QByteArray("[MainDefault]\nLanguage=0\nTranMode=3\n\n[ParaDefault]\nDensity=3\n"));
    ini.WriteBool("ParaDefault", "Cutter", true);
    // A true value is stored as 1.
    EXPECT_EQ(Get(), QByteArray("[MainDefault]\nLanguage=0\nTranMode=3\n\n[ParaDefault]\nDensity=3\nCutter=1\n"));
    EXPECT_EQ(ini.ReadInteger("MainDefault", "TranMode", 0), 3);
}

TEST_F(IniFileTest, NewSectionIsAppendedAndMissingFileCreated)
{
    TIniFile fresh(Path("new.ini"));
    fresh.WriteInteger("MainDefault", "Language", -1);
    // A file that did not exist starts directly with the header, with no blank line before it.
    EXPECT_EQ(Get("new.ini"), QByteArray("[MainDefault]\nLanguage=-1\n"));
    EXPECT_EQ(fresh.ReadInteger("MainDefault", "Language", 0), -1);

    Put("[A]\nk=v", "noeol.ini");  // last line without a line break
    TIniFile ini(Path("noeol.ini"));
    ini.WriteString("B", "key", "value");
    // The last line must be given its line break first, or the new header would run into it as
    // "k=v[B]".
    EXPECT_EQ(Get("noeol.ini"), QByteArray("[A]\nk=v\n[B]\nkey=value\n"));
}

TEST_F(IniFileTest, CrLfFilesStayCrLf)
{
    Put("[MainDefault]\r\nLanguage=0\r\nTranMode=1\r\n");
    TIniFile ini(Path());
    ini.WriteInteger("MainDefault", "Language", 1);
    ini.WriteString("MainDefault", "IP Address", "1.2.3.4");
    ini.WriteString("New", "k", "v");
    // Changed lines, added keys and the header of a new section all take the file's own CR LF.
    EXPECT_EQ(Get(), QByteArray("[MainDefault]\r\nLanguage=1\r\nTranMode=1\r\nIP Address=1.2.3.4\r\n[New]\r\nk=v\r\n"));
}

TEST_F(IniFileTest, LineBreaksInAValueCannotAddEntries)
{
    Put("[S]\nk=1\n");
    TIniFile ini(Path());
    ini.WriteString("S", "k", "a\r\n[Evil]\nx=1");
    // Each CR and each LF becomes one space, so the pair after "a" leaves two. The bracketed text
    // stays inside the value and opens no section.
    EXPECT_EQ(Get(), QByteArray("[S]\nk=a  [Evil] x=1\n"));
    EXPECT_FALSE(ini.SectionExists("Evil"));
}

TEST_F(IniFileTest, Utf8FileWithBomKeepsItsEncoding)
{
    Put("\xEF\xBB\xBF[MainDefault]\nName=\xE4\xB8\xAD\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("MainDefault", "Name", ""), QStringLiteral("中"));
    ini.WriteString("MainDefault", "Name", QStringLiteral("文字"));
    // The mark stays at the front, once, and the new value is written as UTF-8 to match it.
    EXPECT_EQ(Get(), QByteArray("\xEF\xBB\xBF[MainDefault]\nName=\xE6\x96\x87\xE5\xAD\x97\n"));
}

TEST_F(IniFileTest, GbkFileIsReadAndWrittenInTheCodePage)
{
    SetAnsiCodePage("GBK");
    // "中文" in GBK is D6 D0 CE C4; not valid UTF-8.
    Put("[MainDefault]\nName=\xD6\xD0\xCE\xC4\nOther=\xCE\xC4\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("MainDefault", "Name", ""), QStringLiteral("中文"));
    ini.WriteString("MainDefault", "Name", QStringLiteral("文"));
    // The remaining bytes CE C4 are not valid UTF-8 either, so the file still reads as GBK after
    // the write.
    EXPECT_EQ(Get(), QByteArray("[MainDefault]\nName=\xCE\xC4\nOther=\xCE\xC4\n"));
}

TEST_F(IniFileTest, UnwritableLocationRaisesTheText)
{
    // A path below a plain file cannot be opened by any user. Permission bits would not do here,
    // since root passes them.
    Put("not a folder", "plainfile");
    const QString bad = Path("plainfile") + QStringLiteral("/sysconfig.ini");
    TIniFile ini(bad);
    try {
        ini.WriteString("MainDefault", "Language", "0");
        FAIL() << "wrote below a plain file";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to ") + bad);
    }
    // The failed value must not linger in the object, so the read falls back to the default.
    EXPECT_EQ(ini.ReadString("MainDefault", "Language", "d"), QStringLiteral("d"));

    // A folder where the file should be: nothing to read, nothing written.
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder.ini")));
    TIniFile folder(Path("folder.ini"));
    // The write has to fail without removing the folder or putting a file in its place.
    EXPECT_THROW(folder.WriteString("S", "k", "v"), EIniFileException);
    EXPECT_TRUE(QFileInfo(Path("folder.ini")).isDir());
}

TEST_F(IniFileTest, UnreadableFileIsNotReplaced)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Put("[MainDefault]\nLanguage=1\nTranMode=2\n");
    // The file can be written but not read. A writer that took it for empty would replace it with
    // the new key alone and lose TranMode.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::WriteOwner));
    TIniFile ini(Path());
    EXPECT_THROW(ini.WriteString("MainDefault", "Language", "0"), EIniFileException);
    // Reading is allowed again so that Get can compare the contents; otherwise it would return an
    // empty array.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(Get(), QByteArray("[MainDefault]\nLanguage=1\nTranMode=2\n"));
}

// Damaged and hand-edited files: what is written is what is read back, by
// the same object and by a fresh reader, and the other key keeps its value.
struct TDamagedCase {
    const char* Name;
    QByteArray File;
    QByteArray CodePage;  // empty: Windows-1252
    const char* Key;      // written into section S
    QString Value;
    const char* OtherKey;  // of section S, read before and after the write
};

// GoogleTest finds this by argument lookup and prints the name for a failed case in place of the
// raw bytes of the struct.
void PrintTo(const TDamagedCase& c, std::ostream* os) { *os << c.Name; }

class IniDamagedTest : public IniFileTest, public ::testing::WithParamInterface<TDamagedCase> {};

TEST_P(IniDamagedTest, WrittenValueReadsBack)
{
    const TDamagedCase& c = GetParam();
    if (!c.CodePage.isEmpty()) SetAnsiCodePage(c.CodePage);
    Put(c.File);
    TIniFile ini(Path());
    const QString otherBefore = ini.ReadString("S", c.OtherKey, "<none>");
    ini.WriteString("S", c.Key, c.Value);
    EXPECT_EQ(ini.ReadString("S", c.Key, "<none>"), c.Value);
    // A second object has read nothing yet, so it proves that the value is in the file and not
    // just remembered by the writer.
    const TIniFile fresh(Path());
    EXPECT_EQ(fresh.ReadString("S", c.Key, "<none>"), c.Value);
    EXPECT_EQ(fresh.ReadString("S", c.OtherKey, "<none>"), otherBefore);
    EXPECT_NE(otherBefore, QStringLiteral("<none>"));
}

INSTANTIATE_TEST_SUITE_P(Files, IniDamagedTest,
    ::testing::Values(
        TDamagedCase{"NulInAnEarlierValue", QByteArray("[S]\nA=x\0y\nB=2\n", 15), {}, "B", "5", "A"},
        TDamagedCase{"NulInTheKeyLine", QByteArray("[S]\nA=1\nB\0=2\nC=3\n", 18), {}, "C", "4", "A"},
        TDamagedCase{"UnterminatedSectionHeader", "[T]\nA=1\n[S\nB=2\n[S]\nA=3\n", {}, "B", "7", "A"},
        TDamagedCase{"FormFeedIndent", "[S]\n\fA=1\n\f B =2\n", {}, "B", "9", "A"},
        TDamagedCase{"NonBreakingSpaceIndent", "[S]\n\xC2\xA0" "A\xC2\xA0=\xC2\xA0" "1\n\xC2\xA0" "B=2\n", {}, "B", "3", "A"},
        TDamagedCase{"CrOnlyLineBreaks", "[S]\rA=1\rB=2\r[T]\rB=0\r", {}, "B", "8", "A"},
        TDamagedCase{"CrOnlyNewKey", "[S]\rA=1\r[T]\rB=0", {}, "New", "x", "A"},
        // A text the code page cannot hold, in a file whose other lines are
        // ASCII: the file turns UTF-8.
        TDamagedCase{"TextOutsideTheCodePage", "[S]\nA=1\nB=caf\xE9\n", {}, "B", QStringLiteral("中文"), "A"}),
    [](const ::testing::TestParamInfo<TDamagedCase>& info) { return std::string(info.param.Name); });

// A name that begins with U+FEFF is stored as the bytes of a byte order
// mark at the start of its line; reading that line must keep them.
TEST_F(IniFileTest, KeyBeginningWithAByteOrderMarkReadsBack)
{
    Put("[S]\nA=1\n");
    const QString key = QChar(0xFEFF) + QStringLiteral("Key");
    TIniFile ini(Path());
    ini.WriteString("S", key, "x");
    // The three bytes stand at the start of a later line and not of the file, so they belong to
    // the key.
    EXPECT_EQ(Get(), QByteArray("[S]\nA=1\n\xEF\xBB\xBFKey=x\n"));
    const TIniFile fresh(Path());
    EXPECT_EQ(fresh.ReadString("S", key, "<none>"), QStringLiteral("x"));
    // The name without the mark is a different key and must not match.
    EXPECT_EQ(fresh.ReadString("S", "Key", "<none>"), QStringLiteral("<none>"));
}

// GBK bytes C3 A9 are also UTF-8 for e-acute: once the only other
// non-UTF-8 line is rewritten the file reads as UTF-8. The line not written
// keeps its bytes (and reads as UTF-8 from then on).
TEST_F(IniFileTest, AnsiFileTurningUtf8KeepsTheBytesOfTheOtherLines)
{
    SetAnsiCodePage("GBK");
    Put("[S]\nA=\xC3\xA9\nB=\xB0\xA1\n");
    TIniFile ini(Path());
    ini.WriteString("S", "B", QStringLiteral("x"));
    EXPECT_EQ(Get(), QByteArray("[S]\nA=\xC3\xA9\nB=x\n"));
    const TIniFile fresh(Path());
    EXPECT_EQ(fresh.ReadString("S", "B", ""), QStringLiteral("x"));
    EXPECT_EQ(fresh.ReadString("S", "A", ""), QStringLiteral("é"));
}

// In one save, a text the code page lacks is kept whole once a later write
// of the same save rewrites the last line that kept the file from UTF-8:
// the file is the same in either order of these writes, and saving it again
// changes nothing.
TEST_F(IniFileTest, OneSaveKeepsATextWholeOnceItsOtherWritesLetTheFileTurnUtf8)
{
    SetAnsiCodePage("CP1252");
    // Stored in the code page, this text would hold a "?" and a byte not
    // valid as UTF-8.
    const QString text = QStringLiteral("\u0416\u00E9");
    for (const bool lossyFirst : {true, false}) {
        SCOPED_TRACE(lossyFirst ? "lossy text first" : "lossy text last");
        Put("[S]\nA=Caf\xE9\nB=1\n");
        const auto save = [&] {
            TIniFile ini(Path());
            ini.BeginUpdate();
            if (lossyFirst) ini.WriteString("S", "B", text);
            ini.WriteString("S", "A", "plain");
            if (!lossyFirst) ini.WriteString("S", "B", text);
            ini.UpdateFile();
        };
        save();
        EXPECT_EQ(Get(), QByteArray("[S]\nA=plain\nB=\xD0\x96\xC3\xA9\n"));
        save();
        EXPECT_EQ(Get(), QByteArray("[S]\nA=plain\nB=\xD0\x96\xC3\xA9\n"));
        EXPECT_EQ(TIniFile(Path()).ReadString("S", "B", ""), text);
    }
}

TEST_F(IniFileTest, FullDiskLeavesTheFileAndRaisesTheText)
{
    Put("[MainDefault]\nLanguage=1\nTranMode=2\n");
    TIniFile ini(Path());
    // Each write now fails as on a full disk, without one being filled. The replacement applies
    // beyond this object, so it must be taken out again before the test ends.
    TSaveFile::SetWriteFunction([](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    try {
        ini.WriteString("MainDefault", "Language", "0");
        // ADD_FAILURE does not return from the test, unlike FAIL, so the reset of the write
        // function below still runs.
        ADD_FAILURE() << "the write reported success";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to ") + Path());
    }
    TSaveFile::SetWriteFunction(nullptr);
    EXPECT_EQ(Get(), QByteArray("[MainDefault]\nLanguage=1\nTranMode=2\n"));
    // The object must give the value still on disk, 1, and not the 0 it failed to write.
    EXPECT_EQ(ini.ReadInteger("MainDefault", "Language", -5), 1);
}

TEST_F(IniFileTest, ChangesOnDiskAreSeenByTheNextRead)
{
    Put("[S]\nk=1\n");
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    // Same size, rewritten in place: the file's times tell the change.
    Put("[S]\nk=2\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 2);
    ASSERT_TRUE(QFile::remove(Path()));
    // Once the file is gone the value read earlier must not be served; the default 0 comes back
    // instead of 2.
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 0);
    EXPECT_FALSE(ini.SectionExists("S"));
    Put("[S]\nk=3\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 3);
}

TEST_F(IniFileTest, WritesThroughTheObjectAreSeenAtOnce)
{
    TIniFile ini(Path());
    // Many writes in quick succession may share one file time, so the object cannot depend on a
    // changed time to notice its own writes.
    for (int i = 0; i < 20; ++i) {
        ini.WriteInteger("S", QStringLiteral("k%1").arg(i), i);
        ASSERT_EQ(ini.ReadInteger("S", QStringLiteral("k%1").arg(i), -1), i);
    }
    // The first and last key, read by a new object, show that later writes did not push out
    // earlier ones on disk.
    const TIniFile fresh(Path());
    EXPECT_EQ(fresh.ReadInteger("S", "k0", -1), 0);
    EXPECT_EQ(fresh.ReadInteger("S", "k19", -1), 19);
}

}  // namespace

// ---------------------------------------------------------------------------
// What stands at the settings file's name

namespace {

// Reads the file in another thread, so that a read that blocks (a pipe)
// fails the test instead of hanging it.
bool ReadsWithin(const QString& path, int ms, QString& value)
{
    auto read = std::async(std::launch::async, [path] { return TIniFile(path).ReadString("S", "key", "default"); });
    if (read.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready) {
        value = read.get();
        return true;
    }
    // Let a reader blocked on a pipe go.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    read.wait();
    return false;
}

struct TNotAFileCase {
    const char* Name;
    void (*Make)(const QString& path, const QString& secret);
};

void PrintTo(const TNotAFileCase& c, std::ostream* os) { *os << c.Name; }

class IniNotAFileTest : public IniFileTest, public ::testing::WithParamInterface<TNotAFileCase> {};

}  // namespace

// A link (to the user's key file, to a device), a pipe: nothing is read
// through it, the start does not wait, and the save puts a regular file
// holding only the written keys in its place; the file behind a link keeps
// its bytes and they appear in no file written.
TEST_P(IniNotAFileTest, NothingIsReadThroughItAndTheSaveReplacesIt)
{
    const QString secret = Path("secret.key");
    const QByteArray secretBytes = "[S]\nkey=0123456789abcdef0123456789abcdef\n";
    Put(secretBytes, "secret.key");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    GetParam().Make(Path(), secret);

    QString value;
    ASSERT_TRUE(ReadsWithin(Path(), 5000, value)) << "the read waited on " << GetParam().Name;
    EXPECT_EQ(value, QStringLiteral("default"));

    TIniFile ini(Path());
    ini.WriteString("S", "other", "1");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Get(), QByteArray("[S]\nother=1\n"));
    EXPECT_EQ(Get("secret.key"), secretBytes);
}

INSTANTIATE_TEST_SUITE_P(Kinds, IniNotAFileTest,
    ::testing::Values(
        TNotAFileCase{"LinkToTheKeyFile", [](const QString& path, const QString& secret) { ASSERT_TRUE(QFile::link(secret, path)); }},
        TNotAFileCase{"LinkToADevice", [](const QString& path, const QString&) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }},
        TNotAFileCase{"Pipe", [](const QString& path, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        TNotAFileCase{"DanglingLink", [](const QString& path, const QString& secret) { ASSERT_TRUE(QFile::link(secret + QStringLiteral(".gone"), path)); }}),
    [](const ::testing::TestParamInfo<TNotAFileCase>& info) { return std::string(info.param.Name); });

TEST_F(IniFileTest, FileLargerThanTheBoundIsNeitherReadNorReplaced)
{
    QByteArray big = "[S]\nkey=1\n";
    big += QByteArray(TIniFile::MaxFileSize + 1 - big.size(), ';');
    Put(big);
    QString value;
    ASSERT_TRUE(ReadsWithin(Path(), 5000, value));
    EXPECT_EQ(value, QStringLiteral("default"));
    TIniFile ini(Path());
    EXPECT_THROW(ini.WriteString("S", "key", "2"), EIniFileException);
    EXPECT_EQ(QFileInfo(Path()).size(), big.size());

    // At the bound it is read.
    big.chop(1);
    Put(big);
    EXPECT_EQ(TIniFile(Path()).ReadString("S", "key", "default"), QStringLiteral("1"));
}

TEST_F(IniFileTest, EachProblemIsReportedOnce)
{
    QStringList told;
    TIniFile::SetProblemHandler([&told](const QString& text) { told << text; });
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Path()));
    for (int i = 0; i < 3; ++i) {
        const TIniFile ini(Path());
        ini.ReadString("S", "a", "");
        ini.ReadString("S", "b", "");
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(Path())) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("not a regular file"))) << told[0].toStdString();
    TIniFile::SetProblemHandler(nullptr);
}

TEST_F(IniFileTest, ReadOnlyFilesAreReadThroughALink)
{
    Put("[S]\nkey=shared\n", "English.lng.real");
    ASSERT_TRUE(QFile::link(Path("English.lng.real"), Path("English.lng")));
    EXPECT_EQ(TIniFile(Path("English.lng"), TIniFile::TAccess::ReadOnly).ReadString("S", "key", ""), QStringLiteral("shared"));
    EXPECT_EQ(TIniFile(Path("English.lng")).ReadString("S", "key", "none"), QStringLiteral("none"));
    TIniFile readOnly(Path("English.lng"), TIniFile::TAccess::ReadOnly);
    EXPECT_THROW(readOnly.WriteString("S", "key", "x"), EIniFileException);
    EXPECT_EQ(Get("English.lng.real"), QByteArray("[S]\nkey=shared\n"));
}

// ---------------------------------------------------------------------------
// Lines a save does not write keep their bytes

struct TBytesCase {
    const char* Name;
    QByteArray CodePage;
    QByteArray File;
    const char* Key;  // of section S
    QString Value;    // empty: the value the file has (nothing typed)
    QByteArray Expected;
};

void PrintTo(const TBytesCase& c, std::ostream* os) { *os << c.Name; }

class IniBytesTest : public IniFileTest, public ::testing::WithParamInterface<TBytesCase> {};

TEST_P(IniBytesTest, OnlyTheWrittenLineChanges)
{
    const TBytesCase& c = GetParam();
    SetAnsiCodePage(c.CodePage);
    Put(c.File);
    TIniFile ini(Path());
    const QString value = c.Value.isEmpty() ? ini.ReadString("S", c.Key, "") : c.Value;
    // Every key once more with the value it reads as, then the one key.
    ini.BeginUpdate();
    for (const char* key : {"A", "B", "C"})
        if (ini.ValueExists("S", key)) ini.WriteString("S", key, ini.ReadString("S", key, ""));
    ini.WriteString("S", c.Key, value);
    ini.UpdateFile();
    EXPECT_EQ(Get(), c.Expected);
}

// "中文" in GBK is D6 D0 CE C4; "Café" in Latin-1 ends in E9.
INSTANTIATE_TEST_SUITE_P(Files, IniBytesTest,
    ::testing::Values(
        TBytesCase{"GbkFileInCp1252NothingTyped", "CP1252", "[S]\nA=\xD6\xD0\xCE\xC4\nB=Caf\xE9\nC=1\n", "C", {},
                   "[S]\nA=\xD6\xD0\xCE\xC4\nB=Caf\xE9\nC=1\n"},
        TBytesCase{"GbkFileInGbkNothingTyped", "GBK", "[S]\nA=\xD6\xD0\xCE\xC4\nB=Caf\xE9\nC=1\n", "B", {},
                   "[S]\nA=\xD6\xD0\xCE\xC4\nB=Caf\xE9\nC=1\n"},
        TBytesCase{"Latin1FileInGbkNothingTyped", "GBK", "[S]\r\nB=Caf\xE9\r\nC=\xFF\xFE\r\n", "C", {},
                   "[S]\r\nB=Caf\xE9\r\nC=\xFF\xFE\r\n"},
        TBytesCase{"GbkFileInGbkTypedChinese", "GBK", "[S]\nA=\xD6\xD0\xCE\xC4\nB=Caf\xE9\nC=1\n", "C", QStringLiteral("文"),
                   "[S]\nA=\xD6\xD0\xCE\xC4\nB=Caf\xE9\nC=\xCE\xC4\n"},
        // The code page cannot hold the text and another line is no UTF-8:
        // the characters it lacks are stored as "?".
        TBytesCase{"Latin1FileInCp1252TypedChinese", "CP1252", "[S]\nB=Caf\xE9\nC=1\n", "C", QStringLiteral("中x"),
                   "[S]\nB=Caf\xE9\nC=?x\n"},
        TBytesCase{"GbkFileInCp1252TypedChinese", "CP1252", "[S]\nA=\xD6\xD0\xCE\xC4\nC=1\n", "C", QStringLiteral("文"),
                   "[S]\nA=\xD6\xD0\xCE\xC4\nC=?\n"},
        // Every other line is ASCII: the file turns UTF-8 and keeps the text.
        TBytesCase{"AsciiFileTypedChinese", "CP1252", "[S]\nA=1\nC=Caf\xE9\n", "C", QStringLiteral("中"),
                   "[S]\nA=1\nC=\xE4\xB8\xAD\n"}),
    [](const ::testing::TestParamInfo<TBytesCase>& info) { return std::string(info.param.Name); });

// A line added with the file's lone CR before an empty line that ends in
// LF would make one CR LF of the two: the empty line keeps its own break.
TEST_F(IniFileTest, AnEmptyLineAfterAnAddedLineStaysALine)
{
    Put("[S]\rA=1\r\nB=2\n\n[T]\r");
    TIniFile ini(Path());
    ini.WriteString("S", "New", "x");
    EXPECT_EQ(Get(), QByteArray("[S]\rA=1\r\nB=2\nNew=x\r\n\n[T]\r"));
}

// A file without a line break at its end keeps it so when the new key goes
// into an earlier section.
TEST_F(IniFileTest, TheLastLineGetsALineBreakOnlyWhenALineFollowsIt)
{
    Put("[S]\nA=1\n[T]\nB=0");
    TIniFile ini(Path());
    ini.WriteString("S", "New", "x");
    EXPECT_EQ(Get(), QByteArray("[S]\nA=1\nNew=x\n[T]\nB=0"));
    ini.WriteString("T", "C", "y");
    EXPECT_EQ(Get(), QByteArray("[S]\nA=1\nNew=x\n[T]\nB=0\nC=y\n"));
}

TEST_F(IniFileTest, ValuesWithOuterBlanksOrQuotesReadBackAsWritten)
{
    TIniFile ini(Path());
    for (const QString& value : {QStringLiteral(" lead"), QStringLiteral("trail "), QStringLiteral("\"q\""), QStringLiteral("'x'"),
                                 QStringLiteral("''"), QStringLiteral("\"")}) {
        ini.WriteString("S", "k", value);
        EXPECT_EQ(TIniFile(Path()).ReadString("S", "k", "<none>"), value);
    }
    ini.WriteString("S", "k", "plain value");
    EXPECT_EQ(Get(), QByteArray("[S]\nk=plain value\n"));
}

// ---------------------------------------------------------------------------
// One save for many keys, and saves of two programs at once

TEST_F(IniFileTest, AnUpdateIsOneSave)
{
    Put("[Other]\nx=1\n[S]\nk0=old\n");
    TSaveFile::SetWriteFunction(CountingWrite);
    gSaves = 0;
    TIniFile ini(Path());
    ini.BeginUpdate();
    for (int i = 0; i < 60; ++i) ini.WriteInteger("S", QStringLiteral("k%1").arg(i), i);
    EXPECT_EQ(ini.ReadInteger("S", "k59", -1), 59);  // the object reads its writes
    EXPECT_EQ(Get(), QByteArray("[Other]\nx=1\n[S]\nk0=old\n"));  // the file is as it was
    ini.UpdateFile();
    TSaveFile::SetWriteFunction(nullptr);
    EXPECT_EQ(gSaves.load(), 1);
    QByteArray expected = "[Other]\nx=1\n[S]\n";
    for (int i = 0; i < 60; ++i) expected += "k" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    EXPECT_EQ(Get(), expected);
}

// A save waits for the lock of an update in progress, then reads the file
// the update wrote: both keep their keys.
TEST_F(IniFileTest, ASaveWaitsForTheUpdateInProgressAndKeepsItsKeys)
{
    Put("[Main]\nLanguage=0\n");
    TIniFile para(Path());
    para.BeginUpdate();
    para.WriteString("Para", "BaudRate", "115200");
    std::atomic<bool> done{false};
    std::thread other([&] {
        TIniFile main(Path());
        main.WriteString("Main", "Language", "1");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    para.UpdateFile();
    other.join();
    EXPECT_EQ(Get(), QByteArray("[Main]\nLanguage=1\n[Para]\nBaudRate=115200\n"));

    // An update given up (the object destroyed) lets the next save go.
    {
        TIniFile abandoned(Path());
        abandoned.BeginUpdate();
        abandoned.WriteString("Para", "BaudRate", "9600");
    }
    TIniFile(Path()).WriteString("Main", "Language", "2");
    EXPECT_EQ(Get(), QByteArray("[Main]\nLanguage=2\n[Para]\nBaudRate=115200\n"));
}

// Two programs writing their own keys at the same time keep all of them.
TEST_F(IniFileTest, TwoProgramsSavingAtOnceKeepEachOthersKeys)
{
    Put("[S]\nstart=1\n");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    constexpr int kPrograms = 2, kKeys = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) ::_exit(3);  // wait for the start
            try {
                TIniFile ini(Path());
                for (int k = 0; k < kKeys; ++k) ini.WriteInteger(QStringLiteral("P%1").arg(p), QStringLiteral("k%1").arg(k), k);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);  // both start now
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("S", "start", 0), 1);
    int kept = 0;
    for (int p = 0; p < kPrograms; ++p)
        for (int k = 0; k < kKeys; ++k) kept += ini.ReadInteger(QStringLiteral("P%1").arg(p), QStringLiteral("k%1").arg(k), -1) == k;
    EXPECT_EQ(kept, kPrograms * kKeys);
}
