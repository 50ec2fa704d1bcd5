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

bool TSaveFile::Fail(const QString& what, int err)
{
    FFailed = true;
    FError = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

bool TSaveFile::Open()
{
    Discard();
    FFailed = false;
    FError.clear();
    const QFileInfo info(FPath);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    FTempName = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    FFd = ::mkstemp(FTempName.data());
    if (FFd < 0) {
        const int err = errno;
        FTempName.clear();
        return Fail(QStringLiteral("Cannot create file %1").arg(FPath), err);
    }
    // The new file keeps the mode of a regular file it replaces; otherwise
    // the usual mode for a new file.
    struct stat st {};
    mode_t mode = 0644;
    if (::lstat(QFile::encodeName(FPath).constData(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    ::fchmod(FFd, mode);
    return true;
}

bool TSaveFile::Write(const char* data, qint64 len)
{
    if (FFailed) return false;
    if (FFd < 0) return Fail(QStringLiteral("Cannot write file %1").arg(FPath), EBADF);
    while (len > 0) {
        const ssize_t n = DoWrite(FFd, data, size_t(len));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(QStringLiteral("Cannot write file %1").arg(FPath), errno);
        }
        if (n == 0) return Fail(QStringLiteral("Cannot write file %1").arg(FPath), ENOSPC);
        data += n;
        len -= n;
    }
    return true;
}

bool TSaveFile::Commit()
{
    if (FFailed || FFd < 0) {
        if (!FFailed) Fail(QStringLiteral("Cannot write file %1").arg(FPath), EBADF);
        Discard();
        return false;
    }
    // Delayed allocation can report a full disk only here.
    if (::fsync(FFd) != 0) {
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
    FTempName.clear();
    return true;
}

void TSaveFile::Discard()
{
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
