// The password protection layer: sealing and opening with the per-user key,
// the key file (made once, exclusively, mode 0600), and values that do not
// open.
#include "SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Each test drives the store through real files under its own temporary folder, so key files never
// mix between tests. Protect turns a password into text and makes the key on first need; Unprotect
// returns the password, or no value when the text or key is unfit. A new store built on the same
// folder stands for a later program run, because the two share nothing but the key file. The later
// tests spoil the stored text, the key file or its folder, and check that sealing fails with an
// exception while opening yields no value.
class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    // Only builds the path and creates nothing, so a test can start with no key folder and watch
    // what the store makes.
    QString Folder(const char* name = "config") const { return Dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir Dir;
};

// The mask drops the file type bits, so a regular file with st_mode 0100600 compares equal to
// 0600. If stat fails, the zeroed struct gives 0 besides the reported failure.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(SecretStoreTest, APasswordComesBackAndNeverStandsInTheStoredText)
{
    TSecretStore store(Folder());
    for (const QString& plain : {QStringLiteral("1234"), QStringLiteral("p@ss word=;#\"x"), QStringLiteral("密码ÄÖ"),
                                 QString(200, u'z')}) {
        const QString stored = store.Protect(plain);
        EXPECT_TRUE(stored.startsWith(QStringLiteral("enc1:"))) << stored.toStdString();
        EXPECT_FALSE(stored.contains(plain));
        // Plain text, one line: safe as an INI value.
        for (QChar c : stored) EXPECT_TRUE(c.unicode() > 32 && c.unicode() < 127) << stored.toStdString();
        EXPECT_EQ(store.Unprotect(stored), plain);
        // A second store on the same key file opens it too (the next run).
        TSecretStore again(Folder());
        EXPECT_EQ(again.Unprotect(stored), plain);
    }
}

TEST_F(SecretStoreTest, EachSealingUsesAFreshNonce)
{
    TSecretStore store(Folder());
    // Same text and same key: only a value that changes per sealing can make the two results
    // differ.
    EXPECT_NE(store.Protect(QStringLiteral("same")), store.Protect(QStringLiteral("same")));
}

TEST_F(SecretStoreTest, AnEmptyPasswordIsStoredEmptyWithoutMakingAKey)
{
    TSecretStore store(Folder());
    EXPECT_EQ(store.Protect(QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(store.KeyFilePath()));
}

TEST_F(SecretStoreTest, TheKeyFileIsMadeOncePrivateToTheUser)
{
    // The umask belongs to the whole process, so it is put back right after the key is made. With
    // 0 nothing is masked off, and the 0600 has to come from the store itself.
    const mode_t old = ::umask(0);  // even a permissive umask gives 0600
    TSecretStore store(Folder());
    store.Protect(QStringLiteral("x"));
    ::umask(old);
    const QString key = Folder() + QStringLiteral("/secret.key");
    EXPECT_EQ(store.KeyFilePath(), key);
    ASSERT_TRUE(QFileInfo::exists(key));
    EXPECT_EQ(ModeOf(key), mode_t(0600));
    EXPECT_EQ(QFileInfo(key).size(), 32);
    QFile f(key);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();

    // Later sealings keep the key.
    TSecretStore(Folder()).Protect(QStringLiteral("y"));
    // Opening by path again also notices a key file that was replaced rather than rewritten;
    // either would make earlier values unreadable.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    // No stray file is left beside it.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("secret.key")});
}

TEST_F(SecretStoreTest, StoresStartingTogetherShareOneKey)
{
    // Sized before any thread starts, so each thread writes its own element without a lock and
    // nothing is reallocated.
    std::vector<QString> sealed(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&, i] { sealed[i] = TSecretStore(Folder()).Protect(QStringLiteral("pw%1").arg(i)); });
    for (auto& t : threads) t.join();
    TSecretStore reader(Folder());
    // One reader must open all six: a thread that had sealed with a key later overwritten by
    // another's would fail here.
    for (size_t i = 0; i < sealed.size(); ++i) EXPECT_EQ(reader.Unprotect(sealed[i]), QStringLiteral("pw%1").arg(i)) << i;
}

TEST_F(SecretStoreTest, AValueOfAnotherKeyOrDamagedDoesNotOpen)
{
    const QString mine = TSecretStore(Folder("mine")).Protect(QStringLiteral("secret"));
    TSecretStore other(Folder("other"));
    // Gives the second folder a key, so the refusal below comes from a wrong key and not from a
    // missing one.
    other.Protect(QStringLiteral("makes the other key"));
    EXPECT_EQ(other.Unprotect(mine), std::nullopt);

    TSecretStore store(Folder("mine"));
    QString flipped = mine;
    // A character inside the sealed bytes (all of its bits count there).
    const int at = 5 + 40;
    // Swapping A and B guarantees a change and keeps a valid base64 character, so decoding alone
    // cannot reject the value.
    flipped[at] = flipped[at] == u'A' ? u'B' : u'A';
    // In order: altered content, prefix alone, invalid base64, three decoded bytes, a cut tail,
    // and text without the prefix, which must not pass through as a password.
    for (const QString& bad : {flipped, QStringLiteral("enc1:"), QStringLiteral("enc1:!!notbase64!!"),
                               QStringLiteral("enc1:AAAA"), mine.left(mine.size() - 8), QStringLiteral("secret")})
        EXPECT_EQ(store.Unprotect(bad), std::nullopt) << bad.toStdString();
}

TEST_F(SecretStoreTest, OpeningWithoutAKeyMakesNone)
{
    const QString sealed = TSecretStore(Folder("elsewhere")).Protect(QStringLiteral("secret"));
    TSecretStore store(Folder());
    EXPECT_EQ(store.Unprotect(sealed), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(store.KeyFilePath()));
}

TEST_F(SecretStoreTest, AnUnusableKeyFileIsAnErrorNotAClearText)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    QFile f(Folder() + QStringLiteral("/secret.key"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("short");
    f.close();
    TSecretStore store(Folder());
    EXPECT_THROW(store.Protect(QStringLiteral("secret")), ESecretStoreError);
    EXPECT_EQ(store.Unprotect(QStringLiteral("enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")), std::nullopt);

    // A key folder that cannot be made.
    QFile blocker(Dir.filePath(QStringLiteral("blocker")));
    // A regular file where a parent folder is needed makes creation fail even for root, whom
    // permission bits would not stop.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TSecretStore blocked(Dir.filePath(QStringLiteral("blocker/sub")));
    EXPECT_THROW(blocked.Protect(QStringLiteral("secret")), ESecretStoreError);
}

// A key that others may read or write, or that another user owns, is not
// this user's secret: it opens nothing, protects nothing and stays as it is.
TEST_F(SecretStoreTest, AKeyFileOthersMayUseOrAnotherUserOwnsIsRefused)
{
    struct TCase {
        const char* Name;
        mode_t Mode;
        bool OtherOwner;
    };
    const TCase cases[] = {
        {"readable by all", 0644, false},   {"readable by the group", 0640, false},
        {"writable by the group", 0620, false}, {"readable by others", 0604, false},
        {"owned by another user", 0600, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = Folder(c.Name);
        // Sealed while the key is still good, so the mode or owner set afterwards is the only
        // reason for a refusal.
        const QString sealed = TSecretStore(folder).Protect(QStringLiteral("secret"));
        const QString keyFile = folder + QStringLiteral("/secret.key");
        const QByteArray path = QFile::encodeName(keyFile);
        if (c.OtherOwner) {
            if (::geteuid() != 0) continue;  // only root can give a file away
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(path.constData(), c.Mode), 0);
        QFile f(keyFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray key = f.readAll();
        f.close();

        TSecretStore store(folder);
        EXPECT_EQ(store.Unprotect(sealed), std::nullopt);
        // Tells a refused key apart from a damaged value, since Unprotect gives no value for both.
        EXPECT_TRUE(store.KeyRefused());
        EXPECT_THROW(store.Protect(QStringLiteral("new")), ESecretStoreError);
        EXPECT_TRUE(store.KeyRefused());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), key);
        f.close();
        EXPECT_EQ(ModeOf(keyFile), c.Mode);

        // Made private again, it opens what it sealed.
        if (c.OtherOwner) {
            ASSERT_EQ(::chown(path.constData(), ::geteuid(), ::getegid()), 0);
        }
        ASSERT_EQ(::chmod(path.constData(), 0600), 0);
        TSecretStore fixed(folder);
        EXPECT_EQ(fixed.Unprotect(sealed), QStringLiteral("secret"));
        EXPECT_FALSE(fixed.KeyRefused());
    }
}

TEST_F(SecretStoreTest, TheDefaultFolderIsThePerUserConfigurationFolder)
{
    // qgetenv returns an empty array for both an unset and an empty variable, so the flag is kept
    // too and the end of the test restores the exact state.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder("xdg")));
    EXPECT_EQ(TSecretStore::DefaultKeyFolder(), Folder("xdg") + QStringLiteral("/lumetra-setting-tool/"));
    EXPECT_EQ(TSecretStore().KeyFolder(), Folder("xdg") + QStringLiteral("/lumetra-setting-tool/"));
    if (had) qputenv("XDG_CONFIG_HOME", saved);
    else qunsetenv("XDG_CONFIG_HOME");
}
