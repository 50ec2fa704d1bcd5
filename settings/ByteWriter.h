#pragma once
// A small writer for the byte layouts of the parameter blocks: single bytes,
// 16- and 32-bit values in either byte order, and fixed-width text fields in
// the ANSI code page. Block builders are pure functions over it.
#include "AnsiCodec.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>

// The text in the ANSI code page, cut to at most maxBytes bytes before a
// character that would not fit whole, so that a double-byte character is
// never split.
QByteArray AnsiPrefix(const QString& text, int maxBytes);

class TByteWriter {
public:
    TByteWriter& U8(uint8_t v)
    {
        FOut.append(char(v));
        return *this;
    }
    TByteWriter& U16LE(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    TByteWriter& U16BE(uint16_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
    TByteWriter& U32LE(uint32_t v) { return U16LE(uint16_t(v)).U16LE(uint16_t(v >> 16)); }
    TByteWriter& U32BE(uint32_t v) { return U16BE(uint16_t(v >> 16)).U16BE(uint16_t(v)); }
    TByteWriter& Bytes(const QByteArray& b)
    {
        FOut.append(b);
        return *this;
    }
    // Appends count copies of a byte.
    TByteWriter& Fill(uint8_t v, int count)
    {
        if (count > 0) FOut.append(count, char(v));
        return *this;
    }
    // A text field of width bytes: the text's ANSI bytes (at most maxBytes of
    // them, width when maxBytes < 0, cut before a double-byte character),
    // then pad bytes up to the width.
    TByteWriter& Text(const QString& text, int width, int maxBytes = -1, uint8_t pad = 0)
    {
        const QByteArray t = AnsiPrefix(text, maxBytes < 0 ? width : std::min(maxBytes, width));
        FOut.append(t);
        return Fill(pad, width - int(t.size()));
    }

    int Size() const { return int(FOut.size()); }
    const QByteArray& Data() const { return FOut; }

private:
    QByteArray FOut;
};
