#include "SecretStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t KeySize = crypto_secretbox_KEYBYTES;
constexpr size_t NonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t MacSize = crypto_secretbox_MACBYTES;

QString WithSlash(QString dir)
{
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// Reads exactly size bytes; false on a short read or an error.
bool ReadAll(int fd, unsigned char* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Continues after short writes and interruptions. A zero return counts as failure, without setting
// errno.
bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Finishes a freshly created key file: 0600, the key, on disk. Returns 0
// or the errno of the failing step; a failed file is removed.
int FillKeyFile(int fd, const QByteArray& path, const unsigned char* key)
{
    int err = 0;
    // The tests stop at the first failing step, so errno belongs to that step; EIO stands in when
    // it is zero, because 0 would tell the caller that all went well.
    if (::fchmod(fd, 0600) != 0 || !WriteAll(fd, key, KeySize) || ::fsync(fd) != 0) err = errno ? errno : EIO;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(path.constData());
    return err;
}

// Writes a fresh key to a new file at path; the file must not exist yet.
int WriteNewKeyFile(const QByteArray& path, const unsigned char* key)
{
    // O_EXCL makes this fail with EEXIST when another program has made the file meanwhile, which
    // LoadKey handles like a lost link race.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    return FillKeyFile(fd, path, key);
}

}  // namespace

TSecretStore::TSecretStore(const QString& keyFolder)
    : FFolder(WithSlash(keyFolder.isEmpty() ? DefaultKeyFolder() : keyFolder))
{
}

TSecretStore::~TSecretStore()
{
    if (FKey) sodium_free(FKey);
}

QString TSecretStore::DefaultKeyFolder()
{
    // Honours XDG_CONFIG_HOME; ~/.config otherwise.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return WithSlash(WithSlash(base) + QStringLiteral("lumetra-setting-tool"));
}

QString TSecretStore::KeyFilePath() const
{
    return FFolder + QString::fromLatin1(KeyFileName);
}

bool TSecretStore::IsProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(Marker));
}

bool TSecretStore::LoadKey(bool create)
{
    if (FKey) return true;
    if (sodium_init() < 0) {
        FError = QStringLiteral("The protection library could not be started");
        return false;
    }
    const QString file = KeyFilePath();
    const QByteArray path = Native(file);
    FKey = static_cast<unsigned char*>(sodium_malloc(KeySize));
    if (!FKey) {
        FError = QStringLiteral("No memory for the password key");
        return false;
    }

    auto fail = [this](const QString& text) {
        sodium_free(FKey);
        FKey = nullptr;
        FError = text;
        return false;
    };
    // A key that another user owns, or that others may read or replace, is
    // not this user's secret: it is refused, never used and never replaced.
    constexpr int Refused = -1;
    auto readKey = [&]() -> int {
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        struct stat st {};
        int err = 0;
        if (::fstat(fd, &st) != 0) err = errno;
        else if (!S_ISREG(st.st_mode)) err = EINVAL;
        else if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) err = Refused;
        else if (st.st_size != static_cast<off_t>(KeySize) || !ReadAll(fd, FKey, KeySize)) err = EINVAL;
        ::close(fd);
        return err;
    };

    auto refuse = [&] {
        FRefused = true;
        return fail(QStringLiteral("The password key %1 can be read by other users or belongs to another user; it is not used")
                        .arg(file));
    };

    FRefused = false;
    int err = readKey();
    if (err == 0) return true;
    if (err == Refused) return refuse();
    if (err != ENOENT)
        return fail(QStringLiteral("The password key %1 cannot be read (%2)")
                        .arg(file, err == EINVAL ? QStringLiteral("not a key file") : QString::fromLocal8Bit(strerror(err))));
    if (!create) return fail(QStringLiteral("There is no password key %1").arg(file));

    // First use: make the key. It is written to a private file first and then
    // linked to its name, which fails when the name exists: of two programs
    // starting at once, one key wins and both use it.
    QDir().mkpath(FFolder);
    randombytes_buf(FKey, KeySize);
    QByteArray temp = Native(FFolder + QStringLiteral(".secret.key.XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // a new file of its own, mode 0600
    err = fd < 0 ? errno : FillKeyFile(fd, temp, FKey);
    if (err == 0) {
        err = ::link(temp.constData(), path.constData()) == 0 ? 0 : errno;
        ::unlink(temp.constData());
        if (err != 0 && err != EEXIST) err = WriteNewKeyFile(path, FKey);  // no hard links here
    }
    if (err == 0) return true;
    if (err == EEXIST) {
        err = readKey();
        if (err == 0) return true;
        if (err == Refused) return refuse();
        err = EEXIST;
    }
    return fail(QStringLiteral("The password key %1 cannot be made (%2)").arg(file, QString::fromLocal8Bit(strerror(err))));
}

QString TSecretStore::Protect(const QString& plain)
{
    // An empty text stays empty, carries no marker and does not cause a key file to be made.
    if (plain.isEmpty()) return QString();
    if (!LoadKey(true)) throw ESecretStoreError(FError);

    QByteArray text = plain.toUtf8();
    // Room for nonce, tag and ciphertext, which is as long as the UTF-8 text. With secretbox's
    // 24-byte nonce and 16-byte tag, a 5-byte text takes 45 bytes, or 60 base64 characters.
    QByteArray sealed(static_cast<qsizetype>(NonceSize + MacSize) + text.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call draws a new nonce, because one must not be used twice with the same key. Equal
    // texts therefore give different stored forms, so comparing those says nothing about the plain
    // texts.
    randombytes_buf(out, NonceSize);
    crypto_secretbox_easy(out + NonceSize, reinterpret_cast<const unsigned char*>(text.constData()),
                          static_cast<unsigned long long>(text.size()), out, FKey);
    sodium_memzero(text.data(), static_cast<size_t>(text.size()));
    return QLatin1String(Marker) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> TSecretStore::Unprotect(const QString& stored)
{
    if (!IsProtected(stored)) return std::nullopt;
    // Blanks around the base64 part are tolerated, but an invalid character inside it rejects the
    // whole value instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(std::strlen(Marker))).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& sealed = *decoded;
    // Keeps the subtraction below from going negative. Exactly this size is accepted and stands
    // for a zero-length text.
    if (sealed.size() < static_cast<qsizetype>(NonceSize + MacSize)) return std::nullopt;
    // Opening never creates a key, since a new one could not match a text sealed earlier.
    if (!LoadKey(false)) return std::nullopt;

    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray text(sealed.size() - static_cast<qsizetype>(NonceSize + MacSize), '\0');
    // The tag is verified before anything is decrypted, so a wrong key or an altered byte gives
    // nullopt and not garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), in + NonceSize,
                                   static_cast<unsigned long long>(sealed.size()) - NonceSize, in, FKey) != 0)
        return std::nullopt;
    QString plain = QString::fromUtf8(text);
    sodium_memzero(text.data(), static_cast<size_t>(text.size()));
    return plain;
}
