// The three passwords of the settings window: stored protected for the
// current user in sysconfig.ini, plain values of older files taken over,
// values of another key left empty, the key file private and outside the
// program folder, and no password in debug.log after the Bluetooth and Wi-Fi
// tasks have sent them to a printer.
#include "SettingsFixture.h"

#include "FileBytes.h"
#include "IniFile.h"
#include "SecretStore.h"
#include "SimPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <memory>

namespace {

const QString kSection = QStringLiteral("ParaDefault");

struct TPasswordField {
    const char* Key;
    const char* Control;
    const char* Plain;
};

const TPasswordField kFields[] = {
    {"BlueToolthPsw", "edt_lyPsw", "bt-1234"},
    {"NetworkPsw", "edt_APPsw", "ap pass #1"},
    {"StaModePsw", "edt_StaModePsw", "Station;Secret=9"},
};

class ParaPasswordsTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        KeyFolder = Dir.filePath(QStringLiteral("home/.config/lumetra-setting-tool"));
        Form->SecretKeyFolder = KeyFolder;
    }
    void Store(const char* key, const QString& value) { TIniFile(File()).WriteString(kSection, QString::fromLatin1(key), value); }
    QString Stored(const char* key) const { return TIniFile(File()).ReadString(kSection, QString::fromLatin1(key), QString()); }
    QString Field(const char* name) const { return Find<QLineEdit>(name)->text(); }

    QString KeyFolder;
};

}  // namespace

TEST_F(ParaPasswordsTest, PlainValuesOfAnOlderFileAreShownAndStoredProtected)
{
    for (const auto& f : kFields) Store(f.Key, QString::fromUtf8(f.Plain));
    Form->show();
    for (const auto& f : kFields) EXPECT_EQ(Field(f.Control), QString::fromUtf8(f.Plain)) << f.Key;
    Form->close();

    const QByteArray text = FileText();
    for (const auto& f : kFields) {
        EXPECT_FALSE(text.contains(f.Plain)) << f.Key;
        EXPECT_TRUE(Stored(f.Key).startsWith(QStringLiteral("enc1:"))) << f.Key;
    }

    // The next show opens them; a field typed in between is stored anew.
    Find<QLineEdit>("edt_lyPsw")->setText(QStringLiteral("typed"));
    Form->show();
    for (const auto& f : kFields) EXPECT_EQ(Field(f.Control), QString::fromUtf8(f.Plain)) << f.Key;
    Find<QLineEdit>("edt_APPsw")->setText(QStringLiteral("changed-ap"));
    Form->close();
    EXPECT_FALSE(FileText().contains("changed-ap"));
    Form->show();
    EXPECT_EQ(Field("edt_APPsw"), QStringLiteral("changed-ap"));
}

TEST_F(ParaPasswordsTest, AnEmptyPasswordIsStoredEmpty)
{
    Form->show();
    Form->close();
    for (const auto& f : kFields) {
        EXPECT_TRUE(TIniFile(File()).ValueExists(kSection, QString::fromLatin1(f.Key))) << f.Key;
        EXPECT_EQ(Stored(f.Key), QString()) << f.Key;
    }
    // Nothing to protect: no key is made.
    EXPECT_FALSE(QFileInfo::exists(KeyFolder + QStringLiteral("/secret.key")));
}

TEST_F(ParaPasswordsTest, AValueProtectedWithAnotherKeyLeavesTheFieldEmpty)
{
    // Another user's file: sealed with a key this user does not have.
    TSecretStore other(Dir.filePath(QStringLiteral("other-user")));
    Store("BlueToolthPsw", other.Protect(QStringLiteral("theirs")));
    // This user's own key exists and opens its own values.
    TSecretStore mine(KeyFolder);
    Store("NetworkPsw", mine.Protect(QStringLiteral("mine")));
    Store("StaModePsw", QStringLiteral("enc1:damaged*value"));
    Find<QLineEdit>("edt_lyPsw")->setText(QStringLiteral("left over"));

    Form->show();
    EXPECT_EQ(Field("edt_lyPsw"), QString());
    EXPECT_EQ(Field("edt_APPsw"), QStringLiteral("mine"));
    EXPECT_EQ(Field("edt_StaModePsw"), QString());
    EXPECT_EQ(Messages.size(), 1);

    // The close keeps the two that did not open as the file had them.
    const QString theirs = Stored("BlueToolthPsw");
    Form->close();
    EXPECT_EQ(Stored("BlueToolthPsw"), theirs);
    EXPECT_EQ(Stored("StaModePsw"), QStringLiteral("enc1:damaged*value"));
    EXPECT_EQ(TSecretStore(KeyFolder).Unprotect(Stored("NetworkPsw")), QStringLiteral("mine"));
}

TEST_F(ParaPasswordsTest, TheKeyIsPrivateAndOutsideTheProgramFolder)
{
    Form->show();
    Find<QLineEdit>("edt_lyPsw")->setText(QStringLiteral("pw"));
    Form->close();
    const QString key = KeyFolder + QStringLiteral("/secret.key");
    ASSERT_TRUE(QFileInfo::exists(key));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    // The folder of sysconfig.ini holds no key: a copy of it carries none.
    EXPECT_EQ(QDir(QFileInfo(File()).absolutePath()).entryList({QStringLiteral("*.key")}, QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_F(ParaPasswordsTest, WithoutASeamTheKeyGoesToThePerUserConfigurationFolder)
{
    // sysconfig.ini beside the program; the key still goes to the user's folder.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("xdg"))));
    Form->SecretKeyFolder.clear();
    Form->show();
    Find<QLineEdit>("edt_StaModePsw")->setText(QStringLiteral("pw"));
    Form->close();
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("xdg/lumetra-setting-tool/secret.key"))));
    Form->show();
    EXPECT_EQ(Field("edt_StaModePsw"), QStringLiteral("pw"));
    if (had) qputenv("XDG_CONFIG_HOME", saved);
    else qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(ParaPasswordsTest, WhenNoKeyCanBeMadeTheCloseReportsItAndStoresNoClearText)
{
    // The key folder's place is taken by a file.
    QFile blocker(Dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Form->SecretKeyFolder = Dir.filePath(QStringLiteral("blocker/keys"));
    Store("NetworkPsw", QStringLiteral("plain-old"));
    Form->show();
    EXPECT_EQ(Field("edt_APPsw"), QStringLiteral("plain-old"));
    Form->close();

    EXPECT_FALSE(FileText().contains("plain-old"));
    EXPECT_EQ(Stored("NetworkPsw"), QString());
    ASSERT_EQ(Errors.size(), 1);
    // The window's own text, in its language, with the reason behind it.
    EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("密码未能保存："))) << Errors[0].toStdString();
    EXPECT_GT(Errors[0].size(), 7);
    // The rest of the section is written and the close completed.
    EXPECT_EQ(Stored("PaperDetect"), QStringLiteral("0"));
    EXPECT_EQ(Closed, 1);
}

// Stored passwords that the key does not open (a damaged, truncated or
// refused key): the fields stay empty, the close keeps the protected values
// as they were, and the window says so once per show, in its language. A
// password typed meanwhile replaces its own value when it can be protected.
TEST_F(ParaPasswordsTest, PasswordsThatDoNotOpenStayInTheFileAndAreReportedOnce)
{
    struct TCase {
        const char* Name;
        std::function<void(const QByteArray& keyFile)> Spoil;
        bool Refused;   // the window names the key file as refused
        bool Sealable;  // a typed password can still be protected with it
    };
    auto rewrite = [](const QByteArray& keyFile, const QByteArray& bytes) {
        QFile f(QFile::decodeName(keyFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    const TCase cases[] = {
        {"truncated key", [&](const QByteArray& k) { rewrite(k, QByteArray(16, 'k')); }, false, false},
        {"damaged key", [&](const QByteArray& k) { rewrite(k, QByteArray(32, 'x')); }, false, true},
        {"key readable by all", [](const QByteArray& k) { ASSERT_EQ(::chmod(k.constData(), 0644), 0); }, true, false},
    };
    // The window's language has its own text for it.
    uDef::sMsg28 = QStringLiteral("The stored passwords could not be opened.");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(File());
        Form->SecretKeyFolder = Dir.filePath(QString::fromLatin1(c.Name));
        const QString keyFile = Form->SecretKeyFolder + QStringLiteral("/secret.key");
        {
            TSecretStore mine(Form->SecretKeyFolder);
            for (const auto& f : kFields) Store(f.Key, mine.Protect(QString::fromUtf8(f.Plain)));
        }
        c.Spoil(QFile::encodeName(keyFile));
        QStringList before;
        for (const auto& f : kFields) before << Stored(f.Key);
        Messages.clear();
        Errors.clear();

        Form->show();
        for (const auto& f : kFields) EXPECT_EQ(Field(f.Control), QString()) << f.Key;
        ASSERT_EQ(Messages.size(), 1);
        EXPECT_TRUE(Messages[0].contains(uDef::sMsg28)) << Messages[0].toStdString();
        const QString refusal = uDef::sMsg29.left(uDef::sMsg29.indexOf(QStringLiteral("%s")));
        EXPECT_EQ(Messages[0].contains(refusal), c.Refused) << Messages[0].toStdString();
        EXPECT_EQ(Messages[0].contains(keyFile), c.Refused) << Messages[0].toStdString();
        Form->close();
        QStringList after;
        for (const auto& f : kFields) after << Stored(f.Key);
        EXPECT_EQ(after, before);
        EXPECT_EQ(Errors, QStringList());

        // The next show says it again; a typed password is stored in its place.
        Form->show();
        EXPECT_EQ(Messages.size(), 2);
        Find<QLineEdit>("edt_lyPsw")->setText(QStringLiteral("typed-new"));
        Form->close();
        EXPECT_FALSE(FileText().contains("typed-new"));
        EXPECT_EQ(Stored("NetworkPsw"), before[1]);
        EXPECT_EQ(Stored("StaModePsw"), before[2]);
        if (!c.Sealable) {
            // Not stored, and the file keeps what it had.
            EXPECT_EQ(Stored("BlueToolthPsw"), before[0]);
            ASSERT_EQ(Errors.size(), 1);
            EXPECT_TRUE(Errors[0].contains(keyFile)) << Errors[0].toStdString();
        } else {
            EXPECT_NE(Stored("BlueToolthPsw"), before[0]);
            EXPECT_TRUE(TSecretStore::IsProtected(Stored("BlueToolthPsw")));
            EXPECT_EQ(Errors, QStringList());
            Form->show();
            EXPECT_EQ(Field("edt_lyPsw"), QStringLiteral("typed-new"));
            EXPECT_EQ(Field("edt_APPsw"), QString());
            Form->close();
        }
    }
}

// A key file of another user is not used, whatever its mode (root only:
// others cannot give a file away).
TEST_F(ParaPasswordsTest, AKeyOfAnotherUserIsRefusedWithAMessage)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the key file to another user";
    const QString stored = TSecretStore(KeyFolder).Protect(QStringLiteral("pw"));
    const QString keyFile = KeyFolder + QStringLiteral("/secret.key");
    ASSERT_EQ(::chown(QFile::encodeName(keyFile).constData(), 65534, 65534), 0);
    Store("StaModePsw", stored);
    Form->show();
    EXPECT_EQ(Field("edt_StaModePsw"), QString());
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains(keyFile)) << Messages[0].toStdString();
    Form->close();
    EXPECT_EQ(Stored("StaModePsw"), stored);
}

// ---------------------------------------------------------------------------
// debug.log after the tasks that carry the passwords

namespace {

QByteArray Hex(const QByteArray& bytes)
{
    return bytes.toHex().toUpper();
}

// The log without blanks and line breaks: hex digits of the dump run on.
QByteArray Squeezed(const QByteArray& log)
{
    QByteArray out;
    for (char c : log)
        if (c != ' ' && c != '\n' && c != '\r' && c != ';') out += c;
    return out;
}

}  // namespace

TEST_F(ParaPasswordsTest, DebugLogHoldsNoPasswordAfterTheBluetoothAndWifiTasks)
{
    const QByteArray btPsw("Bt7Secret!");
    const QByteArray apPsw("ApPassWord42");
    const QByteArray staPsw("StaPassWord77");
    Store("BlueToolthPsw", QString::fromLatin1(btPsw));
    Store("NetworkPsw", QString::fromLatin1(apPsw));
    Store("StaModePsw", QString::fromLatin1(staPsw));
    Form->show();

    // The blocks as the pages build them from the fields.
    QByteArray bt(56, '\0');
    bt[0] = 1;
    bt.replace(1, 4, "Name");
    const QByteArray btField = Field("edt_lyPsw").toLatin1();
    bt.replace(21, btField.size(), btField);
    bt[54] = 1;
    bt[55] = 1;
    const QByteArray apField = Field("edt_APPsw").toLatin1();
    QByteArray ap;
    ap += char(4);
    ap += "Wifi";
    ap += char(apField.size());
    ap += apField;
    const QByteArray staField = Field("edt_StaModePsw").toLatin1();
    QByteArray sta;
    sta += char(4);
    sta += "Home";
    sta += char(staField.size());
    sta += staField;
    sta += QByteArray::fromHex("C0A80157FFFFFF00C0A80101238C01");

    TPrinterSim sim;
    Host.Snapshot = TLinkSnapshot{};
    Host.Snapshot.Kind = TLinkKind::Serial;
    Host.Snapshot.PortName = sim.SlavePath();
    Host.Snapshot.BaudText = QStringLiteral("9600");

    struct TRun {
        int Task;
        QByteArray Block;
        QByteArray Password;
    };
    for (const TRun& run : {TRun{ctSetBluetoothParams, bt, btPsw}, TRun{ctSetWifiAp, ap, apPsw}, TRun{ctSetWifiIp, sta, staPsw}}) {
        ASSERT_TRUE(run.Block.contains(run.Password));
        Engine->ParamBlock = [block = run.Block] { return block; };
        sim.ClearRecords();
        ASSERT_TRUE(Engine->StartTask(run.Task, 0, 0)) << run.Task;
        ASSERT_TRUE(PumpUntil([this] { return !Engine->IsBusy(); }, 20000)) << run.Task;
        Pump();

        // The printer got the password as typed ...
        bool sent = false;
        for (const TSimFrame& f : sim.Frames()) sent |= f.Raw.contains(run.Password);
        EXPECT_TRUE(sent) << run.Task;
        // ... the log of the task shows neither its text nor its bytes.
        const QByteArray log = ReadWholeFile(Host.Folder + QStringLiteral("debug.log"));
        ASSERT_FALSE(log.isEmpty()) << run.Task;
        EXPECT_TRUE(log.contains("Send")) << run.Task;
        for (const QByteArray& psw : {btPsw, apPsw, staPsw}) {
            EXPECT_FALSE(log.contains(psw)) << run.Task << " " << psw.constData();
            EXPECT_FALSE(Squeezed(log).contains(Hex(psw.left(6)))) << run.Task << " " << psw.constData();
        }
    }
    Form->close();
    const QByteArray ini = ReadWholeFile(File());
    for (const QByteArray& psw : {btPsw, apPsw, staPsw}) EXPECT_FALSE(ini.contains(psw)) << psw.constData();
}
