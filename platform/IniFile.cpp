#include "IniFile.h"
#include "AnsiCodec.h"
#include "Exceptions.h"
#include "IntConv.h"
#include "SaveFile.h"

#include <QFile>

#include <mutex>
#include <sys/stat.h>

namespace {

enum class TLineKind { Other, Section, Key };

// One line of the file: its bytes without and with the line break, its
// decoded text and what the reader makes of it. Reader and writer both work
// on this one reading of the lines.
struct TLine {
    QByteArray Content;
    QByteArray Break;  // "\r\n", "\n", "\r" or empty on the last line
    QString Text;
    TLineKind Kind = TLineKind::Other;
    QString Name;   // section or key name, trimmed
    QString Value;  // a key's value as read
    bool Changed = false;  // Text was set by a write: Content must follow it
};

// Names compare as the reader compares them: ASCII letters without case.
bool SameName(const QString& a, const QString& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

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

// Blanks are what QString::trimmed removes (form feeds and non-breaking
// spaces included), at both ends of names and values alike.
void Classify(TLine& line)
{
    line.Kind = TLineKind::Other;
    line.Name.clear();
    line.Value.clear();
    const QString t = line.Text.trimmed();
    if (t.isEmpty() || t.front() == u';' || t.front() == u'#') return;
    if (t.front() == u'[') {
        // A header without its "]" is no header: the keys below it stay
        // where they were.
        const qsizetype close = t.indexOf(u']');
        if (close < 0) return;
        line.Kind = TLineKind::Section;
        line.Name = t.mid(1, close - 1).trimmed();
        return;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0) return;
    line.Name = t.left(eq).trimmed();
    if (line.Name.isEmpty()) return;
    line.Kind = TLineKind::Key;
    line.Value = Unquote(t.mid(eq + 1).trimmed());
}

class TIniDoc {
public:
    bool Bom = false;
    bool Utf8 = true;  // else the ANSI code page
    QList<TLine> Lines;

    void Parse(const QByteArray& bytes)
    {
        Lines.clear();
        Bom = bytes.startsWith("\xEF\xBB\xBF");
        Utf8 = Bom || IsValidUtf8(bytes);
        // CR LF, LF and a lone CR each end a line. No byte of a line break
        // occurs inside a character of the ANSI code pages, so the bytes
        // can be split before decoding.
        const qsizetype n = bytes.size();
        qsizetype pos = Bom ? 3 : 0;
        while (pos < n) {
            qsizetype end = pos;
            while (end < n && bytes[end] != '\n' && bytes[end] != '\r') ++end;
            TLine line;
            line.Content = bytes.mid(pos, end - pos);
            qsizetype next = end;
            if (end < n) {
                static const QByteArray kCrLf("\r\n"), kLf("\n"), kCr("\r");
                if (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') {
                    line.Break = kCrLf;
                    next = end + 2;
                } else {
                    line.Break = bytes[end] == '\n' ? kLf : kCr;
                    next = end + 1;
                }
            }
            line.Text = Decode(line.Content);
            Classify(line);
            Lines << line;
            pos = next;
        }
    }

    // The ANSI code pages all hold ASCII as it is: most lines need no
    // conversion.
    static bool Ascii(const QByteArray& bytes)
    {
        for (char c : bytes)
            if (uchar(c) >= 0x80) return false;
        return true;
    }
    static bool Ascii(const QString& text)
    {
        for (QChar c : text)
            if (c.unicode() >= 0x80) return false;
        return true;
    }
    // A line's own text, also when it begins with the bytes of a byte
    // order mark: QString::fromUtf8 would drop those.
    static QString FromUtf8Line(const QByteArray& bytes)
    {
        QString marks;
        qsizetype i = 0;
        while (bytes.mid(i, 3) == "\xEF\xBB\xBF") {
            marks += QChar(0xFEFF);
            i += 3;
        }
        return marks + QString::fromUtf8(bytes.constData() + i, bytes.size() - i);
    }
    QString Decode(const QByteArray& bytes) const
    {
        if (Utf8) return FromUtf8Line(bytes);
        return Ascii(bytes) ? QString::fromLatin1(bytes) : AnsiToString(bytes);
    }
    QByteArray Encode(const QString& text) const
    {
        if (Utf8) return text.toUtf8();
        return Ascii(text) ? text.toLatin1() : StringToAnsi(text);
    }

    QByteArray Serialize() const
    {
        QByteArray out;
        if (Bom) out += "\xEF\xBB\xBF";
        for (const TLine& line : Lines) out += line.Content + line.Break;
        return out;
    }

    // The first key of that name in any copy of the section, -1 if none.
    // firstSection and insertAfter: the first copy's header and its last
    // key (or its header).
    int FindKey(const QString& section, const QString& key, int* firstSection = nullptr, int* insertAfter = nullptr) const
    {
        bool inSection = false, inFirst = false;
        int first = -1, after = -1;
        int found = -1;
        for (int i = 0; i < Lines.size() && found < 0; ++i) {
            const TLine& line = Lines[i];
            if (line.Kind == TLineKind::Section) {
                inSection = SameName(line.Name, section);
                inFirst = inSection && first < 0;
                if (inFirst) first = after = i;
            } else if (line.Kind == TLineKind::Key && inSection) {
                if (SameName(line.Name, key)) found = i;
                else if (inFirst) after = i;
            }
        }
        if (firstSection) *firstSection = first;
        if (insertAfter) *insertAfter = after;
        return found;
    }

    // A section counts when it holds at least one key.
    bool HasSection(const QString& section) const
    {
        bool inSection = false;
        for (const TLine& line : Lines) {
            if (line.Kind == TLineKind::Section) inSection = SameName(line.Name, section);
            else if (line.Kind == TLineKind::Key && inSection) return true;
        }
        return false;
    }

    bool Read(const QString& section, const QString& key, QString& value) const
    {
        const int i = FindKey(section.trimmed(), key.trimmed());
        if (i < 0) return false;
        value = Lines[i].Value;
        return true;
    }

    void Write(const QString& section, const QString& key, const QString& value)
    {
        const QString sectionName = OneLine(section).trimmed();
        const QString keyName = OneLine(key).trimmed();
        const QString valueText = OneLine(value);

        QByteArray lineBreak = "\n";
        for (const TLine& line : Lines) {
            if (!line.Break.isEmpty()) {
                lineBreak = line.Break;
                break;
            }
        }

        QStringList fresh;  // the texts of the lines changed or added
        for (TLine& line : Lines) line.Changed = false;
        int firstSection = -1, insertAfter = -1;
        const int keyLine = FindKey(sectionName, keyName, &firstSection, &insertAfter);
        if (keyLine >= 0) {
            // Keep the indentation and spelling of the key as the file has them.
            TLine& line = Lines[keyLine];
            QString head = line.Text.left(line.Text.indexOf(u'='));
            while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
            line.Text = head + u'=' + valueText;
            line.Changed = true;
            fresh << line.Text;
        } else {
            // Lines added after the current last line need that line closed.
            if (!Lines.isEmpty() && Lines.last().Break.isEmpty()) Lines.last().Break = lineBreak;
            TLine entry;
            entry.Text = keyName + u'=' + valueText;
            entry.Break = lineBreak;
            entry.Changed = true;
            fresh << entry.Text;
            if (firstSection >= 0) {
                Lines.insert(insertAfter + 1, entry);
            } else {
                TLine header;
                header.Text = u'[' + sectionName + u']';
                header.Break = lineBreak;
                header.Changed = true;
                fresh << header.Text;
                Lines << header << entry;
            }
        }

        // An ANSI file stays ANSI only while that keeps every text: a text
        // the code page cannot hold, or bytes that would then read as UTF-8,
        // turn the whole file into UTF-8.
        bool toUtf8 = false;
        if (!Utf8) {
            for (const QString& text : fresh)
                if (!Ascii(text) && AnsiToString(StringToAnsi(text)) != text) toUtf8 = true;
        }
        for (TLine& line : Lines) {
            if (line.Changed || toUtf8) line.Content = Encode(line.Text);
        }
        if (!Utf8 && !toUtf8) {
            const QByteArray out = Serialize();
            bool high = false;
            for (char c : out) high = high || (uchar(c) >= 0x80);
            toUtf8 = high && IsValidUtf8(out);
        }
        if (toUtf8) {
            Utf8 = true;
            for (TLine& line : Lines) line.Content = line.Text.toUtf8();
        }
        // Read the result the way a fresh reader will.
        Parse(Serialize());
    }
};

// What identifies one state of the file on disk.
struct TStamp {
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    long MSec = 0, MNsec = 0, CSec = 0, CNsec = 0;

    static TStamp Of(const struct stat& st)
    {
        TStamp s;
        s.Exists = true;
        s.Dev = st.st_dev;
        s.Ino = st.st_ino;
        s.Size = st.st_size;
        s.MSec = long(st.st_mtim.tv_sec);
        s.MNsec = st.st_mtim.tv_nsec;
        s.CSec = long(st.st_ctim.tv_sec);
        s.CNsec = st.st_ctim.tv_nsec;
        return s;
    }
    bool operator==(const TStamp&) const = default;
};

TStamp StampOf(const QString& fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) return TStamp{};
    return TStamp::Of(st);
}

}  // namespace

class TIniFilePrivate {
public:
    QString FileName;

    std::mutex Lock;
    bool Valid = false;  // Doc holds the file as it was at Stamp
    TStamp Stamp;
    TIniDoc Doc;

    // Brings Doc up to the file on disk. False when the file exists but
    // cannot be read (Doc is then empty).
    bool Load()
    {
        const TStamp now = StampOf(FileName);
        if (Valid && now == Stamp) return true;
        Valid = false;
        Doc.Parse(QByteArray());
        if (!now.Exists) {
            Stamp = now;
            Valid = true;
            return true;
        }
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly)) return false;
        struct stat st {};
        const bool stamped = ::fstat(f.handle(), &st) == 0;
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) return false;
        Doc.Parse(bytes);
        // Only a file read whole as it stood at its stamp is kept.
        if (stamped && S_ISREG(st.st_mode)) {
            Stamp = TStamp::Of(st);
            Valid = true;
        }
        return true;
    }
};

class TIniDocPrivate {
public:
    TIniDoc Doc;
};

namespace IniText {

TDocument::TDocument(const QByteArray& file) : d(std::make_unique<TIniDocPrivate>())
{
    d->Doc.Parse(file);
}

TDocument::~TDocument() = default;

bool TDocument::Read(const QString& section, const QString& key, QString& value) const
{
    return d->Doc.Read(section, key, value);
}

void TDocument::Write(const QString& section, const QString& key, const QString& value)
{
    d->Doc.Write(section, key, value);
}

QByteArray TDocument::Bytes() const
{
    return d->Doc.Serialize();
}

bool Read(const QByteArray& file, const QString& section, const QString& key, QString& value)
{
    TIniDoc doc;
    doc.Parse(file);
    return doc.Read(section, key, value);
}

QByteArray Write(const QByteArray& file, const QString& section, const QString& key, const QString& value)
{
    TIniDoc doc;
    doc.Parse(file);
    doc.Write(section, key, value);
    return doc.Serialize();
}

}  // namespace IniText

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
    std::lock_guard<std::mutex> lock(d->Lock);
    d->Load();  // a file that cannot be read reads as empty
    QString value;
    return d->Doc.Read(section, key, value) ? value : fallback;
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
    std::lock_guard<std::mutex> lock(d->Lock);
    d->Load();
    return d->Doc.HasSection(section.trimmed());
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    std::lock_guard<std::mutex> lock(d->Lock);
    d->Load();
    QString value;
    return d->Doc.Read(section, key, value);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    std::lock_guard<std::mutex> lock(d->Lock);
    const QString failure = QStringLiteral("Unable to write to ") + d->FileName;
    // A file that exists but cannot be read is not replaced by one that
    // holds only this key.
    if (!d->Load()) throw EIniFileException(failure);

    TIniDoc doc = d->Doc;
    doc.Write(section, key, value);
    const QByteArray out = doc.Serialize();

    TSaveFile file(d->FileName);
    // A file in a folder without write permission can still be rewritten
    // in place when the file itself is writable.
    file.SetDirectWriteFallback(true);
    if (!file.Open() || !file.Write(out) || !file.Commit()) {
        d->Valid = false;
        throw EIniFileException(failure);
    }
    d->Doc = std::move(doc);
    d->Stamp = StampOf(d->FileName);
    d->Valid = d->Stamp.Exists;
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
