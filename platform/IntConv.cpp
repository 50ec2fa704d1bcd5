#include "IntConv.h"
#include "Exceptions.h"

bool TryStrToInt(const QString& text, int32_t& value)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n) return false;
    int64_t acc = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return false;
        acc = acc * base + digit;
        if (base == 10 && acc > int64_t(INT32_MAX) + 1) return false;
        if (base == 16 && acc > int64_t(UINT32_MAX)) return false;
    }
    if (base == 16) {
        // Hexadecimal texts cover the full 32-bit pattern.
        uint32_t bits = uint32_t(acc);
        value = negative ? int32_t(0u - bits) : int32_t(bits);
        return true;
    }
    if (negative) acc = -acc;
    if (acc > INT32_MAX || acc < INT32_MIN) return false;
    value = int32_t(acc);
    return true;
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
