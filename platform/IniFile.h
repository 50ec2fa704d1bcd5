#pragma once
// INI profile reader and writer. Sections and keys compare without case; a
// missing file reads as empty; each write goes to the file at once and
// leaves every other line of the file as it was, byte for byte. Texts are
// read as UTF-8 when the file is valid UTF-8, else in the ANSI code page; a
// written line uses the file's encoding and line breaks (UTF-8 and LF for a
// new file). Line breaks inside a written name or value are stored as blanks;
// a value with blanks at either end, or one enclosed in matching quotes, is
// stored enclosed in quotes, so that it reads back as written (the reader
// takes a quoted value without its quotes).
//
// Encoding of a written line in a file that is not UTF-8: the ANSI code
// page where the text fits it. Where it does not, the line is written in
// UTF-8 only when the file then is valid UTF-8 as a whole (every line this
// object did not write is ASCII or UTF-8 already), so that it reads as a
// UTF-8 file; otherwise the characters the code page lacks are stored as
// "?", as the code page's own conversion stores them. This is decided again
// after each write, from all the lines as they then stand: a text stored
// with "?" is stored whole once a later write of the same save lets the file
// turn UTF-8, so saving the same values again changes nothing. A write whose
// value reads as the line's present value changes nothing.
//
// The settings file is opened without following a symbolic link, and only
// a regular file of at most MaxFileSize bytes is read: a link, device,
// pipe, folder or larger file reads as empty and is reported once through
// the problem handler. A save replaces a link (or pipe) at the name, never
// writes through it; a file that is too large is not replaced.
//
// Each save locks the file (an advisory lock), reads the file's current
// lines under the lock, writes its keys into them, replaces the file through
// a checked save file and only then unlocks it: two programs saving at the
// same time keep each other's keys. Writes between BeginUpdate and
// UpdateFile are one such save. On any failure (a full disk included) the
// earlier file stays as it was.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TIniFilePrivate;
class TIniDocPrivate;

class TIniFile {
public:
    enum class TAccess {
        Settings,  // read and written; links are not followed
        ReadOnly,  // only read (the language files); links are followed
    };

    explicit TIniFile(const QString& fileName, TAccess access = TAccess::Settings);
    ~TIniFile();

    const QString& FileName() const;

    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    int ReadInteger(const QString& section, const QString& key, int fallback) const;
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Raise EIniFileException "Unable to write to <file name>" on failure.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Locks the file and reads its current lines; the writes that follow
    // change only those lines in memory, until UpdateFile saves them all in
    // one replacement of the file (raising EIniFileException on failure,
    // with the file as it was) and unlocks the file. Reads in between give
    // the lines with the writes made so far. The destructor unlocks an
    // update that was not saved.
    void BeginUpdate();
    void UpdateFile();

    // Files larger than this are not read.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
    // How long a save waits for another program's lock before it goes on
    // without it.
    static constexpr int LockWaitMs = 5000;

    // Receives the text of each problem with a file (not a regular file,
    // too large) once per file and problem in the program's run; setting a
    // handler starts the count afresh. Without one the texts go to the log.
    using TProblemHandler = std::function<void(const QString& text)>;
    static void SetProblemHandler(TProblemHandler handler);

private:
    std::unique_ptr<TIniFilePrivate> d;
};

// The same reading and writing on a file's bytes in memory.
namespace IniText {
// One parsed file, read and written without parsing it again.
class TDocument {
public:
    explicit TDocument(const QByteArray& file);
    ~TDocument();
    bool Read(const QString& section, const QString& key, QString& value) const;
    void Write(const QString& section, const QString& key, const QString& value);
    QByteArray Bytes() const;
    // True when the document reads as UTF-8 (else in the ANSI code page).
    bool IsUtf8() const;

private:
    std::unique_ptr<TIniDocPrivate> d;
};

// The value of the first section/key entry, as ReadString gives it.
bool Read(const QByteArray& file, const QString& section, const QString& key, QString& value);
// The file's bytes after writing the key, as WriteString stores them.
QByteArray Write(const QByteArray& file, const QString& section, const QString& key, const QString& value);
}  // namespace IniText
