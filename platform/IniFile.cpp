#include "IniFile.h"
#include "AnsiCodec.h"
#include "Exceptions.h"
#include "IntConv.h"
#include "SaveFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    bool Written = false;  // set by a write of this document
    QString Wanted;        // the text that write asked for
    bool Invalid = false;  // in an ANSI file: Content is not valid UTF-8
    bool Lossy = false;    // the code page could not hold Wanted whole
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

// A value that the reader would change (blanks at either end, or enclosed
// in matching quotes) is written enclosed in quotes, so that it reads back
// as written.
QString Quoted(const QString& value)
{
    const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front();
    if (!quoted && value.trimmed().size() == value.size()) return value;
    return u'"' + value + u'"';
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
    // Lines not valid as UTF-8 among those not written: while there is one,
    // the file cannot read as UTF-8 whatever is written.
    int InvalidUnwritten = 0;

    void Parse(const QByteArray& bytes)
    {
        Lines.clear();
        InvalidUnwritten = 0;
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
            if (!Utf8 && !Ascii(line.Content) && !IsValidUtf8(line.Content)) {
                line.Invalid = true;
                ++InvalidUnwritten;
            }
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

    QByteArray Serialize() const
    {
        QByteArray out;
        qsizetype size = Bom ? 3 : 0;
        for (const TLine& line : Lines) size += line.Content.size() + line.Break.size();
        out.reserve(size);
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

    // Gives the line the bytes of its Text in the file's encoding (see the
    // header for a text the ANSI code page cannot hold); Text then holds
    // what a reader reads from those bytes.
    void Store(TLine& line)
    {
        if (!line.Written) {
            line.Written = true;
            if (line.Invalid) --InvalidUnwritten;
        }
        line.Invalid = false;
        line.Lossy = false;
        line.Wanted = line.Text;
        if (Utf8) {
            line.Content = line.Text.toUtf8();
            Classify(line);
            return;
        }
        if (Ascii(line.Text)) {
            line.Content = line.Text.toLatin1();
        } else {
            line.Content = StringToAnsi(line.Text);
            line.Lossy = AnsiToString(line.Content) != line.Text;
            line.Invalid = !IsValidUtf8(line.Content);
        }
        // Decided again after every write, from all the lines as they now
        // stand: a write that clears the last line not valid as UTF-8 also
        // lets an earlier write's text be kept whole.
        if (TurnsUtf8()) {
            ToUtf8();
            return;
        }
        if (line.Lossy) line.Text = AnsiToString(line.Content);
        Classify(line);
    }

    // Once every line left as it was is UTF-8, the file reads as UTF-8 as
    // soon as the written lines are; and a text that does not fit the code
    // page can then be kept whole by making the file UTF-8.
    bool TurnsUtf8() const
    {
        if (InvalidUnwritten != 0) return false;
        bool lossy = false, allValid = true;
        for (const TLine& line : Lines) {
            if (!line.Written) continue;
            lossy = lossy || line.Lossy;
            allValid = allValid && !line.Invalid;
        }
        return lossy || allValid;
    }

    // The file turns UTF-8: the written lines are encoded afresh with the
    // texts they were given (whole, also where the code page had to store
    // a "?"), every other line keeps its bytes (all valid UTF-8) and is read
    // as UTF-8.
    void ToUtf8()
    {
        Utf8 = true;
        InvalidUnwritten = 0;
        for (TLine& line : Lines) {
            line.Invalid = false;
            line.Lossy = false;
            if (line.Written) {
                line.Text = line.Wanted;
                line.Content = line.Text.toUtf8();
            }
            else line.Text = FromUtf8Line(line.Content);
            Classify(line);
        }
    }

    void Write(const QString& section, const QString& key, const QString& value)
    {
        const QString sectionName = OneLine(section).trimmed();
        const QString keyName = OneLine(key).trimmed();
        const QString plain = OneLine(value);
        const QString valueText = Quoted(plain);

        int firstSection = -1, insertAfter = -1;
        const int keyLine = FindKey(sectionName, keyName, &firstSection, &insertAfter);
        if (keyLine >= 0) {
            TLine& line = Lines[keyLine];
            // The line already reads as this value: its bytes stay.
            if (line.Value == plain) return;
            // Keep the indentation and spelling of the key as the file has them.
            QString head = line.Text.left(line.Text.indexOf(u'='));
            while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
            line.Text = head + u'=' + valueText;
            Store(line);
            return;
        }

        QByteArray lineBreak = "\n";
        for (const TLine& line : Lines) {
            if (!line.Break.isEmpty()) {
                lineBreak = line.Break;
                break;
            }
        }
        // A line added after the current last line needs that line closed;
        // one added before it leaves it as it is.
        const bool appending = firstSection < 0 || insertAfter + 1 == Lines.size();
        if (appending && !Lines.isEmpty() && Lines.last().Break.isEmpty()) Lines.last().Break = lineBreak;
        TLine entry;
        entry.Text = keyName + u'=' + valueText;
        entry.Break = lineBreak;
        int at;
        if (firstSection >= 0) {
            at = insertAfter + 1;
            // A lone CR before an empty line that ends in LF would read as
            // one CR LF: the empty line would vanish.
            if (entry.Break == "\r" && at < Lines.size() && Lines[at].Content.isEmpty() && Lines[at].Break.startsWith('\n'))
                entry.Break = "\r\n";
            Lines.insert(at, entry);
        } else {
            TLine header;
            header.Text = u'[' + sectionName + u']';
            header.Break = lineBreak;
            Lines << header;
            Store(Lines.last());
            at = int(Lines.size());
            Lines << entry;
        }
        Store(Lines[at]);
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

// The name itself, not what a link there points to.
TStamp StampOf(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return TStamp{};
    return TStamp::Of(st);
}

// ---- problems, reported once ------------------------------------------------

std::mutex gProblemLock;
TIniFile::TProblemHandler gProblemHandler;
QSet<QString> gReported;

void ReportProblem(const QString& text)
{
    TIniFile::TProblemHandler handler;
    {
        std::lock_guard<std::mutex> lock(gProblemLock);
        if (gReported.contains(text)) return;
        gReported.insert(text);
        handler = gProblemHandler;
    }
    if (handler) handler(text);
    else qWarning("%s", qPrintable(text));
}

// ---- reading ----------------------------------------------------------------

enum class TReadResult {
    Missing,     // no file of that name: reads as empty
    Read,        // a regular file, read whole
    NotRegular,  // a link, device, pipe or folder: reads as empty
    TooLarge,    // reads as empty and is not replaced
    Failed,      // cannot be opened or read: reads as empty, not replaced
};

// Opens the name for reading; never waits on a pipe or device.
int OpenForReading(const QByteArray& path, bool followLinks, bool create)
{
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!followLinks) flags |= O_NOFOLLOW;
    if (create) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The bytes of an open file, at most MaxFileSize of them.
TReadResult ReadOpenFile(int fd, QByteArray& bytes, struct stat& st)
{
    bytes.clear();
    if (::fstat(fd, &st) != 0) return TReadResult::Failed;
    if (!S_ISREG(st.st_mode)) return TReadResult::NotRegular;
    if (st.st_size > TIniFile::MaxFileSize) return TReadResult::TooLarge;
    // The size may change while the file is read: the bound holds for what
    // is read, not for what fstat said.
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > TIniFile::MaxFileSize) break;
            bytes.resize(std::min<qsizetype>(got * 2 + 4096, TIniFile::MaxFileSize + 1));
        }
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return TReadResult::Failed;
        }
        if (n == 0) break;
        got += n;
    }
    if (got > TIniFile::MaxFileSize) {
        bytes.clear();
        return TReadResult::TooLarge;
    }
    bytes.resize(got);
    return TReadResult::Read;
}

TReadResult ReadFile(const QByteArray& path, bool followLinks, QByteArray& bytes, struct stat& st)
{
    bytes.clear();
    const int fd = OpenForReading(path, followLinks, false);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return TReadResult::Missing;
        // A link at the name: O_NOFOLLOW refuses it.
        if (errno == ELOOP || errno == ENXIO) return TReadResult::NotRegular;
        return TReadResult::Failed;
    }
    const TReadResult result = ReadOpenFile(fd, bytes, st);
    ::close(fd);
    return result;
}

void ReportReadResult(const QString& fileName, TReadResult result)
{
    if (result == TReadResult::NotRegular)
        ReportProblem(QStringLiteral("%1 is not a regular file (a link, a device or a pipe); it was not read.").arg(fileName));
    else if (result == TReadResult::TooLarge)
        ReportProblem(QStringLiteral("%1 is larger than %2 MB; it was not read and is not overwritten.")
                          .arg(fileName)
                          .arg(TIniFile::MaxFileSize / (1024 * 1024)));
}

// ---- the lock ---------------------------------------------------------------

// An exclusive advisory lock on the regular file standing at the name,
// created empty when there is none. Held from the save's reading of the
// file to the end of its replacement; a save that replaces the file locks
// the new file through the temporary file's own lock until it is closed,
// so a program that got the old file's lock sees that the name now stands
// for another file and locks that one instead.
class TFileLock {
public:
    ~TFileLock() { Release(); }

    // False (no lock) when the name is no regular file or cannot be
    // created; true also when the wait ran out and the save goes on without
    // the lock.
    bool Acquire(const QByteArray& path)
    {
        Release();
        QElapsedTimer waited;
        waited.start();
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const int fd = OpenForReading(path, false, true);
            if (fd < 0) return false;
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return false;
            }
            bool locked = false;
            for (;;) {
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    locked = true;
                    break;
                }
                if (errno != EWOULDBLOCK && errno != EINTR) break;
                if (waited.elapsed() >= TIniFile::LockWaitMs) break;
                ::usleep(2000);
            }
            if (!locked) {
                // Another program holds the file too long (or the file
                // system has no locks): the save goes on without it.
                ::close(fd);
                return true;
            }
            struct stat now {};
            if (::lstat(path.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
                FFd = fd;
                return true;
            }
            ::close(fd);  // replaced while we waited: lock the new file
        }
        return true;
    }
    void Release()
    {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

}  // namespace

class TIniFilePrivate {
public:
    QString FileName;
    QByteArray Path;
    bool Settings = true;

    std::mutex Lock;
    bool Valid = false;  // Doc holds the file as it was at Stamp
    TStamp Stamp;
    TIniDoc Doc;
    TReadResult Result = TReadResult::Missing;

    // An update in progress: the file is locked and Doc holds its lines
    // with the writes made so far.
    bool Updating = false;
    TFileLock FileLock;

    // Brings Doc up to the file on disk. False when the file exists but
    // cannot be read (Doc is then empty).
    bool Load()
    {
        if (Updating) return true;
        const TStamp now = StampOf(Path);
        if (Valid && now == Stamp) return Readable();
        Valid = false;
        QByteArray bytes;
        struct stat st {};
        Result = ReadFile(Path, !Settings, bytes, st);
        ReportReadResult(FileName, Result);
        Doc.Parse(bytes);
        // Only a file read whole as it stood at its stamp is kept.
        if (Result == TReadResult::Missing && !now.Exists) {
            Stamp = now;
            Valid = true;
        } else if (Result == TReadResult::Read && now == TStamp::Of(st)) {
            Stamp = now;
            Valid = true;
        }
        return Readable();
    }
    // Whether a save may replace what stands at the name.
    bool Readable() const { return Result != TReadResult::Failed && Result != TReadResult::TooLarge; }

    QString Failure() const { return QStringLiteral("Unable to write to ") + FileName; }

    void Begin()
    {
        if (!Settings) throw EIniFileException(Failure());
        FileLock.Acquire(Path);
        // The lines as they are now, read under the lock.
        QByteArray bytes;
        struct stat st {};
        if (FileLock.Fd() >= 0) {
            Result = ReadOpenFile(FileLock.Fd(), bytes, st);
        } else {
            Result = ReadFile(Path, false, bytes, st);
        }
        ReportReadResult(FileName, Result);
        Valid = false;
        Doc.Parse(bytes);
        if (!Readable()) {
            // A file that cannot be read is not replaced by one that holds
            // only the keys written now.
            FileLock.Release();
            throw EIniFileException(Failure());
        }
        Updating = true;
    }

    void Save()
    {
        const QByteArray out = Doc.Serialize();
        TSaveFile file(FileName);
        // A file in a folder without write permission can still be rewritten
        // in place when the file itself is writable.
        file.SetDirectWriteFallback(true);
        const bool ok = file.Open() && file.Write(out) && file.Commit();
        Updating = false;
        FileLock.Release();
        if (!ok) {
            Valid = false;
            throw EIniFileException(Failure());
        }
        Result = TReadResult::Read;
        Stamp = StampOf(Path);
        Valid = Stamp.Exists;
    }

    void Cancel()
    {
        if (!Updating) return;
        Updating = false;
        Valid = false;
        FileLock.Release();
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

bool TDocument::IsUtf8() const
{
    return d->Doc.Utf8;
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

TIniFile::TIniFile(const QString& fileName, TAccess access) : d(std::make_unique<TIniFilePrivate>())
{
    d->FileName = fileName;
    d->Path = QFile::encodeName(fileName);
    d->Settings = access == TAccess::Settings;
}

TIniFile::~TIniFile()
{
    d->Cancel();
}

const QString& TIniFile::FileName() const
{
    return d->FileName;
}

void TIniFile::SetProblemHandler(TProblemHandler handler)
{
    std::lock_guard<std::mutex> lock(gProblemLock);
    gProblemHandler = std::move(handler);
    gReported.clear();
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

void TIniFile::BeginUpdate()
{
    std::lock_guard<std::mutex> lock(d->Lock);
    d->Cancel();
    d->Begin();
}

void TIniFile::UpdateFile()
{
    std::lock_guard<std::mutex> lock(d->Lock);
    if (!d->Updating) return;
    d->Save();
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    std::lock_guard<std::mutex> lock(d->Lock);
    if (d->Updating) {
        d->Doc.Write(section, key, value);
        return;
    }
    d->Begin();
    d->Doc.Write(section, key, value);
    d->Save();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
