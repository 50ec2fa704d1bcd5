#pragma once
// Where the program keeps its files. The executable's folder is used for
// everything when it is writable (a build tree, a portable copy); otherwise
// sysconfig.ini goes to ~/.config/lumetra-setting-tool/ and debug.log, 1.bin,
// 2.bin to ~/.local/state/lumetra-setting-tool/. An executable's folder that
// other users can write (owned by another user, or writable by all without
// the sticky bit) never holds sysconfig.ini: it goes to the per-user folder.
// Language files are looked up beside the executable, then in the installed
// data folder.
#include <QString>
#include <QStringList>

struct TProgramFolders {
    QString ConfigDir;          // sysconfig.ini; ends with '/'
    QString StateDir;           // debug.log, 1.bin, 2.bin; ends with '/'
    QStringList LanguageDirs;   // searched in order; each ends with '/'
};

// Folders for an executable living in exeDir (with or without trailing '/').
// dataDir is the installed data folder for the language files.
TProgramFolders ProgramFoldersFor(const QString& exeDir, const QString& dataDir);

// Folders of the running program.
TProgramFolders ProgramFolders();

// The first LanguageDirs entry holding fileName, or the first entry + fileName
// when none holds it (reading it then gives an empty file).
QString FindLanguageFile(const TProgramFolders& folders, const QString& fileName);
