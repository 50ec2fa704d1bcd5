#include "AddressText.h"

#include "EditNumbers.h"

namespace AddressText {

namespace {

TPartFault CheckPart(const QString& part, uint8_t& value)
{
    if (part.isEmpty()) return TPartFault::NotANumber;
    for (const QChar c : part)
        if (c < u'0' || c > u'9') return TPartFault::NotANumber;
    // "0" is a part; "00" or "010" is not (it might be meant as octal).
    if (part.size() > 3 || (part.size() > 1 && part[0] == u'0')) return TPartFault::OutOfRange;
    // At most three digits are left here, so the conversion cannot overflow.
    const int v = part.toInt();
    if (v > 255) return TPartFault::OutOfRange;
    value = uint8_t(v);
    return TPartFault::None;
}

}  // namespace

TDottedAddress ParseDotted(const QString& text)
{
    TDottedAddress out;
    // The parts are read from the digits' ASCII form; a bad part is named
    // as it was typed (the conversion keeps every character's place).
    const QString ascii = EditNumbers::AsciiDigits(text);
    QString rest = ascii;
    qsizetype at = 0;  // where the rest starts in the text
    for (int i = 0; i < 4; ++i) {
        QString part;
        const qsizetype partAt = at;
        if (i < 3) {
            const qsizetype dot = rest.indexOf(u'.');
            part = dot < 0 ? QString() : rest.left(dot);
            rest = dot < 0 ? QString() : rest.mid(dot + 1);
            at = dot < 0 ? text.size() : at + dot + 1;
        } else {
            part = rest;
        }
        out.Fault = CheckPart(part, out.Bytes[size_t(i)]);
        if (out.Fault != TPartFault::None) {
            out.BadPart = text.mid(partAt, part.size());
            out.Bytes = {};
            return out;
        }
    }
    if (out.Bytes == TAddressBytes{255, 255, 255, 255}) {
        out.Fault = TPartFault::AllOnes;
        out.BadPart = text;
        out.Bytes = {};
    }
    return out;
}

std::optional<TAddressBytes> ParseIpv4(const QString& text)
{
    const TDottedAddress a = ParseDotted(text);
    if (!a.Ok()) return std::nullopt;
    return a.Bytes;
}

}  // namespace AddressText
