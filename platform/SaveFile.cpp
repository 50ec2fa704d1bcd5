/*
 * Writes a file through Open, Write and Commit, in that order, normally by way of a temporary file
 * that is renamed over the target. If the folder refuses new files and the fallback is on, Open
 * takes the existing target instead, Write only collects bytes, and Commit puts them in place. The
 * first failure is remembered in FFailed, which blocks further steps until the next Open. Discard
 * releases whatever is pending and also runs from the destructor.
 */
#include "SaveFile.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

bool TSaveFile::Open()
{
    // A reused object first drops its unfinished file; the lines below then clear the earlier
    // failure.
    Discard();
    FFailed = false;
    FError.clear();
    const QFileInfo info(FPath);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // The same folder as the target keeps the later rename within one directory. mkstemp replaces
    // the X characters in this buffer, which then holds the name to rename or unlink.
    FTempName = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    FFd = ::mkstemp(FTempName.data());
    if (FFd < 0) {
        const int err = errno;
        FTempName.clear();
        if (FDirectFallback && (err == EACCES || err == EPERM)) return OpenDirect(err);
        return Fail(QStringLiteral("Cannot create file %1").arg(FPath), err);
    }
    // The new file keeps the mode of a regular file it replaces; otherwise
    // the usual mode for a new file.
    struct stat st {};
    mode_t mode = 0644;
    // lstat examines the name itself, so a symbolic link is not a regular file here and the new
    // file gets 0644. The mask drops the file type bits.
    if (::lstat(QFile::encodeName(FPath).constData(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    ::fchmod(FFd, mode);
    return true;
}

bool TSaveFile::OpenDirect(int createError)
{
    // Only an existing regular file, and never through a link.
    FFd = ::open(QFile::encodeName(FPath).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
        // Reports why the temporary file could not be made, not why this second attempt failed.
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
        // Saved first, since the close and unlink in Discard may overwrite errno.
        const int err = errno;
        Discard();
        return Fail(QStringLiteral("Cannot write file %1").arg(FPath), err);
    }
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        Discard();
        return Fail(QStringLiteral("Cannot write file %1").arg(FPath), err);
    }
    if (::rename(FTempName.constData(), QFile::encodeName(FPath).constData()) != 0) {
        const int err = errno;
        Discard();
        return Fail(QStringLiteral("Cannot write file %1").arg(FPath), err);
    }
    // The temporary name is gone after the rename; forgetting it leaves Discard nothing to unlink.
    FTempName.clear();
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
