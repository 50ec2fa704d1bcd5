#pragma once
// The bytes of the Ethernet page. The address, MAC and port commands go as
// raw commands (the engine puts the two command bytes in front); the switch
// goes as the one data byte of its packet.
#include "AddressText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace EthernetBlocks {

// The four parts of an address, first part first.
QByteArray AddressBlock(const AddressText::TAddressBytes& address);

// MAC bytes 3 to 6 from the four edits, each one or two hexadecimal digits
// (either case). Anything else raises EConvertError with the edit's text.
QByteArray MacBlock(const QStringList& edits);

// The port, high byte first; nullopt (nothing to do) for 1 or less and for
// 65536 or more. A text that is no number raises EConvertError.
std::optional<QByteArray> PortBlock(const QString& text);

// 01 to switch the interface on, 00 to switch it off.
QByteArray SwitchBlock(bool on);

}  // namespace EthernetBlocks
