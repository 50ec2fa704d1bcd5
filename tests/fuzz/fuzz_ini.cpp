// The settings file reader and writer on real files: a save of one or more
// keys changes no byte of a line it does not write, what it writes reads
// back, the file on disk is what the same writes give in memory, a link or
// pipe at the name is replaced (the link's target untouched), a replaced
// file keeps its mode and no temporary file stays behind; in every code page
// and whatever the file holds (NUL bytes, broken headers, odd blanks and
// line breaks, mixed encodings).
#include "FuzzInput.h"
#include "FuzzText.h"
#include "AnsiCodec.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kCodePages[] = {"CP1252", "GBK", "CP950", "CP932"};

struct TWrite {
    QString Section, Key, Value;
};

// One line of a file: its bytes and its line break.
struct TRawLine {
    QByteArray Content, Break;
};

std::vector<TRawLine> SplitLines(const QByteArray& bytes)
{
    std::vector<TRawLine> lines;
    qsizetype pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        TRawLine line{bytes.mid(pos, end - pos), {}};
        qsizetype next = end;
        if (end < n) {
            const qsizetype len = (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ? 2 : 1;
            line.Break = bytes.mid(end, len);
            next = end + len;
        }
        lines.push_back(line);
        pos = next;
    }
    return lines;
}

// Names as the program's keys are: printable ASCII (any of it, "=" and
// brackets included), so that their bytes are the same in every code page.
QString AsciiName(const QByteArray& piece)
{
    QString name;
    for (char c : piece)
        if (c >= 0x20 && c < 0x7F) name += QLatin1Char(c);
    return name;
}

QByteArray Lower(const QByteArray& bytes)
{
    QByteArray out = bytes;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

// A line that a write of one of these keys may have written: the key's name
// stands before the line's first "=". Decided on the bytes alone.
bool MayBeWritten(const QByteArray& content, const std::vector<TWrite>& writes)
{
    const qsizetype eq = content.indexOf('=');
    if (eq < 0) return false;
    const QByteArray head = Lower(content.left(eq));
    for (const TWrite& w : writes) {
        const QByteArray key = Lower(w.Key.trimmed().toLatin1());
        if (!key.isEmpty() && !key.contains('=') && head.contains(key)) return true;
    }
    return false;
}

// A line a write added: a header, or the key, "=" and the value. A later
// write of the same key in other letter case keeps the added line's
// spelling.
bool IsAdded(const QByteArray& content, const std::vector<TWrite>& writes)
{
    if (content.startsWith('[')) return true;
    const QByteArray lower = Lower(content);
    for (const TWrite& w : writes)
        if (lower.startsWith(Lower(w.Key.trimmed().toLatin1()) + '=')) return true;
    return false;
}

// The lines after the save are the lines before, in order, each with its
// bytes as they were unless a written key's line; lines added (at most two
// a write) are headers or written keys' lines. The last line may have got a
// line break only when lines were added after it.
bool OtherLinesKept(const std::vector<TRawLine>& before, const std::vector<TRawLine>& after, const std::vector<TWrite>& writes)
{
    const size_t maxAdded = 2 * writes.size();
    if (after.size() < before.size() || after.size() > before.size() + maxAdded) return false;
    std::set<std::pair<size_t, size_t>> seen;
    std::vector<std::pair<size_t, size_t>> todo{{0, 0}};
    while (!todo.empty()) {
        const auto [i, j] = todo.back();
        todo.pop_back();
        if (!seen.insert({i, j}).second) continue;
        if (i == before.size() && j == after.size()) return true;
        if (j == after.size() || j - i > maxAdded) continue;
        const TRawLine& r = after[j];
        if (i < before.size()) {
            const TRawLine& l = before[i];
            const bool breakKept = l.Break == r.Break || (l.Break.isEmpty() && i + 1 == before.size() && j + 1 < after.size());
            if (breakKept && (l.Content == r.Content || (MayBeWritten(l.Content, writes) && MayBeWritten(r.Content, writes))))
                todo.push_back({i + 1, j + 1});
        }
        if (IsAdded(r.Content, writes)) todo.push_back({i, j + 1});
    }
    return false;
}

// What the reader gives for a written value.
QString AsRead(QString value)
{
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// A key the file can hold as it is: not empty, no "=", nothing that starts
// a comment or a header; a section without "]".
bool Storable(const TWrite& w)
{
    const QString k = w.Key.trimmed();
    if (k.isEmpty() || k.contains(u'=') || k.front() == u';' || k.front() == u'#' || k.front() == u'[') return false;
    return !w.Section.contains(u']');
}

bool SameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

void Put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) FuzzFail("cannot prepare the file");
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A folder of this process on a memory file system where there is one.
const QString& Folder()
{
    static const QString folder = [] {
        QByteArray pattern = QDir("/dev/shm").exists() ? "/dev/shm/fuzz_ini_XXXXXX" : QFile::encodeName(QDir::tempPath()) + "/fuzz_ini_XXXXXX";
        if (!::mkdtemp(pattern.data())) FuzzFail("no folder");
        std::atexit([] { QDir(Folder()).removeRecursively(); });
        TIniFile::SetProblemHandler([](const QString&) {});
        ::umask(022);
        return QFile::decodeName(pattern);
    }();
    return folder;
}

void Save(TIniFile& ini, const std::vector<TWrite>& writes, bool batch)
{
    if (batch) ini.BeginUpdate();
    for (const TWrite& w : writes) ini.WriteString(w.Section, w.Key, w.Value);
    if (batch) ini.UpdateFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    SetAnsiCodePage(kCodePages[in.Byte() % 4]);
    const uint8_t mode = in.Byte();
    const int kind = mode & 7;           // 0-5 a regular file, 6 a link to one, 7 a pipe
    const bool batch = mode & 8;         // one save for all writes, else one each
    const mode_t fileMode = (mode & 16) ? 0600 : 0640;
    const int count = 1 + in.Byte() % 4;
    std::vector<TWrite> writes;
    for (int i = 0; i < count; ++i) {
        TWrite w;
        w.Section = AsciiName(in.Piece());
        w.Key = AsciiName(in.Piece());
        const QByteArray value = in.Piece();
        // Values as UTF-8 and as ANSI bytes, so that both texts that fit the
        // code page and texts that do not are written.
        w.Value = (value.size() % 2) ? AnsiToString(value) : QString::fromUtf8(value);
        writes.push_back(w);
    }
    const QString otherSection = QString::fromUtf8(in.Piece());
    const QString otherKey = QString::fromUtf8(in.Piece());
    const QByteArray file = in.Rest();

    const QString dir = Folder();
    const QString path = dir + QStringLiteral("/sysconfig.ini");
    const QString target = dir + QStringLiteral("/target");
    const QByteArray bpath = QFile::encodeName(path);
    QFile::remove(path);
    QFile::remove(target);
    if (kind == 6) {
        Put(target, file);
        if (::symlink("target", bpath.constData()) != 0) FuzzFail("cannot make the link");
    } else if (kind == 7) {
        if (::mkfifo(bpath.constData(), 0600) != 0) FuzzFail("cannot make the pipe");
    } else {
        Put(path, file);
        ::chmod(bpath.constData(), fileMode);
    }
    // What the reader starts from: the file's bytes, or nothing for a link
    // or pipe.
    const QByteArray start = kind < 6 ? file : QByteArray();

    const IniText::TDocument before(start);
    const bool wasUtf8 = before.IsUtf8();
    QString otherBefore;
    const bool hadOther = before.Read(otherSection, otherKey, otherBefore);
    // The same writes in memory: one document for one save, or a document
    // read afresh for each save.
    std::unique_ptr<IniText::TDocument> model = std::make_unique<IniText::TDocument>(start);
    for (const TWrite& w : writes) {
        if (!batch) model = std::make_unique<IniText::TDocument>(model->Bytes());
        model->Write(w.Section, w.Key, w.Value);
    }
    const IniText::TDocument& doc = *model;

    {
        TIniFile ini(path);
        if (ini.ValueExists(otherSection, otherKey) != hadOther) FuzzFail("the file and memory read otherwise:", otherKey);
        Save(ini, writes, batch);
    }
    QByteArray written = FileBytesOrMark(path);
    if (written != doc.Bytes())
        FuzzFail("the file on disk is not what the writes give in memory:",
            QString::fromLatin1(start.toPercentEncoding() + " -> " + written.toPercentEncoding() + " / " + doc.Bytes().toPercentEncoding()));

    struct stat st {};
    if (::lstat(bpath.constData(), &st) != 0 || !S_ISREG(st.st_mode)) FuzzFail("the saved name is no regular file");
    const mode_t expected = kind < 6 ? fileMode : 0644;
    if ((st.st_mode & 07777) != expected) FuzzFail("the saved file has another mode:", QString::number(st.st_mode & 07777, 8));
    if (kind == 6 && FileBytesOrMark(target) != file) FuzzFail("the save wrote through the link");
    const QStringList names = Entries(dir);
    if (names.size() != (kind == 6 ? 2 : 1)) FuzzFail("files left behind:", names.join(u' '));

    if (written.startsWith("\xEF\xBB\xBF") != start.startsWith("\xEF\xBB\xBF")) FuzzFail("the byte order mark changed");
    if (!OtherLinesKept(SplitLines(start), SplitLines(written), writes))
        FuzzFail("a line not written changed its bytes:", QString::fromLatin1(start.toPercentEncoding() + " -> " + written.toPercentEncoding()));

    // Each key reads back with the value written last, where the file can
    // hold it: the file is UTF-8 (or turned UTF-8 in the one save), or the
    // texts fit its code page and the file keeps reading in it. With a save
    // for each write, a later save may turn the file UTF-8 while an earlier
    // one stored code-page bytes that are also UTF-8: those then read as
    // UTF-8, as every line the file holds does.
    bool fits = wasUtf8 || (batch && doc.IsUtf8());
    if (!fits && !doc.IsUtf8()) {
        fits = true;
        for (const TWrite& w : writes) fits = fits && FitsCodePage(w.Section) && FitsCodePage(w.Key) && FitsCodePage(w.Value);
    }
    // A key the file cannot hold (such as "B=" or "[S]") may read as
    // another key or header, so only saves of keys it can hold are read.
    bool storable = true;
    for (const TWrite& w : writes) storable = storable && Storable(w);
    if (!storable) return 0;
    const TIniFile fresh(path);
    for (size_t i = 0; i < writes.size(); ++i) {
        const TWrite& w = writes[i];
        bool last = true;
        for (size_t k = i + 1; k < writes.size(); ++k)
            if (SameName(writes[k].Section, w.Section) && SameName(writes[k].Key, w.Key)) last = false;
        if (!last) continue;
        const QString none = QStringLiteral("\n");  // no value reads as a line break
        const QString read = fresh.ReadString(w.Section, w.Key, none);
        if (read == none) FuzzFail("written key not found:", w.Key);
        if (fits && read != AsRead(w.Value)) FuzzFail("written value reads back otherwise:", w.Value + QStringLiteral(" -> ") + read);
    }
    // Another key keeps its value while the file keeps its encoding.
    bool touched = false;
    for (const TWrite& w : writes) touched = touched || (SameName(w.Section, otherSection) && SameName(w.Key, otherKey));
    if (!touched && doc.IsUtf8() == wasUtf8) {
        QString otherAfter;
        const bool hasOther = IniText::Read(written, otherSection, otherKey, otherAfter);
        if (hasOther != hadOther)
            FuzzFail("another key appeared or vanished:", otherSection + u'/' + otherKey + QStringLiteral(": ") +
                QString::fromLatin1(start.toPercentEncoding() + " -> " + written.toPercentEncoding()));
        if (hadOther && otherAfter != otherBefore)
            FuzzFail("another key changed:", otherKey + QStringLiteral(": ") + otherBefore + QStringLiteral(" -> ") + otherAfter);
    }

    // The same save again changes nothing. With a save for each write, an
    // earlier save may have stored a "?" while a line that a later save
    // rewrote still kept the file from UTF-8. The repeat then may store
    // such texts whole, keeping every other line, once the file reads as
    // UTF-8; from a repeat that starts on a UTF-8 file on, every text is
    // stored whole, so the next one changes nothing.
    const auto repeat = [&] {
        TIniFile ini(path);
        Save(ini, writes, batch);
        return FileBytesOrMark(path);
    };
    QByteArray again = repeat();
    for (int step = 0; step < 2 && again != written && !batch && !wasUtf8 && IniText::TDocument(again).IsUtf8(); ++step) {
        if (!OtherLinesKept(SplitLines(written), SplitLines(again), writes))
            FuzzFail("turning UTF-8 changed a line not written:", QString::fromLatin1(written.toPercentEncoding() + " -> " + again.toPercentEncoding()));
        written = again;
        again = repeat();
    }
    if (again != written)
        FuzzFail("a repeated save changed the file:", QString::fromLatin1(written.toPercentEncoding() + " -> " + again.toPercentEncoding()));
    return 0;
}
