#include "BlackMarkBlocks.h"

#include "ByteWriter.h"
#include "EditNumbers.h"

namespace BlackMarkBlocks {

namespace {

// ESC @, ESC a 1, ESC ! 0, the English line; ESC 9 0 and the GBK line;
// ESC 9 3 and the Big5 line; a QR code (module size 4, level L, 111 data
// bytes: the English line and the two Chinese lines in UTF-8, LF between,
// then print); FF to the next mark; ESC i to cut.
const char KTestTicketHex[] =
    "1B401B61011B210057656C636F6D6520746F207072696E74657220426C61636B"
    "4D61726B2066756E6374696F6E0D0A1B3900BBB6D3ADCAB9D3C3BADAB1EAB9A6"
    "C4DC0D0A1B3903C577AAEFA8CFA5CEB6C2BCD0A55CAFE00D0A1D286B03003143"
    "041D286B03003145301D286B720031503057656C636F6D6520746F207072696E"
    "74657220426C61636B4D61726B2066756E6374696F6E0AE6ACA2E8BF8EE4BDBF"
    "E794A8E68993E58DB0E69CBAE79A84E9BB91E6A087E58A9FE883BD0AE6ADA1E8"
    "BF8EE4BDBFE794A8E58DB0E8A1A8E6A99FE79A84E9BB91E6A899E58A9FE883BD"
    "1D286B03003151300C1B69";

static_assert(sizeof(KTestTicketHex) - 1 == 2 * TestTicketSize, "the ticket is 235 bytes");

}  // namespace

int32_t ValueOrDefault(const QString& text, int32_t fallback) { return EditNumbers::ToIntDef(text, fallback); }

QByteArray SearchDistanceBlock(const QString& text)
{
    return TByteWriter().U16BE(uint16_t(ValueOrDefault(text, DefaultSearchDistance))).Data();
}

QByteArray MarkWidthBlock(const QString& text)
{
    return TByteWriter().U16BE(uint16_t(ValueOrDefault(text, DefaultMarkWidth))).Data();
}

QByteArray FeedToCutBlock(const QString& text)
{
    return TByteWriter().U16LE(uint16_t(ValueOrDefault(text, DefaultFeedToCut))).Data();
}

QByteArray TestTicket() { return QByteArray::fromHex(QByteArray(KTestTicketHex)); }

const char* TestTicketHex() { return KTestTicketHex; }

}  // namespace BlackMarkBlocks
