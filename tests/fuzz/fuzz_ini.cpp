// The settings file reader and writer on any file: writing a key and reading
// it back agree, and another key keeps the value it had, in every code page
// and whatever the file holds (NUL bytes, broken headers, odd blanks and
// line breaks, mixed encodings).
#include "FuzzInput.h"
#include "AnsiCodec.h"
#include "IniFile.h"

namespace {

const QByteArray kCodePages[] = {"CP1252", "GBK", "CP950", "CP932"};

// Names the file can hold as they are: one line, no "=" in a key, no "]"
// in a section, and nothing that starts a comment or a header.
bool StorableKey(const QString& raw)
{
    const QString k = raw.trimmed();
    if (k.isEmpty() || k.front() == u';' || k.front() == u'#' || k.front() == u'[') return false;
    for (QChar c : k)
        if (c == u'=' || c.unicode() < 0x20) return false;
    return true;
}

bool StorableSection(const QString& raw)
{
    for (QChar c : raw)
        if (c == u']' || c.unicode() < 0x20) return false;
    return true;
}

// What the reader gives for a written value.
QString AsRead(QString value)
{
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    value = value.trimmed();
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) value = value.mid(1, value.size() - 2);
    }
    return value;
}

bool SameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    SetAnsiCodePage(kCodePages[in.Byte() % 4]);
    const QString section = QString::fromUtf8(in.Piece());
    const QString key = QString::fromUtf8(in.Piece());
    const QString value = QString::fromUtf8(in.Piece());
    const QString otherSection = QString::fromUtf8(in.Piece());
    const QString otherKey = QString::fromUtf8(in.Piece());
    const QByteArray file = in.Rest();

    IniText::TDocument doc(file);
    QString read;
    doc.Read(section, key, read);
    QString otherBefore;
    const bool hadOther = doc.Read(otherSection, otherKey, otherBefore);

    doc.Write(section, key, value);
    const QByteArray written = doc.Bytes();
    if (!StorableKey(key) || !StorableSection(section)) return 0;

    if (!doc.Read(section, key, read)) FuzzFail("written key not found:", key);
    if (read != AsRead(value)) FuzzFail("written value reads back otherwise:", value + QStringLiteral(" -> ") + read);

    const bool sameEntry = SameName(section, otherSection) && SameName(key, otherKey);
    if (!sameEntry) {
        QString otherAfter;
        const bool hasOther = doc.Read(otherSection, otherKey, otherAfter);
        if (hasOther != hadOther) FuzzFail("another key appeared or vanished:", otherKey);
        if (hadOther && otherAfter != otherBefore)
            FuzzFail("another key changed:", otherKey + QStringLiteral(": ") + otherBefore + QStringLiteral(" -> ") + otherAfter);
    }
    // The bytes read afresh give the same, and writing the same again
    // changes nothing.
    QString again;
    if (!IniText::Read(written, section, key, again) || again != read) FuzzFail("the written bytes read otherwise:", key);
    doc.Write(section, key, value);
    if (doc.Bytes() != written) FuzzFail("a repeated write changed the file");
    return 0;
}
