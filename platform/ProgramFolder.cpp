/*
 * Chooses folders for settings, state and language files by testing whether the executable's
 * folder can be written. If not, folders under the user's home directory are used, while the
 * language lookup still begins beside the executable. The folder strings end in a slash, so a file
 * name can be appended directly.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
}  // namespace

TProgramFolders ProgramFoldersFor(const QString& exeDir, const QString& dataDir)
{
    TProgramFolders f;
    const QString exe = withSlash(exeDir);
    // access judges by the real user ID, and the trailing slash makes a path that is not a
    // directory fail.
    if (::access(QFile::encodeName(exe).constData(), W_OK) == 0) {
        f.ConfigDir = exe;
        f.StateDir = exe;
    } else {
        const QString home = QDir::homePath();
        f.ConfigDir = withSlash(home + QStringLiteral("/.config/lumetra-setting-tool"));
        f.StateDir = withSlash(home + QStringLiteral("/.local/state/lumetra-setting-tool"));
        QDir().mkpath(f.ConfigDir);
        QDir().mkpath(f.StateDir);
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
