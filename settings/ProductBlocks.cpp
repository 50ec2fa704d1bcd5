#include "ProductBlocks.h"

#include "ByteWriter.h"
#include "EditNumbers.h"
#include "uDef.h"

namespace ProductBlocks {

namespace {

// Covers U+0000 to U+0020 only, so a no-break space (U+00A0) stays in the text and counts as a
// wrong character in hex mode.
bool IsTrimmed(QChar c) { return c.unicode() <= 0x20; }

// Reports through leading how many characters were cut at the front, so that a position in the
// trimmed line can be turned back into a column of the typed one.
QString TrimLine(const QString& line, int* leading)
{
    int b = 0;
    int e = int(line.size());
    while (b < e && IsTrimmed(line[b])) ++b;
    while (e > b && IsTrimmed(line[e - 1])) --e;
    if (leading) *leading = b;
    return line.mid(b, e - b);
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

QString DescribeChar(const QString& line, int at)
{
    const QChar c = line[at];
    if (c.unicode() == ' ') return uDef::Get(uDef::sBlankChar);
    if (c.isHighSurrogate() && at + 1 < line.size())
        return QStringLiteral("\"%1\"").arg(line.mid(at, 2));
    if (c.isPrint() && !c.isSpace()) return QStringLiteral("\"%1\"").arg(c);
    return uDef::FormatMessage(uDef::sCharCode,
                               {QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper()});
}

QString TooLongText(qsizetype bytes)
{
    return uDef::FormatMessage(uDef::sDataTooLong, {QString::number(bytes), QString::number(MaxCustomDataBytes)});
}

}  // namespace

QByteArray DeviceBlock(const QString& name, const QString& serialNo)
{
    // The serial number's digits go as ASCII digits, whatever script an
    // input method gave them in.
    return TByteWriter().Text(name, DeviceFieldSize).Text(EditNumbers::AsciiDigits(serialNo), DeviceFieldSize).Data();
}

QByteArray RetractTimeBlock(const QString& text)
{
    return TByteWriter().U8(uint8_t(EditNumbers::ToIntDef(text, DefaultRetractSeconds))).Data();
}

QByteArray PaperSizeBlock(int entry) { return TByteWriter().U8(entry < 0 ? 0xFF : uint8_t(entry)).Data(); }

std::optional<TTaskArgs> DeviceOptionArgs(TDeviceOption option, int entry)
{
    if (entry < 0) return std::nullopt;
    return TTaskArgs{int32_t(option), entry};
}

int BluetoothHidingTask(int entry)
{
    if (entry < 0) return 0;
    return entry == 0 ? 30 : 27;
}

int FeedKeyTask(int entry) { return entry == 1 ? 50 : 51; }

QString JoinedCustomText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) text += TrimLine(line, nullptr);
    return text;
}

TCustomData CustomData(const QStringList& lines, bool hex)
{
    TCustomData out;
    if (!hex) {
        out.Bytes = StringToAnsi(JoinedCustomText(lines));
        if (out.Bytes.size() > MaxCustomDataBytes) {
            out.Error = TooLongText(out.Bytes.size());
            out.Bytes.clear();
        }
        return out;
    }
    // Check every character where the user typed it, then pair the digits
    // of the joined text.
    QString digits;
    for (int n = 0; n < lines.size(); ++n) {
        int leading = 0;
        const QString line = TrimLine(lines[n], &leading);
        for (int i = 0; i < line.size(); ++i) {
            if (HexValue(line[i]) < 0) {
                out.BadLine = n + 1;
                out.BadColumn = leading + i + 1;
                out.Error = uDef::FormatMessage(uDef::sHexDigitError, {QString::number(out.BadLine),
                                                                       QString::number(out.BadColumn),
                                                                       DescribeChar(line, i)});
                return out;
            }
        }
        digits += line;
    }
    const qsizetype count = (digits.size() + 1) / 2;
    if (count > MaxCustomDataBytes) {
        out.Error = TooLongText(count);
        return out;
    }
    out.Bytes.reserve(count);
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        int v = HexValue(digits[i]);
        if (i + 1 < digits.size()) v = v * 16 + HexValue(digits[i + 1]);
        out.Bytes.append(char(v));
    }
    return out;
}

}  // namespace ProductBlocks
