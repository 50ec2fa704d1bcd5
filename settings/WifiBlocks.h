#pragma once
// The bytes of the Wi-Fi page: the access-point block (task 21) and the
// station block (task 12). Names and passwords go as a length byte and
// their bytes in the ANSI code page, without terminators.
#include "AddressText.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace WifiBlocks {

// The most bytes of a name or password. The edits stop typing at 32
// characters, but a character may take more than one byte in the code page
// (a Chinese character two in GBK): a longer text is refused, since a cut
// name or password is not the one the network has.
constexpr int MaxTextBytes = 32;

// The text of a block that is longer than MaxTextBytes, if any.
enum class TTextField { None, Name, Password };

struct TApBlock {
    QByteArray Block;  // empty when a text is too long
    TTextField TooLong = TTextField::None;
    int TextBytes = 0;  // the byte length of the text that is too long
};

// LN, name, LP, password (LN + LP + 2 bytes).
TApBlock ApBlock(const QString& name, const QString& password);

struct TStationValues {
    QString Ssid;      // edt_SSID
    QString Password;  // edt_StaModePsw
    QString PortText;  // edt_Port
    bool StaticIp = true;  // rb_StaticIP checked
    QString Ip, Mask, Gateway;  // edt_IPaddress, edt_Mask, edt_Gateway
};

enum class TStationField { None, Ip, Mask, Gateway };

constexpr int32_t MinPort = 1;
constexpr int32_t MaxPort = 65535;

// A station block, or what keeps it from being sent (then Block is empty).
struct TStationBlock {
    QByteArray Block;
    TTextField TooLong = TTextField::None;
    int TextBytes = 0;
    // The port is a number outside MinPort .. MaxPort.
    bool BadPort = false;
    // With static addresses: the first address that is no address.
    TStationField BadAddress = TStationField::None;
    bool Ok() const { return !Block.isEmpty(); }
};

// LN, name, LP, password, IP, mask, gateway (4 bytes each, zero for dynamic
// addresses), port (16 bits, low byte first), mode (0 dynamic, 1 static):
// LN + LP + 17 bytes. The checks in order: the name and the password, the
// port (converted in both modes; a port that is no number raises
// EConvertError), then the static addresses.
TStationBlock StationBlock(const TStationValues& v);

}  // namespace WifiBlocks
