/*
 * Turns text into 32-bit or 64-bit integers through one shared parser that yields a sign, a base
 * and an unsigned magnitude. The Try functions then apply the range of their own width and set the
 * result only on success. The throwing and defaulting forms wrap them.
 */
#include "IntConv.h"
#include "Exceptions.h"

namespace {
// Optional blanks, an optional sign, then decimal digits or hexadecimal
// digits after "$" or "0x". False for anything else or a magnitude beyond
// 64 bits.
bool ParseInteger(const QString& text, bool& negative, int& base, uint64_t& magnitude)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A bare sign or prefix, such as "-" or "0x", has no digits and is refused.
    if (i >= n) return false;
    uint64_t acc = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        unsigned digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return false;
        // Tested before multiplying, so acc never wraps. In decimal, with acc at
        // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while 6
        // lowers the quotient by one and is refused.
        if (acc > (UINT64_MAX - digit) / unsigned(base)) return false;
        acc = acc * unsigned(base) + digit;
    }
    magnitude = acc;
    return true;
}
}  // namespace

bool TryStrToInt(const QString& text, int32_t& value)
{
    bool negative;
    int base;
    uint64_t acc;
    if (!ParseInteger(text, negative, base, acc)) return false;
    if (base == 16) {
        // Hexadecimal texts cover the full 32-bit pattern.
        if (acc > UINT32_MAX) return false;
        const uint32_t bits = uint32_t(acc);
        // The sign works on the pattern modulo 2^32: "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives
        // 1.
        value = negative ? int32_t(0u - bits) : int32_t(bits);
        return true;
    }
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. The
    // negation below runs in 64 bits because that magnitude has no positive int32_t.
    if (acc > uint64_t(INT32_MAX) + (negative ? 1u : 0u)) return false;
    value = negative ? int32_t(-int64_t(acc)) : int32_t(acc);
    return true;
}

bool TryStrToInt64(const QString& text, int64_t& value)
{
    bool negative;
    int base;
    uint64_t acc;
    if (!ParseInteger(text, negative, base, acc)) return false;
    // Decimal must fit the signed range; hexadecimal covers the 64-bit pattern.
    if (base == 10 && acc > uint64_t(INT64_MAX) + (negative ? 1u : 0u)) return false;
    // Subtracting as unsigned lets a magnitude of 2^63 become INT64_MIN without signed overflow.
    value = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    return true;
}

int64_t StrToInt64(const QString& text)
{
    int64_t v = 0;
    if (!TryStrToInt64(text, v)) throw EConvertError(InvalidIntegerText(text));
    return v;
}

QString InvalidIntegerText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

int32_t StrToInt(const QString& text)
{
    int32_t v = 0;
    if (!TryStrToInt(text, v)) throw EConvertError(InvalidIntegerText(text));
    return v;
}

int32_t StrToIntDef(const QString& text, int32_t fallback)
{
    int32_t v = 0;
    return TryStrToInt(text, v) ? v : fallback;
}
