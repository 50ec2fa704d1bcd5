#pragma once
// Texts for the settings-page and settings-file targets: a fuzzer piece as
// UTF-8 or as raw UTF-16 (lone surrogates and every other code unit
// included), the check of a fixed-width ANSI text field, whether a text fits
// the ANSI code page, and a file's bytes.
#include "AnsiCodec.h"

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool FitsCodePage(const QString& text)
{
    return AnsiToString(StringToAnsi(text)) == text;
}

// The bytes of the file, or a mark that no file holds when it cannot be read.
inline QByteArray FileBytesOrMark(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline QString FuzzText(const QByteArray& piece, bool utf16)
{
    if (!utf16) return QString::fromUtf8(piece);
    return QString(reinterpret_cast<const QChar*>(piece.constData()), piece.size() / 2);
}

// Why a field of width bytes does not hold the text as the blocks write
// it: the text's ANSI bytes when they fit, else those of as many whole
// characters as fit (a surrogate pair is one character), then zeros.
// Empty when it does. A text that holds NUL characters makes the cut
// ambiguous, so the longest prefix that gives the field is taken.
inline QString FuzzFieldFault(const QByteArray& field, const QString& text, int width)
{
    if (field.size() != width) return QStringLiteral("field size %1").arg(field.size());
    const QByteArray whole = StringToAnsi(text);
    if (whole.size() <= width)
        return field == whole + QByteArray(width - whole.size(), '\0') ? QString() : QStringLiteral("a fitting text was changed");
    int found = -1;
    qsizetype foundSize = 0;
    for (int k = 0; k <= text.size(); ++k) {
        if (k > 0 && text[k - 1].isHighSurrogate() && k < text.size() && text[k].isLowSurrogate()) continue;
        const QByteArray prefix = StringToAnsi(text.left(k));
        if (prefix.size() > width) break;
        if (field == prefix + QByteArray(width - prefix.size(), '\0')) {
            found = k;
            foundSize = prefix.size();
        }
    }
    if (found < 0) return QStringLiteral("the field is cut inside a character");
    const int next = (text[found].isHighSurrogate() && found + 1 < text.size() && text[found + 1].isLowSurrogate()) ? 2 : 1;
    if (foundSize + StringToAnsi(text.mid(found, next)).size() <= width)
        return QStringLiteral("the field was cut before a character that fits");
    return QString();
}
