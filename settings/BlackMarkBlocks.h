#pragma once
// The byte values of the black-mark page and its fixed test ticket. The
// engine wraps the two value bytes into its black-mark and GS ( F commands;
// the ticket is sent as it stands.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace BlackMarkBlocks {

constexpr int32_t DefaultSearchDistance = 400;  // mm
constexpr int32_t DefaultMarkWidth = 40;        // mm
constexpr int32_t DefaultFeedToCut = 40;        // mm

// A value edit's number (digits of any script), or the fallback when its
// text is no number (an empty edit included).
int32_t ValueOrDefault(const QString& text, int32_t fallback);

// Task 33: search distance, high byte first (2 bytes).
QByteArray SearchDistanceBlock(const QString& text);
// Task 34: mark width, high byte first (2 bytes).
QByteArray MarkWidthBlock(const QString& text);
// Task 35: feed from the mark to the cut, low byte first as GS ( F orders
// nL and nH (2 bytes).
QByteArray FeedToCutBlock(const QString& text);

// Task 45: the test ticket, 235 bytes. Kept as its hexadecimal text so its
// GBK and Big5 lines are the same bytes under every locale.
constexpr int TestTicketSize = 235;
QByteArray TestTicket();
// The ticket as it is kept: 470 hexadecimal digits.
const char* TestTicketHex();

}  // namespace BlackMarkBlocks
