/*
 * Reads numbers from typed texts by first mapping digits to ASCII, then parsing them with the
 * shared integer conversions or the hexadecimal loop here.
 */
#include "EditNumbers.h"

#include "Exceptions.h"
#include "IntConv.h"

namespace EditNumbers {

QString AsciiDigits(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        // One character replaces one, so length and positions stay the same; ParseDotted relies on
        // this to quote the typed part.
        if (c.unicode() > 0x7F && c.category() == QChar::Number_DecimalDigit) c = QChar(u'0' + c.digitValue());
    }
    return out;
}

bool TryToInt(const QString& text, int32_t& value)
{
    return TryStrToInt(AsciiDigits(text), value);
}

int32_t ToInt(const QString& text)
{
    int32_t v = 0;
    if (!TryToInt(text, v)) throw EConvertError(InvalidIntegerText(text));
    return v;
}

int32_t ToIntDef(const QString& text, int32_t fallback)
{
    return StrToIntDef(AsciiDigits(text), fallback);
}

int64_t ToInt64(const QString& text)
{
    int64_t v = 0;
    if (!TryStrToInt64(AsciiDigits(text), v)) throw EConvertError(InvalidIntegerText(text));
    return v;
}

std::optional<uint32_t> HexAddress(const QString& text)
{
    QString t = AsciiDigits(text).trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t.remove(0, 2);
    // Tested after the prefix is removed, so a lone "0x" is refused too.
    if (t.isEmpty()) return std::nullopt;
    uint32_t v = 0;
    for (const QChar c : t) {
        const char16_t u = c.unicode();
        uint32_t digit;
        if (u >= u'0' && u <= u'9') digit = u - u'0';
        else if (u >= u'a' && u <= u'f') digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F') digit = u - u'A' + 10;
        else return std::nullopt;
        // Tested before multiplying: 0x0FFFFFFF * 16 + 15 is exactly 0xFFFFFFFF, while 0x10000000
        // has no room for another digit.
        if (v > 0x0FFFFFFFu) return std::nullopt;  // beyond 32 bits
        v = v * 16 + digit;
    }
    return v;
}

}  // namespace EditNumbers
