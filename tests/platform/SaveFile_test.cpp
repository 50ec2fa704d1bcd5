// TSaveFile: the earlier file stays whole until every byte of the new one
// is on the disk; a link at the target is replaced, not followed.
#include "SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

ssize_t FullDisk(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

// Takes the first 10 bytes, then the disk is full: a failure that shows only
// after part of the data went in.
std::atomic<size_t> gWritten{0};
// With 4096 bytes asked for, the first call passes on min(4096, 10 - 0) = 10 and the next one
// fails with ENOSPC. The count lives across calls and tests, so it must be set to 0 before each
// use.
ssize_t FullAfterTenBytes(int fd, const void* buf, size_t count)
{
    if (gWritten >= 10) {
        errno = ENOSPC;
        return -1;
    }
    const size_t n = std::min(count, size_t(10) - gWritten);
    const ssize_t w = ::write(fd, buf, n);
    if (w > 0) gWritten += size_t(w);
    return w;
}

// Zero is neither progress nor an error with an errno. A loop that merely tried again would never
// end, so the writer has to treat it as a failure.
ssize_t NothingWritten(int, const void*, size_t)
{
    return 0;
}

// One byte per call, with an interruption before each: every short write
// and EINTR must be carried on.
std::atomic<bool> gInterrupt{false};
// The flag flips on entry, so the first call is interrupted and the second writes one byte.
// Sixteen bytes therefore take 32 calls.
ssize_t OneByteAtATime(int fd, const void* buf, size_t count)
{
    gInterrupt = !gInterrupt;
    if (gInterrupt) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, buf, count > 0 ? 1 : 0);
}

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    void TearDown() override { TSaveFile::SetWriteFunction(nullptr); }

    QString Path(const char* name = "data.bin") const { return Dir.filePath(QString::fromLatin1(name)); }
    // A failed ASSERT here leaves only this helper, not the calling test.
    static void Put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray Get(const QString& path)
    {
        QFile f(path);
        // The marker tells a file that cannot be opened from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Hidden entries are listed too, so that a leftover temporary with a leading dot would show
    // up.
    QStringList Entries() const { return QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    QTemporaryDir Dir;
};

struct TFailingWrite {
    const char* Name;
    TSaveFile::WriteFunction Fn;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TFailingWrite& w, std::ostream* os) { *os << w.Name; }

class SaveFileFailureTest : public SaveFileTest, public ::testing::WithParamInterface<TFailingWrite> {};

TEST_P(SaveFileFailureTest, EarlierFileStaysWholeAndNoTemporaryIsLeft)
{
    Put(Path(), "the earlier contents");
    gWritten = 0;
    TSaveFile::SetWriteFunction(GetParam().Fn);
    QString error;
    EXPECT_FALSE(SaveWholeFile(Path(), QByteArray(4096, 'x'), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write file ") + Path())) << error.toStdString();
    EXPECT_EQ(Get(Path()), QByteArray("the earlier contents"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("data.bin")});
}

INSTANTIATE_TEST_SUITE_P(Writes, SaveFileFailureTest,
    ::testing::Values(TFailingWrite{"FullDiskAtOnce", FullDisk}, TFailingWrite{"FullDiskAfterTenBytes", FullAfterTenBytes},
        TFailingWrite{"WriteTakesNothing", NothingWritten}),
    [](const ::testing::TestParamInfo<TFailingWrite>& info) { return std::string(info.param.Name); });

// Failure is sticky: once one Write has failed, the object refuses further writes and the commit,
// because the data would have a gap. Here that gap would be "abc".
TEST_F(SaveFileTest, FailedWriteFailsEveryLaterStep)
{
    Put(Path(), "old");
    TSaveFile file(Path());
    ASSERT_TRUE(file.Open());
    TSaveFile::SetWriteFunction(FullDisk);
    EXPECT_FALSE(file.Write("abc", 3));
    TSaveFile::SetWriteFunction(nullptr);
    EXPECT_FALSE(file.Write("def", 3));  // the disk has room again: still failed
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(Get(Path()), QByteArray("old"));
}

TEST_F(SaveFileTest, ShortAndInterruptedWritesAreCarriedOn)
{
    TSaveFile::SetWriteFunction(OneByteAtATime);
    const QByteArray bytes = "0123456789abcdef";
    ASSERT_TRUE(SaveWholeFile(Path(), bytes));
    EXPECT_EQ(Get(Path()), bytes);
}

// Leaving the inner scope destroys the object without a Commit, which must discard the new data
// and its temporary file.
TEST_F(SaveFileTest, UncommittedFileChangesNothing)
{
    Put(Path(), "old");
    {
        TSaveFile file(Path());
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new", 3));
    }
    EXPECT_EQ(Get(Path()), QByteArray("old"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("data.bin")});
}

TEST_F(SaveFileTest, LinkAtTheTargetIsReplacedNotFollowed)
{
    const QString victim = Path("elsewhere.txt");
    Put(victim, "must stay");
    ASSERT_TRUE(QFile::link(victim, Path()));
    ASSERT_TRUE(SaveWholeFile(Path(), "saved"));
    EXPECT_FALSE(QFileInfo(Path()).isSymLink());
    EXPECT_EQ(Get(Path()), QByteArray("saved"));
    EXPECT_EQ(Get(victim), QByteArray("must stay"));
}

TEST_F(SaveFileTest, ModeOfTheReplacedFileIsKept)
{
    Put(Path(), "old");
    // 0600 is narrower than the mode a new file usually gets, so a replacement made with default
    // permissions would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0600), 0);
    ASSERT_TRUE(SaveWholeFile(Path(), "new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    EXPECT_EQ(Get(Path()), QByteArray("new"));
}

// A new file gets 0666 masked by the umask, as any program's new file.
class SaveFileUmaskTest : public SaveFileTest, public ::testing::WithParamInterface<mode_t> {
protected:
    void TearDown() override
    {
        ::umask(FOld);
        SaveFileTest::TearDown();
    }
    mode_t FOld = ::umask(022);
};

TEST_P(SaveFileUmaskTest, NewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode)
{
    const mode_t mask = GetParam();
    ::umask(mask);
    ASSERT_TRUE(SaveWholeFile(Path(), "new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0666 & ~mask));
    // A link at the name is no file to keep the mode of.
    const QString link = Path("link.bin");
    ASSERT_TRUE(QFile::link(Path(), link));
    ASSERT_TRUE(SaveWholeFile(link, "replaced"));
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0666 & ~mask));
    // The mode a file has is kept, whatever the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0640), 0);
    ASSERT_TRUE(SaveWholeFile(Path(), "again"));
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

INSTANTIATE_TEST_SUITE_P(Masks, SaveFileUmaskTest, ::testing::Values(mode_t(077), mode_t(022), mode_t(002)),
    [](const ::testing::TestParamInfo<mode_t>& info) { return "Umask0" + QString::number(info.param, 8).rightJustified(2, u'0').toStdString(); });

// A save killed by the file-size limit leaves its temporary file; the next
// save of the same file removes it, but not the temporary file of a save
// still running, nor files of other names.
TEST_F(SaveFileTest, TemporaryFileOfAKilledSaveIsRemovedByTheNextSave)
{
    Put(Path(), "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TSaveFile f(Path());
        if (f.Open()) f.Write(QByteArray(8192, 'x'));  // SIGXFSZ ends the process here
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    ASSERT_EQ(Entries().size(), 2) << Entries().join(u' ').toStdString();

    Put(Path(".data.bin.x"), "another name");
    Put(Path(".data.bin.toolong7"), "another name");
    Put(Path(".other.bin.AbC123"), "another file's");
    TSaveFile running(Path());
    ASSERT_TRUE(running.Open());
    const QStringList withRunning = Entries();

    ASSERT_TRUE(SaveWholeFile(Path(), "new"));
    EXPECT_EQ(Get(Path()), QByteArray("new"));
    QStringList expected = withRunning;
    expected.removeIf([](const QString& name) {
        return name.startsWith(QStringLiteral(".data.bin.")) && name.size() == 16 && name != QStringLiteral(".data.bin.toolong7");
    });
    // The running save's temporary file is still there, and its save works.
    QStringList left = Entries();
    EXPECT_EQ(left.size(), expected.size() + 1) << left.join(u' ').toStdString();
    ASSERT_TRUE(running.Write("mine", 4));
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(Get(Path()), QByteArray("mine"));
    expected.sort();
    left = Entries();
    left.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(SaveFileTest, MissingFolderFailsWithoutCreatingAnything)
{
    // The message begins with "Cannot create" when the file cannot be opened, and with "Cannot
    // write" when the data fails later.
    const QString path = Path("no-such-folder") + QStringLiteral("/file.bin");
    QString error;
    EXPECT_FALSE(SaveWholeFile(path, "x", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot create file ") + path)) << error.toStdString();
    EXPECT_TRUE(Entries().isEmpty());
}

// A folder the user may not write into, holding a file the user may write:
// the file is rewritten in place (and only with the fallback on). As root
// every folder is writable, so the save then runs in a child process under
// the unprivileged user "nobody".
TEST_F(SaveFileTest, DirectWriteFallbackRewritesInPlaceInALockedFolder)
{
    Put(Path(), "a longer earlier content");
    const QByteArray dir = QFile::encodeName(Dir.path()), file = QFile::encodeName(Path());
    // Five bytes replace 24, so a rewrite in place must also cut off the old tail, or the file
    // would read "shorter earlier content"-like remains after the new text.
    auto save = [&](bool fallback) {
        TSaveFile f(Path());
        f.SetDirectWriteFallback(fallback);
        return f.Open() && f.Write("short", 5) && f.Commit();
    };
    if (::geteuid() != 0) {
        // Without write permission on the folder no temporary can be created in it, though the
        // file itself stays writable. Both results are kept in variables so that the mode is
        // restored before any check.
        ASSERT_EQ(::chmod(dir.constData(), 0500), 0);
        const bool plain = save(false);
        const bool ok = save(true);
        ::chmod(dir.constData(), 0700);
        EXPECT_FALSE(plain);
        EXPECT_TRUE(ok);
    } else {
        const uid_t nobody = 65534;
        // The other user must be able to enter the folder but not write into it, and must own the
        // file to rewrite it.
        ASSERT_EQ(::chmod(dir.constData(), 0755), 0);
        ASSERT_EQ(::chown(file.constData(), nobody, nobody), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it runs neither the remaining checks nor the
        // destructor that would delete the shared temporary folder. Its result travels in the exit
        // status.
        if (child == 0) {
            // The group has to change first: once the user is unprivileged, the process may no
            // longer switch groups.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
            const bool plain = save(false);
            const bool ok = save(true);
            ::_exit(plain ? 2 : ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: saved without the fallback, 1: the fallback failed, 3: no user change";
    }
    EXPECT_EQ(Get(Path()), QByteArray("short"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("data.bin")});
}

// A real full file system: a tiny tmpfs, where mounting is allowed.
class SaveFileTmpfsTest : public SaveFileTest {
protected:
    void SetUp() override
    {
        SaveFileTest::SetUp();
        Mount = Dir.filePath(QStringLiteral("small"));
        ASSERT_TRUE(QDir().mkpath(Mount));
        if (::mount("tmpfs", QFile::encodeName(Mount).constData(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        Mounted = true;
    }
    void TearDown() override
    {
        // TearDown runs before the Dir member is destroyed, so the mount is gone when the
        // temporary folder is removed. MNT_DETACH works even if something still holds it open.
        if (Mounted) ::umount2(QFile::encodeName(Mount).constData(), MNT_DETACH);
        SaveFileTest::TearDown();
    }
    QString Mount;
    // TearDown runs after a skipped SetUp as well, so this records whether there is anything to
    // unmount.
    bool Mounted = false;
};

TEST_F(SaveFileTmpfsTest, FullFileSystemLeavesTheEarlierFile)
{
    const QString target = Mount + QStringLiteral("/sysconfig.ini");
    Put(target, "[MainDefault]\nLanguage=1\n");
    // Fill what is left of the file system.
    {
        QFile filler(Mount + QStringLiteral("/filler"));
        // Without buffering, each write reports at once what the file system took. The loop stops
        // at the first short or failed block.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    QString error;
    EXPECT_FALSE(SaveWholeFile(target, QByteArray(8192, 'n'), &error));
    // The reason for the failure has to survive the clean-up of the temporary, which could
    // overwrite errno.
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << error.toStdString();
    EXPECT_EQ(Get(target), QByteArray("[MainDefault]\nLanguage=1\n"));
    // The two files are sysconfig.ini and filler.
    EXPECT_EQ(QDir(Mount).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary left
}

}  // namespace
