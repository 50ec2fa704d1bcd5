/*
 * Turns list positions and typed texts into the bytes of the printer's setting blocks and into
 * task numbers. The lookups and the switch byte are the building pieces; the block functions
 * append them in a fixed order, and the longest block ends with the whole sleep and power-off
 * block. No state is kept between calls, so they may come in any order.
 */
#include "BasicBlocks.h"

#include "EditNumbers.h"

#include <limits>

namespace ParaBlocks {

namespace {

void AppendLE32(QByteArray& out, int32_t value)
{
    // The unsigned copy makes the shifts well defined for negative values: 1000 (0x3E8) goes out
    // as E8 03 00 00, and -1 as four FF bytes.
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::optional<uint8_t> BaudRateCode(int entry)
{
    // 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600
    static constexpr uint8_t codes[] = {5, 6, 7, 0, 1, 2, 3, 4, 8, 9, 10};
    // sizeof equals the number of entries only because each code is one byte wide; a wider element
    // type would let the index run past the table.
    if (entry < 0 || entry >= static_cast<int>(sizeof codes)) return std::nullopt;
    return codes[entry];
}

std::optional<uint8_t> CodePageCode(int entry)
{
    // The four multi-byte pages come first in the list, then the 48
    // single-byte pages in the printer's own order, then EUC-KR and UTF-8.
    switch (entry) {
    case 0: return 252;  // CP932 SHIFT_JIS
    case 1: return 253;  // UNICODE UCS-2
    case 2: return 254;  // CP950:BIG5
    case 3: return 255;  // CP936:GBK
    case 52: return 250; // EUC-KR
    case 53: return 251; // UTF-8
    default:
        // Entry 4 gives code 0 and entry 51 gives code 47.
        if (entry >= 4 && entry <= 51) return static_cast<uint8_t>(entry - 4);
        return std::nullopt;
    }
}

uint8_t EntryIndexByte(int entry)
{
    // Position 255 and above also become 0xFF, since a larger position would wrap in the cast.
    return (entry < 0 || entry > 0xFE) ? 0xFF : static_cast<uint8_t>(entry);
}

uint8_t SwitchByte(int darkEntry, int fontEntry, bool cutter, bool buzzer)
{
    uint8_t b;
    switch (darkEntry) {
    case 0: b = 0x00; break;
    case 1: b = 0x80; break;
    case 2: b = 0x01; break;
    case 3: b = 0x81; break;
    // The code below only sets bits, so 0xFF stays 0xFF whatever the font, cutter and buzzer are.
    default: b = 0xFF; break;
    }
    switch (fontEntry) {
    case 1: b |= 0x40; break;
    case 2: b |= 0x08; break;
    case 3: b |= 0x48; break;
    default: break;
    }
    // For example, density 3, font 2 and the cutter give 0x81 | 0x08 | 0x20 = 0xA9.
    if (cutter) b |= 0x20;
    if (buzzer) b |= 0x04;
    return b;
}

uint8_t SwitchByte(const TBasicValues& v)
{
    return SwitchByte(v.DarkEntry, v.FontEntry, v.CutPaper, v.Buzzer);
}

int32_t TimeSeconds(const QString& text, int32_t fallback)
{
    return EditNumbers::ToIntDef(text, fallback);
}

QByteArray SwitchesBlock(const TBasicValues& v)
{
    QByteArray b;
    b.append(static_cast<char>(SwitchByte(v)));
    b.append(static_cast<char>(EntryIndexByte(v.ForcePaperEntry)));
    b.append(static_cast<char>(EntryIndexByte(v.CutTypeEntry)));
    return b;
}

QByteArray SleepPowerOffBlock(const TBasicValues& v)
{
    QByteArray b;
    AppendLE32(b, TimeSeconds(v.SleepText, DefaultSleepSeconds));
    AppendLE32(b, TimeSeconds(v.PowerOffText, DefaultPowerOffSeconds));
    return b;
}

QByteArray AllParamsBlock(const TBasicValues& v)
{
    QByteArray b;
    b.append(static_cast<char>(CodePageCode(v.CodePageEntry).value_or(255)));
    // Both fallbacks are also real codes: 255 is CP936:GBK and 0 is 9600 baud.
    b.append(static_cast<char>(BaudRateCode(v.BaudEntry).value_or(0)));
    b.append(static_cast<char>(SwitchByte(v)));
    b.append(static_cast<char>(EntryIndexByte(v.ForcePaperEntry)));
    b.append(SleepPowerOffBlock(v));
    return b;
}

int FlowControlTask(int entry)
{
    switch (entry) {
    case 0: return 42;  // software flow control
    case 1: return 43;  // hardware flow control
    default: return 0;
    }
}

std::optional<QString> SteppedSerialNumber(const QString& text, int step)
{
    if (step == 0 || text.isEmpty()) return std::nullopt;
    const int64_t v = EditNumbers::ToInt64(text);
    int64_t r = 0;
    // The builtin reports overflow instead of leaving it undefined, and the sign test then refuses
    // 0 - 1.
    if (__builtin_add_overflow(v, int64_t(step), &r) || r < 0) return std::nullopt;
    return QString::number(static_cast<qulonglong>(r));
}

}  // namespace ParaBlocks
