// The product page's custom data and device block on any memo: the joined
// text drops only the blanks and control characters at the ends of each
// line; in hex mode a text of hexadecimal digits gives the bytes of the
// pairing rule and any other character an error at its place and no bytes;
// in text mode the ANSI bytes; never more than one packet's bytes. The
// device block's fields hold whole characters only.
#include "FuzzInput.h"
#include "AnsiCodec.h"
#include "FuzzText.h"
#include "EditNumbers.h"
#include "ProductBlocks.h"

#include <QStringList>

namespace {

using namespace ProductBlocks;

const QByteArray kCodePages[] = {"CP1252", "GBK", "CP950", "CP932"};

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
        if (d.BadLine != badLine || d.BadColumn != badColumn || d.Error.isEmpty())
            FuzzFail("the error names another place:",
                     d.Error + QStringLiteral(" / %1,%2").arg(badLine).arg(badColumn));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    SetAnsiCodePage(kCodePages[flags & 3]);
    const bool utf16 = flags & 4;
    QStringList lines;
    while (!in.Empty()) lines << FuzzText(in.Piece(), utf16);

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
    // The boundary search is quadratic: long texts only cost time there.
    // The serial number's digits go as ASCII digits.
    for (const auto& [field, text] : {std::pair(block.left(DeviceFieldSize), name),
                                      std::pair(block.mid(DeviceFieldSize), EditNumbers::AsciiDigits(serial))}) {
        if (text.size() > 24) continue;
        const QString fault = FuzzFieldFault(field, text, DeviceFieldSize);
        if (!fault.isEmpty()) FuzzFail("device block field:", fault + QStringLiteral(": ") + text);
    }
    return 0;
}
