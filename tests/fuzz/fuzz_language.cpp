// Language files: any file read the way the language loader reads it (every
// text list item and keyed message of the text table, window captions and
// control captions) gives, for each key, the value of the file's own
// reading, or the built-in text when the key is missing.
#include "FuzzInput.h"
#include "IniFile.h"
#include "uDef.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

char gPath[256];

void RemoveFile()
{
    ::unlink(gPath);
}

// The file the input is written to; it goes when the run ends.
QString FilePath()
{
    if (!gPath[0]) {
        const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/fuzz-language-%1.lng").arg(::getpid()));
        std::snprintf(gPath, sizeof gPath, "%s", path.constData());
        std::atexit(RemoveFile);
    }
    return QFile::decodeName(gPath);
}

// Every key is read as the loader reads it; a few, chosen by the input,
// are compared with the reading of the bytes in memory.
uint32_t gPick = 0;
int gCount = 0;

void Expect(const TIniFile& ini, const QByteArray& bytes, const QString& section, const QString& key, const QString& builtIn)
{
    const QString got = ini.ReadString(section, key, builtIn);
    if ((gCount++ + gPick) % 48 != 0) return;
    QString own;
    const bool present = IniText::Read(bytes, section, key, own);
    if (present != ini.ValueExists(section, key)) FuzzFail("presence differs for", section + u'/' + key);
    if (got != (present ? own : builtIn)) FuzzFail("file and memory reading differ for", section + u'/' + key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(FilePath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return 0;
    }
    const TIniFile ini(FilePath());
    gPick = size > 0 ? data[size / 2] : 0;
    gCount = 0;
    for (const uDef::TListEntry& entry : uDef::TextLists()) {
        const QString section = QString::fromLatin1(entry.Key);
        for (int i = 0; i < entry.List->size(); ++i) Expect(ini, bytes, section, QString::number(i), entry.List->at(i));
    }
    for (const uDef::TMessageText& m : uDef::MessageTexts()) Expect(ini, bytes, QStringLiteral("String"), QString::fromLatin1(m.Key), *m.Text);
    for (const char* window : {"FrmMain", "FrmPara"}) {
        const QString section = QString::fromLatin1(window);
        Expect(ini, bytes, section, QStringLiteral("Caption"), QStringLiteral("Lumetra Setting Tool"));
        for (const char* control : {"btn_Test.Caption", "lbl_Ip.Caption", "cbb_Language.Hint", "btn_SetBauRate.Caption"})
            Expect(ini, bytes, section, QString::fromLatin1(control), QString());
    }
    return 0;
}
