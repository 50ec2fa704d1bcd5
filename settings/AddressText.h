#pragma once
// Dotted IPv4 address texts as the technician types them. One strict rule
// for every address edit of the settings window: exactly four parts, each
// a decimal number from 0 to 255 written without leading zeros. Short forms
// ("192.168.1"), octal ("010") and hexadecimal parts are no addresses, nor
// is 255.255.255.255: the sockets library's parser gives that address the
// value it uses for "no address". Digits of any script (full-width digits
// from an input method) count as their ASCII digits.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace AddressText {

using TAddressBytes = std::array<uint8_t, 4>;

enum class TPartFault {
    None,
    NotANumber,  // an empty part or one with a character other than 0 to 9
    OutOfRange,  // digits, but above 255 or with a leading zero
    AllOnes,     // four good parts giving 255.255.255.255
};

struct TDottedAddress {
    TAddressBytes Bytes{};
    TPartFault Fault = TPartFault::None;
    QString BadPart;  // the text of the first bad part
    bool Ok() const { return Fault == TPartFault::None; }
};

// The parts are read from the first to the fourth: each of the first three
// ends at the next "."; the fourth is the whole rest, so a fifth part makes
// the fourth no number, and a missing "." leaves an empty part. Reading
// stops at the first bad part. BadPart is the part as typed; for AllOnes
// it is the whole text.
TDottedAddress ParseDotted(const QString& text);

// The four bytes of a valid address, first part first.
std::optional<TAddressBytes> ParseIpv4(const QString& text);

}  // namespace AddressText
