#pragma once
// The sub-commands of packet 0x92 that the other and product pages write
// into the engine's data stream: command language, paper-jam detection,
// print speed, density, clock set and clock read.
//
// An "entry" is the position of the chosen entry in its list, or -1 when
// no entry is chosen.
#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>

namespace OtherBlocks {

constexpr int NoEntry = -1;

constexpr uint8_t scSetDensity = 0x80;
constexpr uint8_t scSetProtocol = 0x82;
constexpr uint8_t scSetPrintSpeed = 0x83;
constexpr uint8_t scSetPaperJamDetect = 0x84;
constexpr uint8_t scSetClock = 0x92;
constexpr uint8_t scGetClock = 0x93;

// 82 p: 0 ESC, 1 CPCL, 2 TSPL; FF with no entry.
QByteArray ProtocolCommand(int entry);
// 84 j: 0 off, 1 on; FF with no entry.
QByteArray PaperJamCommand(int entry);
// 83 s: s = entry + 1 (1 to 8); 00 with no entry.
QByteArray PrintSpeedCommand(int entry);
// 80 level: level 1 to 8 for entry 0 to 7; nullopt (nothing to send) for no
// entry or an entry outside the list, since the printer needs a level.
std::optional<QByteArray> DensityCommand(int entry);

// Two decimal digits in one byte, the tens in the high nibble (0..99).
uint8_t Bcd(int value);
// The weekday of the clock: Monday 1 to Sunday 7.
int ClockWeekday(const QDate& date);
// 92 yy mo dd wd hh mi ss in BCD for the given local moment.
QByteArray ClockSetCommand(const QDateTime& moment);
// The moment the clock set uses; tests replace it (an empty function
// restores the PC's local clock).
using TClockSource = std::function<QDateTime()>;
void SetClockSource(TClockSource source);
QDateTime ClockNow();
// 93.
QByteArray ClockGetCommand();

}  // namespace OtherBlocks
