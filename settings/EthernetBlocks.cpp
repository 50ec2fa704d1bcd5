/*
 * Encodes the Ethernet page's values as command bytes, each builder filling its own TByteWriter.
 */
#include "EthernetBlocks.h"

#include "ByteWriter.h"
#include "EditNumbers.h"
#include "Exceptions.h"
#include "IntConv.h"

namespace EthernetBlocks {

QByteArray AddressBlock(const AddressText::TAddressBytes& address)
{
    TByteWriter w;
    for (uint8_t b : address) w.U8(b);
    return w.Data();
}

QByteArray MacBlock(const QStringList& edits)
{
    TByteWriter w;
    for (const QString& text : edits) {
        // At most two digits keep the value within one byte: "1F" gives 1 * 16 + 15 = 31.
        if (text.isEmpty() || text.size() > 2) throw EConvertError(InvalidIntegerText(text));
        uint8_t value = 0;
        for (const QChar c : EditNumbers::AsciiDigits(text)) {
            const int digit = QStringView(&c, 1).toInt(nullptr, 16);
            // toInt returns 0 for a character that is no digit, just as for "0", so this test
            // decides.
            const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            if (!hex) throw EConvertError(InvalidIntegerText(text));
            value = uint8_t(value * 16 + digit);
        }
        w.U8(value);
    }
    return w.Data();
}

std::optional<QByteArray> PortBlock(const QString& text)
{
    const int32_t port = EditNumbers::ToInt(text);
    if (port <= 1 || port >= 65536) return std::nullopt;
    // Only 2 to 65535 get here, so the cast loses nothing: 9100 (0x238C) gives 23 8C.
    return TByteWriter().U16BE(uint16_t(port)).Data();
}

QByteArray SwitchBlock(bool on)
{
    return TByteWriter().U8(on ? 1 : 0).Data();
}

}  // namespace EthernetBlocks
