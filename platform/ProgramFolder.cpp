#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#ifndef OVATEL_DATA_DIR
#define OVATEL_DATA_DIR "/usr/local/share/lumetra-setting-tool"
#endif

namespace {
QString withSlash(QString dir)
{
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

// A folder that another user owns, or that every user may write into
// without the sticky bit: someone else could put a file or a link of their
// own at sysconfig.ini there, or replace the one we wrote.
bool OthersMayWrite(const QString& dir)
{
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0) return true;
    if (st.st_uid != ::geteuid()) return true;
    return (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX);
}
}  // namespace

TProgramFolders ProgramFoldersFor(const QString& exeDir, const QString& dataDir)
{
    TProgramFolders f;
    const QString exe = withSlash(exeDir);
    const QString home = QDir::homePath();
    const bool writable = ::access(QFile::encodeName(exe).constData(), W_OK) == 0;
    if (writable) {
        f.StateDir = exe;
    } else {
        f.StateDir = withSlash(home + QStringLiteral("/.local/state/lumetra-setting-tool"));
        QDir().mkpath(f.StateDir);
    }
    // The settings (and what they lead the program to read and write) stay
    // out of a folder that other users can write.
    if (writable && !OthersMayWrite(exe)) {
        f.ConfigDir = exe;
    } else {
        f.ConfigDir = withSlash(home + QStringLiteral("/.config/lumetra-setting-tool"));
        QDir().mkpath(f.ConfigDir);
    }
    f.LanguageDirs << exe;
    if (!dataDir.isEmpty()) f.LanguageDirs << withSlash(dataDir);
    return f;
}

TProgramFolders ProgramFolders()
{
    return ProgramFoldersFor(QCoreApplication::applicationDirPath(), QStringLiteral(OVATEL_DATA_DIR));
}

QString FindLanguageFile(const TProgramFolders& folders, const QString& fileName)
{
    for (const QString& dir : folders.LanguageDirs) {
        if (QFileInfo::exists(dir + fileName)) return dir + fileName;
    }
    return folders.LanguageDirs.isEmpty() ? fileName : folders.LanguageDirs.first() + fileName;
}
