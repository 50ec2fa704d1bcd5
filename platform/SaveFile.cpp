#include "SaveFile.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One hook for the whole process, shared by every TSaveFile; atomic, so that it can be read while
// another thread sets it.
std::atomic<TSaveFile::WriteFunction> gWrite{nullptr};

ssize_t DoWrite(int fd, const void* buf, size_t count)
{
    const TSaveFile::WriteFunction fn = gWrite.load();
    return fn ? fn(fd, buf, count) : ::write(fd, buf, count);
}

}  // namespace

void TSaveFile::SetWriteFunction(WriteFunction fn)
{
    gWrite.store(fn);
}

TSaveFile::TSaveFile(const QString& path) : FPath(path) {}

TSaveFile::~TSaveFile()
{
    Discard();
}

// Returns false so that callers can return its result directly. They pass err in because cleanup
// done before this call may change errno.
bool TSaveFile::Fail(const QString& what, int err)
{
    FFailed = true;
    FError = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

namespace {

const char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kSuffixLength = 6;

// The temporary files of a target: "." + its name + "." + six letters or
// digits, beside it.
bool IsTemporaryOf(const char* entry, const QByteArray& prefix)
{
    const size_t n = std::strlen(entry);
    if (n != size_t(prefix.size()) + kSuffixLength || std::strncmp(entry, prefix.constData(), size_t(prefix.size())) != 0) return false;
    for (size_t i = size_t(prefix.size()); i < n; ++i)
        if (!std::strchr(kNameChars, entry[i])) return false;
    return true;
}

// Removes the temporary files that an earlier save of the same target left
// behind when it was killed. A save in progress holds a lock on its
// temporary file until it has renamed it, so a file that can be locked
// belongs to no running save.
void RemoveStaleTemporaries(const QByteArray& dir, const QByteArray& prefix)
{
    DIR* d = ::opendir(dir.constData());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        if (!IsTemporaryOf(e->d_name, prefix)) continue;
        const QByteArray path = dir + '/' + e->d_name;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {}, now {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(d);
}

}  // namespace

bool TSaveFile::Open()
{
    Discard();
    FFailed = false;
    FError.clear();
    const QFileInfo info(FPath);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray prefix = "." + QFile::encodeName(info.fileName()) + ".";
    RemoveStaleTemporaries(dir, prefix);
    // A new file gets the mode the user's umask gives (0666 masked by it);
    // a regular file it replaces keeps its own mode.
    std::random_device random;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        QByteArray name = dir + '/' + prefix;
        for (int i = 0; i < kSuffixLength; ++i) name += kNameChars[random() % (sizeof kNameChars - 1)];
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST || err == EINTR) continue;
            break;
        }
        // Locked until it is renamed: no other save takes it for a stale
        // one. One that did so before the lock removed it: try another name.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            err = EEXIST;
            ::close(fd);
            continue;
        }
        FFd = fd;
        FTempName = name;
    }
    if (FFd < 0) {
        if (FDirectFallback && (err == EACCES || err == EPERM || err == EROFS)) return OpenDirect(err);
        return Fail(QStringLiteral("Cannot create file %1").arg(FPath), err);
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(FPath).constData(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(FFd, st.st_mode & 07777);
    return true;
}

bool TSaveFile::OpenDirect(int createError)
{
    // Only an existing regular file, and never through a link.
    FFd = ::open(QFile::encodeName(FPath).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
        return Fail(QStringLiteral("Cannot create file %1").arg(FPath), createError);
    }
    FDirect = true;
    FBuffer.clear();
    return true;
}

bool TSaveFile::Write(const char* data, qint64 len)
{
    if (FFailed) return false;
    if (FFd < 0) return Fail(QStringLiteral("Cannot write file %1").arg(FPath), EBADF);
    if (FDirect) {
        // Disk errors cannot show up here; in this mode they come out of CommitDirect.
        FBuffer.append(data, len);
        return true;
    }
    return WriteAll(data, len);
}

bool TSaveFile::WriteAll(const char* data, qint64 len)
{
    while (len > 0) {
        const ssize_t n = DoWrite(FFd, data, size_t(len));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(QStringLiteral("Cannot write file %1").arg(FPath), errno);
        }
        // A zero return sets no errno and repeating it might never end, so it is reported as a
        // full disk.
        if (n == 0) return Fail(QStringLiteral("Cannot write file %1").arg(FPath), ENOSPC);
        data += n;
        len -= n;
    }
    return true;
}

bool TSaveFile::CommitDirect()
{
    const int fd = FFd;
    const qint64 size = FBuffer.size();
    // Reserve the room first: on a full disk this fails with the file as it
    // was. File systems without the call go on without the reservation.
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int err = errno;
        Discard();
        return Fail(QStringLiteral("Cannot write file %1").arg(FPath), err);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        const int err = errno;
        Discard();
        return Fail(QStringLiteral("Cannot write file %1").arg(FPath), err);
    }
    if (!WriteAll(FBuffer.constData(), size)) {  // the failure is recorded
        Discard();
        return false;
    }
    // The old length is cut only after the new bytes are in: a 10-byte file rewritten with 6 bytes
    // would otherwise keep its last 4.
    if (::ftruncate(fd, off_t(size)) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        Discard();
        return Fail(QStringLiteral("Cannot write file %1").arg(FPath), err);
    }
    // Cleared before close, so that a later Discard cannot close the same descriptor number again,
    // even when close reports an error.
    FFd = -1;
    FDirect = false;
    FBuffer.clear();
    if (::close(fd) != 0) return Fail(QStringLiteral("Cannot write file %1").arg(FPath), errno);
    return true;
}

bool TSaveFile::Commit()
{
    if (FFailed || FFd < 0) {
        if (!FFailed) Fail(QStringLiteral("Cannot write file %1").arg(FPath), EBADF);
        Discard();
        return false;
    }
    if (FDirect) return CommitDirect();
    // Delayed allocation can report a full disk only here.
    if (::fsync(FFd) != 0) {
        const int err = errno;
        Discard();
        return Fail(QStringLiteral("Cannot write file %1").arg(FPath), err);
    }
    // The temporary file stays open (and locked) until it has its name.
    if (::rename(FTempName.constData(), QFile::encodeName(FPath).constData()) != 0) {
        const int err = errno;
        Discard();
        return Fail(QStringLiteral("Cannot write file %1").arg(FPath), err);
    }
    FTempName.clear();
    // The data is on the disk (fsync above): a late error of close changes
    // nothing of it.
    ::close(FFd);
    FFd = -1;
    return true;
}

void TSaveFile::Discard()
{
    FDirect = false;
    FBuffer.clear();
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTempName.isEmpty()) {
        ::unlink(FTempName.constData());
        FTempName.clear();
    }
}

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    TSaveFile file(path);
    const bool ok = file.Open() && file.Write(bytes) && file.Commit();
    if (!ok && error) *error = file.ErrorString();
    return ok;
}
