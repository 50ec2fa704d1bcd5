#include "IniFile.h"
#include "AnsiCodec.h"
#include "Exceptions.h"
#include "IntConv.h"

#include <QFile>
#include <QSaveFile>

// Only the narrow (UTF-8 bytes) form is used: no wide-character converter.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

class TIniFilePrivate {
public:
    QString FileName;
};

namespace {

QByteArray ReadFileBytes(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();  // missing file: empty
    return f.readAll();
}

// The parsed file. Duplicate keys are kept so that the first one in the
// file wins, as the writer below edits the first one.
struct TLoadedIni {
    CSimpleIniA Ini{false, true, false};
    explicit TLoadedIni(const QString& fileName)
    {
        const QByteArray utf8 = DecodeTextFile(ReadFileBytes(fileName)).toUtf8();
        Ini.SetUnicode(true);
        Ini.LoadData(utf8.constData(), size_t(utf8.size()));
    }

    // The value of the first section/key entry, or nullptr.
    const char* Find(const QString& section, const QString& key) const
    {
        const QByteArray s = section.trimmed().toUtf8();
        const QByteArray k = key.trimmed().toUtf8();
        const CSimpleIniA::TKeyVal* keys = Ini.GetSection(s.constData());
        if (!keys) return nullptr;
        const CSimpleIniA::Entry probe(k.constData());
        const auto range = keys->equal_range(probe);
        const char* value = nullptr;
        int order = 0;
        for (auto it = range.first; it != range.second; ++it) {
            if (!value || it->first.nOrder < order) {
                value = it->second;
                order = it->first.nOrder;
            }
        }
        return value;
    }
};

// A value enclosed in matching quotes is read without them, as the classic
// profile reader does.
QString Unquote(QString value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) value = value.mid(1, value.size() - 2);
    }
    return value;
}

// Line breaks inside a name or value would split the entry and add lines of
// their own to the file; they are written as blanks.
QString OneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// One line of the file: its bytes without and with the line break.
struct TLine {
    QByteArray Content;
    QByteArray Break;  // "\r\n", "\n" or empty on the last line
};

// Names compare as the reader compares them: ASCII letters without case.
bool SameName(const QString& a, const QString& b)
{
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

enum class TLineKind { Other, Section, Key };

// Classifies a decoded line the way the reader parses it.
TLineKind Classify(const QString& text, QString& name)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.front() == u';' || t.front() == u'#') return TLineKind::Other;
    if (t.front() == u'[') {
        const int close = t.indexOf(u']');
        if (close < 0) return TLineKind::Other;
        name = t.mid(1, close - 1).trimmed();
        return TLineKind::Section;
    }
    const int eq = t.indexOf(u'=');
    if (eq <= 0) return TLineKind::Other;
    name = t.left(eq).trimmed();
    return name.isEmpty() ? TLineKind::Other : TLineKind::Key;
}

}  // namespace

TIniFile::TIniFile(const QString& fileName) : d(std::make_unique<TIniFilePrivate>())
{
    d->FileName = fileName;
}

TIniFile::~TIniFile() = default;

const QString& TIniFile::FileName() const
{
    return d->FileName;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    const TLoadedIni ini(d->FileName);
    const char* value = ini.Find(section, key);
    if (!value) return fallback;
    return Unquote(QString::fromUtf8(value));
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    const QString text = ReadString(section, key, QString());
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const
{
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& section) const
{
    // A section counts when it holds at least one key.
    const TLoadedIni ini(d->FileName);
    const QByteArray s = section.trimmed().toUtf8();
    return ini.Ini.GetSectionSize(s.constData()) > 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    const TLoadedIni ini(d->FileName);
    return ini.Find(section, key) != nullptr;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = OneLine(section).trimmed();
    const QString keyName = OneLine(key).trimmed();
    const QString valueText = OneLine(value);

    // A file that exists but cannot be read is not replaced by one that
    // holds only this key.
    QByteArray original;
    {
        QFile f(d->FileName);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) throw EIniFileException(QStringLiteral("Unable to write to ") + d->FileName);
            original = f.readAll();
            if (f.error() != QFileDevice::NoError)
                throw EIniFileException(QStringLiteral("Unable to write to ") + d->FileName);
        }
    }

    // The file keeps its encoding: UTF-8 (with its BOM, if it has one) when
    // it is valid UTF-8 or new, else the ANSI code page.
    const bool hasBom = original.startsWith("\xEF\xBB\xBF");
    const bool utf8 = hasBom || IsValidUtf8(original);
    auto decode = [utf8](const QByteArray& bytes) { return utf8 ? QString::fromUtf8(bytes) : AnsiToString(bytes); };
    auto encode = [utf8](const QString& text) { return utf8 ? text.toUtf8() : StringToAnsi(text); };

    // Split into lines, each keeping its own line break.
    QList<TLine> lines;
    {
        int pos = hasBom ? 3 : 0;
        while (pos < original.size()) {
            const int nl = original.indexOf('\n', pos);
            TLine line;
            if (nl < 0) {
                line.Content = original.mid(pos);
                pos = original.size();
            } else {
                int end = nl;
                if (end > pos && original[end - 1] == '\r') --end;
                line.Content = original.mid(pos, end - pos);
                line.Break = original.mid(end, nl + 1 - end);
                pos = nl + 1;
            }
            lines << line;
        }
    }
    QByteArray lineBreak = "\n";
    for (const TLine& line : lines) {
        if (!line.Break.isEmpty()) {
            lineBreak = line.Break;
            break;
        }
    }

    // Find the first matching key inside any copy of the section, and the
    // place after the last entry of the first copy of the section.
    int keyLine = -1;
    int firstSection = -1;
    int insertAfter = -1;
    bool inSection = false;
    bool inFirstSection = false;
    for (int i = 0; i < lines.size() && keyLine < 0; ++i) {
        QString name;
        const QString text = decode(lines[i].Content);
        switch (Classify(text, name)) {
        case TLineKind::Section:
            inSection = SameName(name, sectionName);
            inFirstSection = inSection && firstSection < 0;
            if (inFirstSection) {
                firstSection = i;
                insertAfter = i;
            }
            break;
        case TLineKind::Key:
            if (!inSection) break;
            if (SameName(name, keyName)) keyLine = i;
            else if (inFirstSection) insertAfter = i;
            break;
        case TLineKind::Other:
            break;
        }
    }

    if (keyLine >= 0) {
        // Keep the indentation and spelling of the key as the file has them.
        const QString text = decode(lines[keyLine].Content);
        const int eq = text.indexOf(u'=');
        QString head = text.left(eq);
        while (head.endsWith(u' ') || head.endsWith(u'\t')) head.chop(1);
        lines[keyLine].Content = encode(head + u'=' + valueText);
    } else {
        // Lines added after the current last line need that line closed.
        if (!lines.isEmpty() && lines.last().Break.isEmpty()) lines.last().Break = lineBreak;
        const TLine entry{encode(keyName + u'=' + valueText), lineBreak};
        if (firstSection >= 0) {
            lines.insert(insertAfter + 1, entry);
        } else {
            lines << TLine{encode(u'[' + sectionName + u']'), lineBreak} << entry;
        }
    }

    QByteArray out;
    out.reserve(original.size() + 64);
    if (hasBom) out += "\xEF\xBB\xBF";
    for (const TLine& line : lines) out += line.Content + line.Break;

    QSaveFile file(d->FileName);
    // A file in a folder without write permission can still be rewritten
    // in place when the file itself is writable.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        throw EIniFileException(QStringLiteral("Unable to write to ") + d->FileName);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
