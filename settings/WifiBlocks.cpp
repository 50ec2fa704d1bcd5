/*
 * Turns the values of the Wi-Fi edits into bytes to send. Both builders first convert and measure
 * the texts through one shared helper and write only after their checks have passed, so a refused
 * input comes back with an empty block and its reason.
 */
#include "WifiBlocks.h"

#include "AnsiCodec.h"
#include "ByteWriter.h"
#include "EditNumbers.h"

namespace WifiBlocks {

namespace {

// The name's and the password's bytes, or the first that is too long.
struct TTexts {
    QByteArray Name, Password;
    TTextField TooLong = TTextField::None;
    int TextBytes = 0;
};

TTexts Texts(const QString& name, const QString& password)
{
    TTexts t{StringToAnsi(name), StringToAnsi(password)};
    // Measured after the conversion, so bytes count: 16 two-byte characters make 32 and pass, 17
    // make 34 and fail. With both texts too long, only the name is reported.
    if (t.Name.size() > MaxTextBytes) {
        t.TooLong = TTextField::Name;
        t.TextBytes = int(t.Name.size());
    } else if (t.Password.size() > MaxTextBytes) {
        t.TooLong = TTextField::Password;
        t.TextBytes = int(t.Password.size());
    }
    return t;
}

void LengthAndText(TByteWriter& w, const QByteArray& bytes)
{
    // The length fits one byte because callers drop texts over MaxTextBytes first.
    w.U8(uint8_t(bytes.size())).Bytes(bytes);
}

}  // namespace

TApBlock ApBlock(const QString& name, const QString& password)
{
    const TTexts t = Texts(name, password);
    if (t.TooLong != TTextField::None) return {QByteArray(), t.TooLong, t.TextBytes};
    TByteWriter w;
    LengthAndText(w, t.Name);
    LengthAndText(w, t.Password);
    return {w.Data()};
}

TStationBlock StationBlock(const TStationValues& v)
{
    TStationBlock out;
    const TTexts t = Texts(v.Ssid, v.Password);
    if (t.TooLong != TTextField::None) {
        out.TooLong = t.TooLong;
        out.TextBytes = t.TextBytes;
        return out;
    }
    const int32_t port = EditNumbers::ToInt(v.PortText);
    if (port < MinPort || port > MaxPort) {
        out.BadPort = true;
        return out;
    }
    // Starts as zeros, which is what a dynamic block sends; its address texts are never parsed.
    AddressText::TAddressBytes addresses[3] = {};
    if (v.StaticIp) {
        const QString* texts[3] = {&v.Ip, &v.Mask, &v.Gateway};
        const TStationField fields[3] = {TStationField::Ip, TStationField::Mask, TStationField::Gateway};
        for (int i = 0; i < 3; ++i) {
            const auto a = AddressText::ParseIpv4(*texts[i]);
            if (!a) {
                out.BadAddress = fields[i];
                return out;
            }
            addresses[i] = *a;
        }
    }
    TByteWriter w;
    LengthAndText(w, t.Name);
    LengthAndText(w, t.Password);
    for (const auto& a : addresses)
        for (uint8_t b : a) w.U8(b);
    // The range check above makes the cast lossless: 9100 (0x238C) goes out as 8C 23.
    w.U16LE(uint16_t(port)).U8(v.StaticIp ? 1 : 0);
    out.Block = w.Data();
    return out;
}

}  // namespace WifiBlocks
