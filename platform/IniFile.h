#pragma once
// INI profile reader and writer. Sections and keys compare without case; a
// missing file reads as empty; each write goes to the file at once and
// leaves every other line of the file as it was. Texts are read as UTF-8
// when the file is valid UTF-8, else in the ANSI code page; a written line
// uses the file's encoding and line breaks (UTF-8 and LF for a new file).
// Line breaks inside a written name or value are stored as blanks.
//
// The reader and the writer share one reading of the file's lines, so a
// value written is the value read back, also in damaged or hand-edited
// files. The file is parsed once and parsed again only when it changed on
// disk or was written through this object. Writes replace the file through
// a checked save file: on any failure (a full disk included) the earlier
// file stays as it was.
#include <QString>
#include <QStringList>
#include <memory>

class TIniFilePrivate;
class TIniDocPrivate;

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);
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

private:
    std::unique_ptr<TIniDocPrivate> d;
};

// The value of the first section/key entry, as ReadString gives it.
bool Read(const QByteArray& file, const QString& section, const QString& key, QString& value);
// The file's bytes after writing the key, as WriteString stores them.
QByteArray Write(const QByteArray& file, const QString& section, const QString& key, const QString& value);
}  // namespace IniText
