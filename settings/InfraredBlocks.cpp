/*
 * Range-checks both list positions before narrowing them to bytes, so -1 gives nullopt instead of
 * going out as 0xFF.
 */
#include "InfraredBlocks.h"

#include "ByteWriter.h"

namespace InfraredBlocks {

std::optional<QByteArray> InfraredBlock(int rateEntry, bool on, int protocolEntry)
{
    if (rateEntry < 0 || rateEntry > 4 || protocolEntry < 0 || protocolEntry > 1) return std::nullopt;
    return TByteWriter().U8(uint8_t(rateEntry)).U8(on ? 1 : 0).U8(uint8_t(protocolEntry)).Data();
}

}  // namespace InfraredBlocks
