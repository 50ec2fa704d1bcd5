// The product page's custom data and device block on any memo: the joined
// text drops only the blanks and control characters at the ends of each
// line; in hex mode a text of hexadecimal digits gives the bytes of the
// pairing rule and any other character an error at its place and no bytes;
// in text mode the ANSI bytes; never more than one packet's bytes. The
// device block's fields hold whole characters only.
#include "FuzzInput.h"
#include "AnsiCodec.h"
#include "ProductBlocks.h"

#include <QStringList>

namespace {

using namespace ProductBlocks;

const QByteArray kCodePages[] = {"CP1252", "GBK", "CP950", "CP932"};

// A piece as text: UTF-8, or raw UTF-16 so that lone surrogates and every
// other code unit come through too.
QString AsText(const QByteArray& piece, bool utf16)
{
    if (!utf16) return QString::fromUtf8(piece);
    return QString(reinterpret_cast<const QChar*>(piece.constData()), piece.size() / 2);
}

bool Blank(QChar c) { return c.unicode() <= 0x20; }

int Digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

void CheckHex(const QStringList& lines, const QString& joined)
{
    const TCustomData d = CustomData(lines, true);
    // The first character that is no digit, where it was typed.
    int badLine = -1, badColumn = -1;
    for (int n = 0; n < lines.size() && badLine < 0; ++n) {
        const QString& line = lines[n];
        int b = 0, e = int(line.size());
        while (b < e && Blank(line[b])) ++b;
        while (e > b && Blank(line[e - 1])) --e;
        for (int i = b; i < e; ++i)
            if (Digit(line[i]) < 0) {
                badLine = n + 1;
                badColumn = i + 1;
                break;
            }
    }
    if (badLine > 0) {
        if (d.Ok() || !d.Bytes.isEmpty()) FuzzFail("a text with a non-digit was accepted:", joined);
        const QString where = QStringLiteral("Line %1, column %2: ").arg(badLine).arg(badColumn);
        if (!d.Error.startsWith(where)) FuzzFail("the error names another place:", d.Error + QStringLiteral(" / ") + where);
        return;
    }
    const qsizetype count = (joined.size() + 1) / 2;
    if (count > MaxCustomDataBytes) {
        if (d.Ok() || !d.Bytes.isEmpty()) FuzzFail("too many hex bytes accepted:", QString::number(count));
        return;
    }
    if (!d.Ok()) FuzzFail("hex digits refused:", d.Error);
    QByteArray expected;
    for (qsizetype i = 0; i < joined.size(); i += 2) {
        const int hi = Digit(joined[i]);
        expected.append(char(i + 1 < joined.size() ? hi * 16 + Digit(joined[i + 1]) : hi));
    }
    if (d.Bytes != expected) FuzzFail("hex bytes differ from the pairing rule:", joined);
}

void CheckText(const QStringList& lines, const QString& joined)
{
    const TCustomData d = CustomData(lines, false);
    const QByteArray ansi = StringToAnsi(joined);
    if (ansi.size() > MaxCustomDataBytes) {
        if (d.Ok() || !d.Bytes.isEmpty()) FuzzFail("too many text bytes accepted:", QString::number(ansi.size()));
        return;
    }
    if (!d.Ok()) FuzzFail("text refused:", d.Error);
    if (d.Bytes != ansi) FuzzFail("text bytes are not the ANSI bytes:", joined);
}

// One field of the device block: the text's ANSI bytes up to a character
// boundary, all of them when they fit, then zeros.
void CheckField(const QByteArray& field, const QString& text)
{
    const QByteArray whole = StringToAnsi(text);
    if (whole.size() <= DeviceFieldSize) {
        if (field != whole + QByteArray(DeviceFieldSize - whole.size(), '\0'))
            FuzzFail("a fitting text was changed:", text);
        return;
    }
    if (text.size() > 64) return;  // the boundary search below is quadratic
    for (int k = 0; k <= text.size(); ++k) {
        const QByteArray prefix = StringToAnsi(text.left(k));
        if (prefix.size() > DeviceFieldSize) break;
        if (field == prefix + QByteArray(DeviceFieldSize - prefix.size(), '\0')) {
            // Each of these code pages writes a character in at most two
            // bytes (a surrogate pair counts as one character).
            if (prefix.size() < DeviceFieldSize - 3) FuzzFail("the field was cut short:", text);
            return;
        }
    }
    FuzzFail("the field is cut inside a character:", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    SetAnsiCodePage(kCodePages[flags & 3]);
    const bool utf16 = flags & 4;
    QStringList lines;
    while (!in.Empty()) lines << AsText(in.Piece(), utf16);

    QString joined;
    for (const QString& line : lines) {
        int b = 0, e = int(line.size());
        while (b < e && Blank(line[b])) ++b;
        while (e > b && Blank(line[e - 1])) --e;
        joined += line.mid(b, e - b);
    }
    if (JoinedCustomText(lines) != joined) FuzzFail("joined text differs:", joined);

    CheckHex(lines, joined);
    CheckText(lines, joined);

    const QString name = lines.value(0), serial = lines.value(1);
    const QByteArray block = DeviceBlock(name, serial);
    if (block.size() != DeviceBlockSize) FuzzFail("device block size:", QString::number(block.size()));
    CheckField(block.left(DeviceFieldSize), name);
    CheckField(block.mid(DeviceFieldSize), serial);
    return 0;
}
