#pragma once
// INI profile reader and writer. Sections and keys compare without case; a
// missing file reads as empty; each write goes to the file at once and
// leaves every other line of the file as it was. Texts are read as UTF-8
// when the file is valid UTF-8, else in the ANSI code page; a written line
// uses the file's encoding and line breaks (UTF-8 and LF for a new file).
// Line breaks inside a written name or value are stored as blanks.
#include <QString>
#include <QStringList>
#include <memory>

class TIniFilePrivate;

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
