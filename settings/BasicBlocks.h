#pragma once
#include "EditNumbers.h"
#include "IntConv.h"
// The byte layouts of the basic page's settings and the code tables behind
// its lists. Everything here is a pure function of the values the page
// shows: the window gathers the values, these functions build the bytes.
//
// An "entry" is the position of the chosen entry in its list, or -1 when
// no entry is chosen (a typed text that is no list entry).
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace ParaBlocks {

constexpr int NoEntry = -1;

// Printer's baud-rate code for entry 0..10 of the baud list
// ("1200" .. "921600"); nullopt for no entry.
std::optional<uint8_t> BaudRateCode(int entry);

// Printer's code-page code for entry 0..53 of the code-page list; nullopt
// for no entry.
std::optional<uint8_t> CodePageCode(int entry);

// A list's entry as a block byte: its position, 0xFF when none is chosen.
uint8_t EntryIndexByte(int entry);

// The switch byte: density (bits 7 and 0; 0xFF altogether when no density
// entry is chosen), font (bits 6 and 3), cutter (0x20), buzzer (0x04).
uint8_t SwitchByte(int darkEntry, int fontEntry, bool cutter, bool buzzer);

// A time box's text as seconds, its digits read whatever script the
// desktop's locale shows them in; a text that is not a number (an empty
// box, a lone sign) gives the fallback.
constexpr int32_t DefaultSleepSeconds = 1000;
constexpr int32_t DefaultPowerOffSeconds = 3000;
int32_t TimeSeconds(const QString& text, int32_t fallback);

// What the basic page shows, as the blocks need it.
struct TBasicValues {
    int CodePageEntry = NoEntry;   // cbb_Codepage
    int BaudEntry = NoEntry;       // cbb_BauRate
    int DarkEntry = NoEntry;       // cbb_Dark
    int FontEntry = NoEntry;       // cbb_FontValue
    bool CutPaper = false;         // chk_CutPaper
    bool Buzzer = false;           // chk_buzzer
    int ForcePaperEntry = NoEntry; // cbb_Forcepaper
    int CutTypeEntry = NoEntry;    // cbb_CutPaperType
    QString SleepText;             // edt_sleepTime
    QString PowerOffText;          // edt_poweroffTime
};

uint8_t SwitchByte(const TBasicValues& v);

// Task 20: switch byte, line-feed entry, cut-mode entry (3 bytes).
QByteArray SwitchesBlock(const TBasicValues& v);
// Task 18: sleep and power-off seconds, 32-bit little-endian each (8 bytes).
QByteArray SleepPowerOffBlock(const TBasicValues& v);
// Task 19: code page (255 when none), baud rate (0 when none), switch byte,
// line-feed entry, sleep and power-off seconds (12 bytes).
QByteArray AllParamsBlock(const TBasicValues& v);

// Flow-control task for entry 0 (software, 42) and 1 (hardware, 43);
// 0 (no task) otherwise.
int FlowControlTask(int entry);

// The serial number after one step (+1 or -1): nullopt when nothing
// changes (step 0, an empty text, or a result outside 0 .. INT64_MAX, so a
// minus step from 0 or a plus step from the largest value keeps the text).
// Digits of any script count; a text that is not a number raises
// EConvertError. The result is plain
// decimal digits without leading zeros.
std::optional<QString> SteppedSerialNumber(const QString& text, int step);

// Digits of any script as ASCII digits (EditNumbers::AsciiDigits).
inline QString AsciiDigits(const QString& text)
{
    return EditNumbers::AsciiDigits(text);
}

}  // namespace ParaBlocks
