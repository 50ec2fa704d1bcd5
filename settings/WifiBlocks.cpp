/*
 * Puts both Wi-Fi blocks together field by field in a byte writer, with one helper for the
 * length-prefixed texts. A static address that does not parse ends the station block before a byte
 * is written.
 */
#include "WifiBlocks.h"

#include "ByteWriter.h"
#include "IntConv.h"

namespace WifiBlocks {

namespace {

void LengthAndText(TByteWriter& w, const QString& text)
{
    // The length is counted after the cut, so it matches the bytes that follow and stays within
    // 32.
    const QByteArray bytes = AnsiPrefix(text, MaxTextBytes);
    w.U8(uint8_t(bytes.size())).Bytes(bytes);
}

}  // namespace

QByteArray ApBlock(const QString& name, const QString& password)
{
    TByteWriter w;
    LengthAndText(w, name);
    LengthAndText(w, password);
    return w.Data();
}

TStationBlock StationBlock(const TStationValues& v)
{
    const uint16_t port = uint16_t(StrToInt(v.PortText));
    AddressText::TAddressBytes addresses[3] = {};
    if (v.StaticIp) {
        const QString* texts[3] = {&v.Ip, &v.Mask, &v.Gateway};
        const TStationField fields[3] = {TStationField::Ip, TStationField::Mask, TStationField::Gateway};
        for (int i = 0; i < 3; ++i) {
            const auto a = AddressText::ParseIpv4(*texts[i]);
            if (!a) return {QByteArray(), fields[i]};
            addresses[i] = *a;
        }
    }
    TByteWriter w;
    LengthAndText(w, v.Ssid);
    LengthAndText(w, v.Password);
    for (const auto& a : addresses)
        for (uint8_t b : a) w.U8(b);
    // Port 9100 (0x238C) goes out as 8C 23.
    w.U16LE(port).U8(v.StaticIp ? 1 : 0);
    return {w.Data(), TStationField::None};
}

}  // namespace WifiBlocks
