#pragma once
// The infrared page's 3-byte block (task 14): rate entry (0 9600 .. 4
// 115200), on (1) or off (0), protocol entry (0 raw, 1 IrDA).
#include <QByteArray>

#include <optional>

namespace InfraredBlocks {

// nullopt (nothing to send) when the rate or the protocol list has no
// chosen entry.
std::optional<QByteArray> InfraredBlock(int rateEntry, bool on, int protocolEntry);

}  // namespace InfraredBlocks
