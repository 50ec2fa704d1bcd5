#pragma once
// Replacing a file safely: the bytes go to a new temporary file beside the
// target, every write is checked, the data is flushed to the disk, and only
// then does the temporary file take the target's name. A failure at any step
// (a full disk included) leaves the earlier file as it was.
//
// The target name is replaced, never followed: a symbolic link standing at
// the target is itself replaced by the new file. A new file gets the mode
// that the user's umask gives (0666 masked by it); a regular file that is
// replaced keeps its mode. The temporary file ("." + name + "." + six
// letters or digits) is locked while the save runs; one that a killed save
// left behind is removed by the next save of the same target.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <sys/types.h>

class TSaveFile {
public:
    explicit TSaveFile(const QString& path);
    ~TSaveFile();  // discards the temporary file unless committed
    TSaveFile(const TSaveFile&) = delete;
    TSaveFile& operator=(const TSaveFile&) = delete;

    // When no new file can be made beside the target for lack of permission
    // in its folder, rewrite an existing target in place instead: the bytes
    // are kept until Commit, which first reserves their room on the disk so
    // that a full disk fails before the file is touched. Off by default.
    void SetDirectWriteFallback(bool enabled) { FDirectFallback = enabled; }

    bool Open();
    // Writes all of the bytes or fails; after a failure every later write and
    // the commit fail too.
    bool Write(const char* data, qint64 len);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    // Flushes, closes and renames over the target. False (target untouched)
    // when any earlier step failed.
    bool Commit();
    void Discard();

    QString FileName() const { return FPath; }
    QString ErrorString() const { return FError; }

    // Test seam: the function that writes to the temporary file's descriptor
    // (default ::write); nullptr restores the default.
    using WriteFunction = ssize_t (*)(int fd, const void* buf, size_t count);
    static void SetWriteFunction(WriteFunction fn);

private:
    bool Fail(const QString& what, int err);
    bool OpenDirect(int createError);
    bool CommitDirect();
    bool WriteAll(const char* data, qint64 len);

    QString FPath;
    QByteArray FTempName;
    int FFd = -1;
    bool FFailed = false;
    bool FDirectFallback = false;
    bool FDirect = false;  // writing in place: FBuffer holds the bytes
    QByteArray FBuffer;
    QString FError;
};

// The whole file in one step through TSaveFile; false with *error set (the
// earlier file untouched) on failure.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
