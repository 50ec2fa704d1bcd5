// The texts the settings pages read into command bytes and numbers: dotted
// addresses (checked against a plain reading of the rule), the MAC edits
// and their stored form, port and value edits, the Bluetooth command lines
// and memo lines, and the Bluetooth and Wi-Fi blocks built from them.
#include "FuzzInput.h"
#include "AddressText.h"
#include "AnsiCodec.h"
#include "BasicBlocks.h"
#include "BlackMarkBlocks.h"
#include "BluetoothBlocks.h"
#include "EditNumbers.h"
#include "EthernetBlocks.h"
#include "Exceptions.h"
#include "FuzzText.h"
#include "IntConv.h"
#include "ParaSettings.h"
#include "ProductBlocks.h"
#include "WifiBlocks.h"

#include <QStringList>

#include <optional>

namespace {

using AddressText::TAddressBytes;
using AddressText::TPartFault;

// Digits of any script as their ASCII digits, read plainly.
QString Ascii(const QString& text)
{
    QString out = text;
    // Works on one UTF-16 unit at a time and swaps it in place, so the length and every position
    // stay as they were. U+0663, an Arabic-Indic three, has the digit value 3 and becomes "3".
    for (QChar& c : out)
        if (c.unicode() > 0x7F && c.category() == QChar::Number_DecimalDigit) c = QChar(u'0' + c.digitValue());
    return out;
}

// The address rule read plainly: split at every ".", four parts, each "0"
// or a digit 1-9 followed by at most two digits, at most 255, digits of any
// script; 255.255.255.255 is no address.
std::optional<TAddressBytes> ReferenceIpv4(const QString& text)
{
    // All ones has to be refused as a whole and before the split: each of its parts is 255, which
    // the loop below would accept.
    if (Ascii(text) == QStringLiteral("255.255.255.255")) return std::nullopt;
    // The split keeps empty parts, so "1..2.3" still has four and fails on the empty one, while
    // "1.2.3.4." has five and fails on the count.
    const QStringList parts = Ascii(text).split(u'.');
    if (parts.size() != 4) return std::nullopt;
    TAddressBytes bytes{};
    for (int i = 0; i < 4; ++i) {
        const QString& p = parts[i];
        // The limit of three digits also keeps v at 999 or less, so the sum below cannot overflow.
        if (p.isEmpty() || p.size() > 3) return std::nullopt;
        int v = 0;
        for (QChar c : p) {
            if (c.unicode() < u'0' || c.unicode() > u'9') return std::nullopt;
            v = v * 10 + (c.unicode() - u'0');
        }
        // A lone "0" passes, "00" and "01" fail on the leading zero, and "256" fails on the value.
        if ((p.size() > 1 && p[0] == u'0') || v > 255) return std::nullopt;
        bytes[size_t(i)] = uint8_t(v);
    }
    return bytes;
}

// Takes the part the parser blamed and says which fault belongs to it. AllOnes needs the blamed
// part to be the whole text; an empty part or one with a non-digit is NotANumber; what is left
// consists of digits only, such as "256" or "01", and is OutOfRange.
TPartFault ReferenceFault(const QString& typed, const QString& text)
{
    if (typed == text && Ascii(text) == QStringLiteral("255.255.255.255")) return TPartFault::AllOnes;
    const QString part = Ascii(typed);
    if (part.isEmpty()) return TPartFault::NotANumber;
    for (QChar c : part)
        if (c.unicode() < u'0' || c.unicode() > u'9') return TPartFault::NotANumber;
    return TPartFault::OutOfRange;
}

QString Dotted(const TAddressBytes& b)
{
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

// Puts one text through ParseDotted, ParseIpv4 and the reference reading. They must agree on
// whether it is an address before their bytes are compared, as both optionals are dereferenced for
// that.
void CheckAddress(const QString& text)
{
    const AddressText::TDottedAddress a = AddressText::ParseDotted(text);
    const auto ipv4 = AddressText::ParseIpv4(text);
    const auto ref = ReferenceIpv4(text);
    if (a.Ok() != ref.has_value()) FuzzFail("address rule differs from the reference:", text);
    if (ipv4.has_value() != a.Ok()) FuzzFail("ParseIpv4 and ParseDotted disagree:", text);
    if (ref) {
        if (a.Bytes != *ref || *ipv4 != *ref) FuzzFail("address bytes differ:", text);
        // Without leading zeros an address has one text only.
        if (Dotted(a.Bytes) != Ascii(text)) FuzzFail("an accepted address is not in its one form:", text);
        const QByteArray block = EthernetBlocks::AddressBlock(a.Bytes);
        if (block.size() != 4 || uint8_t(block[0]) != a.Bytes[0] || uint8_t(block[3]) != a.Bytes[3])
            FuzzFail("address block differs:", text);
        return;
    }
    // A refusal must leave all four bytes zero, even when the leading parts were good, as in
    // "10.0.0.x".
    if (a.Bytes != TAddressBytes{}) FuzzFail("a refused address left bytes:", text);
    if (a.Fault != ReferenceFault(a.BadPart, text)) FuzzFail("the fault does not fit the bad part:", a.BadPart);
    if (!a.BadPart.isEmpty() && !text.contains(a.BadPart)) FuzzFail("the bad part is not in the text:", a.BadPart);
}

bool HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Builds the expected bytes edit by edit up to the first bad one, then holds MacBlock to the same
// result. The number of edits is free here: each gives one byte, and an empty list must give an
// empty block.
void CheckMac(const QStringList& edits)
{
    std::optional<QString> firstBad;
    QByteArray expected;
    for (const QString& e : edits) {
        bool ok = !e.isEmpty() && e.size() <= 2;
        for (QChar c : Ascii(e)) ok = ok && HexDigit(c);
        if (!ok) {
            firstBad = e;
            break;
        }
        // The digits are checked by now, so the conversion cannot fail: "a" gives 10 and "1F"
        // gives 31.
        expected.append(char(Ascii(e).toInt(nullptr, 16)));
    }
    try {
        const QByteArray b = EthernetBlocks::MacBlock(edits);
        if (firstBad) FuzzFail("a MAC edit that is no hex byte was taken:", *firstBad);
        if (b != expected) FuzzFail("MAC bytes differ:", edits.join(u'|'));
    } catch (const EConvertError& e) {
        if (!firstBad) FuzzFail("a MAC of hex bytes was refused:", edits.join(u'|'));
        // The error must carry the first bad edit as it was typed, not its form with ASCII digits.
        if (e.Message() != InvalidIntegerText(*firstBad)) FuzzFail("the MAC error names another edit:", e.Message());
    }

    // The stored form: parts of one or two characters keep their places.
    std::array<QString, 6> parts;
    bool storable = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        // value() gives an empty string past the end of the list, so fewer than six edits are not
        // storable; edits after the sixth are left out of this check.
        parts[i] = edits.value(int(i));
        storable = storable && !parts[i].isEmpty() && parts[i].size() <= 2;
    }
    if (storable) {
        const auto back = ParaSettings::SplitMac(ParaSettings::JoinMac(parts));
        for (size_t i = 0; i < parts.size(); ++i) {
            // A single character comes back with a zero in front, "A" as "0A". Only the length was
            // checked above, so parts that are no hex digits must keep their places too.
            const QString want = parts[i].size() == 1 ? QStringLiteral("0") + parts[i] : parts[i];
            if (back[i] != want) FuzzFail("a stored MAC part moved:", want + QStringLiteral(" -> ") + back[i]);
        }
    }
}

// Holds every number reader to one parse of the text with ASCII digits. They differ in what a bad
// text does: PortBlock throws, the black-mark, retract and time readers fall back to a default,
// and the serial number step throws unless the text is empty.
void CheckNumbers(const QString& text)
{
    int32_t v = 0;
    const bool ok = TryStrToInt(Ascii(text), v);
    try {
        const auto port = EthernetBlocks::PortBlock(text);
        if (!ok) FuzzFail("a port that is no number was taken:", text);
        // A number outside 2 to 65535 gives no block but also no exception; the exception is kept
        // for texts that are no number.
        if (port.has_value() != (v > 1 && v < 65536)) FuzzFail("port range:", text);
        // The high byte goes first: 9100 is 0x238C and gives 0x23, 0x8C.
        if (port && (port->size() != 2 || uint8_t((*port)[0]) != uint8_t(v >> 8) || uint8_t((*port)[1]) != uint8_t(v)))
            FuzzFail("port bytes:", text);
    } catch (const EConvertError&) {
        if (ok) FuzzFail("a port number was refused:", text);
    }
    // The default 400 is 0x0190, so a bad text gives the bytes 0x01, 0x90. Larger numbers keep
    // their low 16 bits: 70000 is 0x11170 and gives 0x11, 0x70.
    const int32_t orDefault = ok ? v : 400;
    const QByteArray distance = BlackMarkBlocks::SearchDistanceBlock(text);
    if (BlackMarkBlocks::ValueOrDefault(text, 400) != orDefault || distance.size() != 2 ||
        uint8_t(distance[0]) != uint8_t(orDefault >> 8) || uint8_t(distance[1]) != uint8_t(orDefault))
        FuzzFail("black-mark value:", text);
    const QByteArray retract = ProductBlocks::RetractTimeBlock(text);
    // One byte holds the time, so only the low eight bits of a number count: 300 gives 44.
    if (retract.size() != 1 || uint8_t(retract[0]) != uint8_t(ok ? v : ProductBlocks::DefaultRetractSeconds))
        FuzzFail("retract time:", text);

    // Digits of any script read as ASCII digits; nothing else changes.
    const QString ascii = EditNumbers::AsciiDigits(text);
    if (ascii.size() != text.size()) FuzzFail("AsciiDigits changed the length:", text);
    // A unit may differ from its source only by becoming the ASCII digit of the same value.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (ascii[i] != text[i] && !(ascii[i] >= u'0' && ascii[i] <= u'9' && text[i].digitValue() == ascii[i].unicode() - u'0'))
            FuzzFail("AsciiDigits changed a non-digit:", text);
    if (ascii != Ascii(text)) FuzzFail("AsciiDigits differs from the plain reading:", text);
    if (ParaBlocks::TimeSeconds(text, 1000) != StrToIntDef(ascii, 1000)) FuzzFail("time seconds:", text);

    // One step of the serial number stays within 0 .. INT64_MAX.
    int64_t v64 = 0;
    const bool ok64 = TryStrToInt64(Ascii(text), v64);
    for (int step : {1, -1}) {
        try {
            const auto stepped = ParaBlocks::SteppedSerialNumber(text, step);
            // Empty text is the one input that is no number and yet must not throw; it gives no
            // result for either step.
            if (text.isEmpty()) {
                if (stepped) FuzzFail("an empty serial number was stepped");
                continue;
            }
            if (!ok64) FuzzFail("a serial number that is no number was stepped:", text);
            int64_t r = 0;
            // The built-in reports overflow without the undefined behaviour of a signed sum.
            // INT64_MAX stepped up and 0 stepped down must both give no value.
            const bool inRange = !__builtin_add_overflow(v64, int64_t(step), &r) && r >= 0;
            if (stepped.has_value() != inRange) FuzzFail("serial number step range:", text);
            if (stepped && *stepped != QString::number(r))
                FuzzFail("stepped serial number:", text + QStringLiteral(" -> ") + *stepped);
        } catch (const EConvertError&) {
            if (ok64 || text.isEmpty()) FuzzFail("a serial number was refused:", text);
        }
    }
}

// Checks two line splitters with different rules: command lines break at LF and CR LF and may hold
// a lone CR, while memo lines may hold neither character.
void CheckLines(const QString& text, const QStringList& pieces)
{
    QString n = text;
    n.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList commands = BluetoothBlocks::CommandLines(text);
    QString expected = n;
    // One line break at the end adds no command: "a\r\nb\n" must give "a" and "b".
    if (expected.endsWith(u'\n')) expected.chop(1);
    // Empty text needs its own test, because an empty list and a list of one empty string both
    // join to an empty string.
    if (text.isEmpty() ? !commands.isEmpty() : commands.join(u'\n') != expected)
        FuzzFail("command lines do not give the memo back:", text);
    for (const QString& l : commands)
        if (l.contains(u'\n')) FuzzFail("a command line holds a line break:", text);

    const QStringList memo = ParaSettings::MemoLines(text);
    for (const QString& l : memo)
        if (l.contains(u'\n') || l.contains(u'\r')) FuzzFail("a memo line holds a line break:", text);
    if (ParaSettings::MemoLines(ParaSettings::MemoText(memo)) != memo) FuzzFail("memo lines do not read back:", text);
    QStringList plain;
    // Line breaks are taken out first, since a piece holding one would rightly read back as two
    // lines. The loop variable is a copy, so pieces stays unchanged. Empty pieces are kept and
    // must come back as empty lines.
    for (QString p : pieces) plain << p.remove(u'\r').remove(u'\n');
    if (ParaSettings::MemoLines(ParaSettings::MemoText(plain)) != plain)
        FuzzFail("written memo lines do not read back:", plain.join(u'|'));
}

void CheckBluetooth(TFuzzInput& in, bool utf16)
{
    BluetoothBlocks::TBluetoothValues v;
    // Gives -1 to 3, so that the valid items 0 to 2 are met along with one value beyond each end.
    v.ModeItem = int(in.Byte() % 5) - 1;
    v.CheckItem = int(in.Byte() % 5) - 1;
    v.Name = FuzzText(in.Piece(), utf16);
    v.DualName = FuzzText(in.Piece(), utf16);
    v.Password = FuzzText(in.Piece(), utf16);
    v.TypeText = FuzzText(in.Rest(), utf16);
    // A block is due when at least one of the two names is filled and both items are in range.
    const bool sends = !(v.Name.isEmpty() && v.DualName.isEmpty()) && v.ModeItem >= 0 && v.ModeItem <= 2 &&
                       v.CheckItem >= 0 && v.CheckItem <= 2;
    int32_t type = 0;
    const bool typeOk = TryStrToInt(Ascii(v.TypeText), type);
    try {
        const auto block = BluetoothBlocks::ParamsBlock(v);
        if (block.has_value() != sends) FuzzFail("Bluetooth block sent or not against the rule");
        if (block) {
            // The module type matters only when a block is due. Otherwise ParamsBlock must return
            // nothing without throwing, even for a bad type, which the handler below checks from
            // the other side.
            if (!typeOk) FuzzFail("a module type that is no number was taken:", v.TypeText);
            if (block->size() != BluetoothBlocks::BlockSize || uint8_t(block->at(0)) != *BluetoothBlocks::ModeCode(v.ModeItem) ||
                uint8_t(block->at(54)) != *BluetoothBlocks::CheckCode(v.CheckItem) || uint8_t(block->at(55)) != uint8_t(type))
                FuzzFail("Bluetooth block layout");
            // Each name stands in for the other when that one is empty, so a lone DualName "X"
            // must fill both fields.
            const QString name = v.Name.isEmpty() ? v.DualName : v.Name;
            const QString dual = v.DualName.isEmpty() ? v.Name : v.DualName;
            const int nb = BluetoothBlocks::NameBytes, pb = BluetoothBlocks::PasswordBytes;
            QString fault;
            // The mode byte is followed by name, password and second name, back to back. Contents
            // are compared for texts of up to 24 UTF-16 units.
            if (name.size() <= 24) fault += FuzzFieldFault(block->mid(1, nb), name, nb);
            if (v.Password.size() <= 24) fault += FuzzFieldFault(block->mid(1 + nb, pb), v.Password, pb);
            if (dual.size() <= 24) fault += FuzzFieldFault(block->mid(1 + nb + pb, nb), dual, nb);
            if (!fault.isEmpty()) FuzzFail("Bluetooth text field:", fault);
        }
    } catch (const EConvertError&) {
        if (!sends || typeOk) FuzzFail("Bluetooth block refused:", v.TypeText);
    }
}

// Works out the expected outcome in the order StationBlock must keep: text lengths, port,
// addresses, then the bytes. Each refusal ends the check, because the later results are not due
// then.
void CheckStation(TFuzzInput& in, bool utf16)
{
    WifiBlocks::TStationValues v;
    v.StaticIp = in.Byte() & 1;
    v.Ssid = FuzzText(in.Piece(), utf16);
    v.Password = FuzzText(in.Piece(), utf16);
    v.PortText = FuzzText(in.Piece(), utf16);
    v.Ip = FuzzText(in.Piece(), utf16);
    v.Mask = FuzzText(in.Piece(), utf16);
    v.Gateway = FuzzText(in.Rest(), utf16);
    int32_t port = 0;
    const bool portOk = TryStrToInt(Ascii(v.PortText), port);
    // Texts too long for their field are refused before the port is read.
    const qsizetype ln0 = StringToAnsi(v.Ssid).size(), lp0 = StringToAnsi(v.Password).size();
    const WifiBlocks::TTextField tooLong = ln0 > WifiBlocks::MaxTextBytes   ? WifiBlocks::TTextField::Name
                                           : lp0 > WifiBlocks::MaxTextBytes ? WifiBlocks::TTextField::Password
                                                                            : WifiBlocks::TTextField::None;
    try {
        const WifiBlocks::TStationBlock s = WifiBlocks::StationBlock(v);
        if (s.TooLong != tooLong) FuzzFail("Wi-Fi text length check");
        if (tooLong != WifiBlocks::TTextField::None) {
            // TextBytes must report the length of the text that was refused, and the name comes
            // first when both are too long.
            if (s.Ok() || s.TextBytes != (tooLong == WifiBlocks::TTextField::Name ? ln0 : lp0))
                FuzzFail("a Wi-Fi text longer than its field was taken");
            return;
        }
        if (!portOk) FuzzFail("a Wi-Fi port that is no number was taken:", v.PortText);
        // Port 1 is valid here, unlike in EthernetBlocks::PortBlock, which starts at 2.
        if (s.BadPort != (port < 1 || port > 65535)) FuzzFail("Wi-Fi port range:", v.PortText);
        if (s.BadPort) {
            if (s.Ok()) FuzzFail("a Wi-Fi port out of range was sent:", v.PortText);
            return;
        }
        const QString* texts[3] = {&v.Ip, &v.Mask, &v.Gateway};
        int bad = -1;
        // Addresses are judged only with a static IP, and the search stops at the first bad one.
        // BadAddress counts from 1: address 1, mask 2, gateway 3.
        if (v.StaticIp)
            for (int i = 0; i < 3 && bad < 0; ++i)
                if (!ReferenceIpv4(*texts[i])) bad = i;
        if (bad >= 0) {
            if (int(s.BadAddress) != bad + 1 || !s.Block.isEmpty()) FuzzFail("Wi-Fi bad address not named");
            return;
        }
        if (s.BadAddress != WifiBlocks::TStationField::None) FuzzFail("Wi-Fi address refused");
        const QByteArray& b = s.Block;
        if (b.isEmpty()) FuzzFail("empty Wi-Fi block");
        const int ln = uint8_t(b[0]);
        // The size test comes before the password's length byte is read at ln + 1.
        if (ln != ln0 || b.size() < ln + 2) FuzzFail("Wi-Fi name length");
        const int lp = uint8_t(b[ln + 1]);
        // The 17 is two length bytes, twelve address bytes, two port bytes and the mode byte. A
        // name of 4 and a password of 8 bytes make a block of 29, with the addresses starting at
        // 14.
        if (lp != lp0 || b.size() != ln + lp + 17) FuzzFail("Wi-Fi block size");
        const qsizetype tail = ln + lp + 2;
        for (int i = 0; i < 3; ++i) {
            // Without a static IP the address bytes are still present, as twelve zeros, whatever
            // the address texts hold.
            const TAddressBytes want = v.StaticIp ? *ReferenceIpv4(*texts[i]) : TAddressBytes{};
            for (int k = 0; k < 4; ++k)
                if (uint8_t(b[tail + 4 * i + k]) != want[size_t(k)]) FuzzFail("Wi-Fi address bytes");
        }
        // The low byte of the port goes first, the reverse of PortBlock: 9100 gives 0x8C, 0x23.
        if (uint8_t(b[tail + 12]) != uint8_t(port) || uint8_t(b[tail + 13]) != uint8_t(port >> 8) ||
            uint8_t(b[tail + 14]) != (v.StaticIp ? 1 : 0))
            FuzzFail("Wi-Fi port or mode");
    } catch (const EConvertError&) {
        // Only a bad port may throw, and only when both texts fit, since a text that is too long
        // must be reported before the port is read.
        if (portOk || tooLong != WifiBlocks::TTextField::None) FuzzFail("a Wi-Fi port number was refused:", v.PortText);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    // The first byte steers the run: bits 0 to 2 pick the check, bit 3 is passed on as utf16, and
    // bits 4 and 5 pick the code page. 0x1B selects CheckNumbers, utf16 and GBK.
    const uint8_t flags = in.Byte();
    static const QByteArray codePages[] = {"CP1252", "GBK", "CP950", "CP932"};
    // Has to come before any text is built or converted, because the expected ANSI lengths depend
    // on it.
    SetAnsiCodePage(codePages[(flags >> 4) & 3]);
    const bool utf16 = flags & 8;
    switch (flags & 7) {
    case 0:
    case 1:
        CheckAddress(FuzzText(in.Rest(), utf16));
        break;
    case 2: {
        QStringList edits;
        while (!in.Empty()) edits << FuzzText(in.Piece(), utf16);
        CheckMac(edits);
        break;
    }
    case 3:
        CheckNumbers(FuzzText(in.Rest(), utf16));
        break;
    case 4: {
        const QByteArray rest = in.Rest();
        QStringList pieces;
        // The same bytes serve twice, whole as the memo text and cut at 0xFF as separate lines.
        // Without a 0xFF there is one piece, so the list is never empty.
        for (const QByteArray& p : rest.split(char(0xFF))) pieces << FuzzText(p, utf16);
        CheckLines(FuzzText(rest, utf16), pieces);
        break;
    }
    case 5:
        CheckBluetooth(in, utf16);
        break;
    // Takes both remaining values, 6 and 7.
    default:
        CheckStation(in, utf16);
        break;
    }
    return 0;
}
