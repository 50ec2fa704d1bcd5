// Program folders for a writable and a non-writable executable folder.
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points HOME at a temporary folder for one test, so that the per-user
// folders are created there and not in the real home.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        ASSERT_TRUE(Data.isValid());
        // The value is copied because the pointer from getenv may no longer hold the old text once
        // setenv has run. An empty optional records that HOME was not set at all, which differs
        // from being set to an empty string.
        if (const char* old = std::getenv("HOME")) OldHome = old;
        ::setenv("HOME", QFile::encodeName(Home.path()).constData(), 1);
    }
    void TearDown() override
    {
        // HOME belongs to the whole process, so without this step later tests would still point at
        // a folder that is deleted with the fixture.
        if (OldHome) ::setenv("HOME", OldHome->c_str(), 1);
        else ::unsetenv("HOME");
    }

    // Pass exeDir without a trailing slash. The language list is expected to name the executable's
    // folder first even when that folder is missing or read-only; just the settings and state move
    // to the home.
    void ExpectPerUserFolders(const TProgramFolders& f, const QString& exeDir)
    {
        EXPECT_EQ(f.ConfigDir, Home.path() + QStringLiteral("/.config/lumetra-setting-tool/"));
        EXPECT_EQ(f.StateDir, Home.path() + QStringLiteral("/.local/state/lumetra-setting-tool/"));
        EXPECT_TRUE(QDir(f.ConfigDir).exists());
        EXPECT_TRUE(QDir(f.StateDir).exists());
        EXPECT_EQ(f.LanguageDirs, (QStringList{exeDir + u'/', Data.path() + u'/'}));
    }

    // Each test gets a new fixture object and so a new, empty pair of folders, removed again when
    // that object is destroyed after TearDown.
    QTemporaryDir Home;
    QTemporaryDir Data;
    std::optional<std::string> OldHome;
};

TEST_F(ProgramFolderTest, WritableExecutableFolderHoldsEverything)
{
    QTemporaryDir exe;
    // The data folder is given with a trailing slash here and without one in the other tests; the
    // expected list entry ends in a single slash either way.
    const TProgramFolders f = ProgramFoldersFor(exe.path(), Data.path() + u'/');
    const QString dir = exe.path() + u'/';
    EXPECT_EQ(f.ConfigDir, dir);
    EXPECT_EQ(f.StateDir, dir);
    EXPECT_EQ(f.LanguageDirs, (QStringList{dir, Data.path() + u'/'}));
    EXPECT_FALSE(QDir(Home.path() + QStringLiteral("/.config")).exists());  // nothing made in home
}

TEST_F(ProgramFolderTest, MissingExecutableFolderUsesThePerUserFolders)
{
    const QString exe = Home.path() + QStringLiteral("/no/such/dir");
    ExpectPerUserFolders(ProgramFoldersFor(exe, Data.path()), exe);
}

TEST_F(ProgramFolderTest, ReadOnlyExecutableFolderUsesThePerUserFolders)
{
    // Permission bits do not stop root from writing, so mode 0555 would not make the folder
    // read-only for it.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
    QTemporaryDir exe;
    ASSERT_EQ(::chmod(QFile::encodeName(exe.path()).constData(), 0555), 0);
    ExpectPerUserFolders(ProgramFoldersFor(exe.path(), Data.path()), exe.path());
    ::chmod(QFile::encodeName(exe.path()).constData(), 0755);
}

// An executable's folder that other users can write keeps debug.log and
// the images but never sysconfig.ini.
struct TSharedFolderCase {
    // Also becomes the last part of the test's name, so it must be unique and hold nothing but
    // letters, digits and underscores.
    const char* Name;
    mode_t Mode;
    bool OtherOwner;
    bool ConfigBesideExe;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const TSharedFolderCase& c, std::ostream* os) { *os << c.Name; }

class SharedFolderTest : public ProgramFolderTest, public ::testing::WithParamInterface<TSharedFolderCase> {};

TEST_P(SharedFolderTest, SettingsStayOutOfFoldersOthersCanWrite)
{
    const TSharedFolderCase& c = GetParam();
    QTemporaryDir exe;
    const QByteArray path = QFile::encodeName(exe.path());
    ASSERT_EQ(::chmod(path.constData(), c.Mode), 0);
    if (c.OtherOwner) {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    }
    // Mode and owner must be set before this call, since the result depends on them.
    const TProgramFolders f = ProgramFoldersFor(exe.path(), Data.path());
    const QString dir = exe.path() + u'/';
    if (c.ConfigBesideExe) {
        EXPECT_EQ(f.ConfigDir, dir);
    } else {
        EXPECT_EQ(f.ConfigDir, Home.path() + QStringLiteral("/.config/lumetra-setting-tool/"));
        EXPECT_TRUE(QDir(f.ConfigDir).exists());
    }
    // Where the folder is writable at all, the other files stay beside the
    // executable.
    if (::access(path.constData(), W_OK) == 0) {
        // Root passes the access check whatever the mode, so OwnedByAnotherUser (0755) gets here
        // too: settings in the home, state beside the executable.
        EXPECT_EQ(f.StateDir, dir);
    }
    if (c.OtherOwner) {
        ASSERT_EQ(::chown(path.constData(), ::geteuid(), ::getegid()), 0);
    }
    ::chmod(path.constData(), 0755);
}

// The sticky bit lets a user remove or rename just their own entries, so 01777 keeps the settings
// beside the executable where 0777 does not. It does not help when another user owns the folder:
// that case expects the home again.
INSTANTIATE_TEST_SUITE_P(Folders, SharedFolderTest,
    ::testing::Values(TSharedFolderCase{"OwnFolder", 0755, false, true},
                      TSharedFolderCase{"GroupWritable", 0775, false, true},
                      TSharedFolderCase{"WritableByAll", 0777, false, false},
                      TSharedFolderCase{"WritableByAllWithStickyBit", 01777, false, true},
                      TSharedFolderCase{"OwnedByAnotherUser", 0755, true, false},
                      TSharedFolderCase{"OwnedByAnotherUserWithStickyBit", 01777, true, false}),
    [](const ::testing::TestParamInfo<TSharedFolderCase>& info) { return std::string(info.param.Name); });

TEST_F(ProgramFolderTest, LanguageFileLookupOrder)
{
    QTemporaryDir exe;
    // Computed once, before either file exists; the later lookups must therefore check the disk on
    // each call.
    const TProgramFolders f = ProgramFoldersFor(exe.path(), Data.path());
    // Only in the data folder: found there.
    QFile inData(Data.filePath(QStringLiteral("English.lng")));
    ASSERT_TRUE(inData.open(QIODevice::WriteOnly));
    inData.close();
    EXPECT_EQ(FindLanguageFile(f, QStringLiteral("English.lng")), Data.path() + QStringLiteral("/English.lng"));
    // Beside the executable as well: that one wins.
    QFile besideExe(exe.filePath(QStringLiteral("English.lng")));
    ASSERT_TRUE(besideExe.open(QIODevice::WriteOnly));
    besideExe.close();
    EXPECT_EQ(FindLanguageFile(f, QStringLiteral("English.lng")), exe.path() + QStringLiteral("/English.lng"));
    // Nowhere: the executable's folder.
    EXPECT_EQ(FindLanguageFile(f, QStringLiteral("Chinese.lng")), exe.path() + QStringLiteral("/Chinese.lng"));
}

}  // namespace
