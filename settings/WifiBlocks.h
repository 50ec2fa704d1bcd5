#pragma once
// The bytes of the Wi-Fi page: the access-point block (task 21) and the
// station block (task 12). Names and passwords go as a length byte and
// their bytes in the ANSI code page, without terminators.
#include "AddressText.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace WifiBlocks {

// The most bytes of a name or password: what the edits let the technician
// type. A longer text (from the settings file) is cut before the character
// that would not fit whole.
constexpr int MaxTextBytes = 32;

// LN, name, LP, password (LN + LP + 2 bytes).
QByteArray ApBlock(const QString& name, const QString& password);

struct TStationValues {
    QString Ssid;      // edt_SSID
    QString Password;  // edt_StaModePsw
    QString PortText;  // edt_Port
    bool StaticIp = true;  // rb_StaticIP checked
    QString Ip, Mask, Gateway;  // edt_IPaddress, edt_Mask, edt_Gateway
};

enum class TStationField { None, Ip, Mask, Gateway };

struct TStationBlock {
    QByteArray Block;
    // With static addresses: the first address that is no address (then
    // Block is empty and nothing is to be sent).
    TStationField BadAddress = TStationField::None;
};

// LN, name, LP, password, IP, mask, gateway (4 bytes each, zero for dynamic
// addresses), port (16 bits, low byte first), mode (0 dynamic, 1 static):
// LN + LP + 17 bytes. The port is converted first, in both modes; a port
// that is no number raises EConvertError, and its low 16 bits are sent.
TStationBlock StationBlock(const TStationValues& v);

}  // namespace WifiBlocks
