// The basic page's code tables and byte blocks, and the serial-number step.
#include "Exceptions.h"
#include "BasicBlocks.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <limits>

using namespace ParaBlocks;

namespace {

// Pairs of hex digits become bytes in reading order, so "E40000" gives the three bytes E4 00 00
// and an expected block reads exactly as it is sent.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Density "正常", font "12x24", cutter and buzzer on, line feed "0X0A".
TBasicValues Typical()
{
    // The entry fields hold zero-based list positions, not printer codes. Position 4 of the code
    // pages and position 3 of the baud rates both translate to code 0, which is why the combined
    // block of these values starts with 00 00.
    TBasicValues v;
    v.CodePageEntry = 4;  // CP437:USA/Standard Europe
    v.BaudEntry = 3;      // 9600
    // Together these four settings give the switch byte E4: density 1 adds 0x80, font 1 adds 0x40,
    // the cutter 0x20 and the buzzer 0x04.
    v.DarkEntry = 1;
    v.FontEntry = 1;
    v.CutPaper = true;
    v.Buzzer = true;
    v.ForcePaperEntry = 0;
    v.CutTypeEntry = 0;
    // The times stay text, as typed in their boxes. 600 is 0x0258 and becomes 58 02 00 00; 7200 is
    // 0x1C20 and becomes 20 1C 00 00.
    v.SleepText = QStringLiteral("600");
    v.PowerOffText = QStringLiteral("7200");
    return v;
}

}  // namespace

TEST(ParaBlocks, BaudRateCodesFollowThePrinterTable)
{
    // 1200 .. 921600 in list order.
    const int expected[] = {5, 6, 7, 0, 1, 2, 3, 4, 8, 9, 10};
    for (int entry = 0; entry < 11; ++entry) {
        // The value is asserted first because the next line dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(BaudRateCode(entry).has_value()) << entry;
        EXPECT_EQ(*BaudRateCode(entry), expected[entry]) << entry;
    }
    // These two calls sit just outside both ends of the list, whose valid entries run from 0 to
    // 10.
    EXPECT_FALSE(BaudRateCode(NoEntry).has_value());
    EXPECT_FALSE(BaudRateCode(11).has_value());
}

TEST(ParaBlocks, CodePageCodes)
{
    EXPECT_EQ(CodePageCode(0), 252);  // CP932 SHIFT_JIS
    EXPECT_EQ(CodePageCode(1), 253);  // UNICODE UCS-2
    EXPECT_EQ(CodePageCode(2), 254);  // CP950:BIG5
    EXPECT_EQ(CodePageCode(3), 255);  // CP936:GBK
    // From entry 4 on the code is the position less the four special entries before it: entry 4
    // gives 0 and entry 51 gives 47.
    for (int entry = 4; entry <= 51; ++entry) EXPECT_EQ(CodePageCode(entry), entry - 4) << entry;
    EXPECT_EQ(CodePageCode(5), 1);    // Katakana
    EXPECT_EQ(CodePageCode(15), 11);  // the first "Reversed"
    EXPECT_EQ(CodePageCode(18), 14);  // the last "Reversed"
    EXPECT_EQ(CodePageCode(51), 47);  // CP874:Thai
    // The last two entries leave that run: entry 52 would give 48 by the rule above, but its code
    // is 250.
    EXPECT_EQ(CodePageCode(52), 250); // EUC-KR
    EXPECT_EQ(CodePageCode(53), 251); // UTF-8
    EXPECT_FALSE(CodePageCode(NoEntry).has_value());
    EXPECT_FALSE(CodePageCode(54).has_value());
}

TEST(ParaBlocks, SwitchByteCombinesDensityFontCutterAndBuzzer)
{
    // Each setting owns its own bits, so the expected values are plain sums. Density 3 (0x81),
    // font 3 (0x48), cutter (0x20) and buzzer (0x04) make 0xED. A font without an entry adds
    // nothing, so density 2 with the buzzer is 0x05.
    struct Case {
        int dark, font;
        bool cutter, buzzer;
        uint8_t expected;
    } cases[] = {
        {0, 0, false, false, 0x00}, {1, 0, false, false, 0x80}, {2, 0, false, false, 0x01},
        {3, 0, false, false, 0x81}, {0, 1, false, false, 0x40}, {0, 2, false, false, 0x08},
        {0, 3, false, false, 0x48}, {0, 0, true, false, 0x20},  {0, 0, false, true, 0x04},
        {1, 1, true, true, 0xE4},   {3, 3, true, true, 0xED},   {2, NoEntry, false, true, 0x05},
        // No density entry: 0xFF whatever the font, cutter and buzzer say.
        {NoEntry, 0, false, false, 0xFF}, {NoEntry, 1, true, true, 0xFF}, {NoEntry, NoEntry, false, false, 0xFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwitchByte(c.dark, c.font, c.cutter, c.buzzer), c.expected)
            << c.dark << " " << c.font << " " << c.cutter << " " << c.buzzer;
}

TEST(ParaBlocks, SwitchesBlockOfTask20)
{
    TBasicValues v = Typical();
    // Three bytes in fixed order: the switch byte, the forced-paper entry and the cut mode entry.
    // The last two are sent as list positions without a code table.
    EXPECT_EQ(SwitchesBlock(v), Hex("E40000"));
    v.CutTypeEntry = 1;  // 最后一张切
    EXPECT_EQ(SwitchesBlock(v), Hex("E40001"));
    v.ForcePaperEntry = 1;
    v.CutTypeEntry = 3;
    EXPECT_EQ(SwitchesBlock(v), Hex("E40103"));
    v.ForcePaperEntry = NoEntry;
    v.CutTypeEntry = NoEntry;
    // A missing choice is sent as FF in its own byte only; E4 stays because density and font still
    // have entries.
    EXPECT_EQ(SwitchesBlock(v), Hex("E4FFFF"));
}

TEST(ParaBlocks, AllParamsBlockOfTask19)
{
    TBasicValues v = Typical();
    // Twelve bytes: code page, baud rate, switch byte, forced-paper entry, then the sleep and
    // power-off times with four bytes each.
    EXPECT_EQ(AllParamsBlock(v), Hex("0000E40058020000201C0000"));
    // The cut mode is not part of the combined block.
    v.CutTypeEntry = 2;
    EXPECT_EQ(AllParamsBlock(v), Hex("0000E40058020000201C0000"));

    v.CodePageEntry = 53;  // UTF-8
    v.BaudEntry = 10;      // 921600
    // Code 251 is FB and baud code 10 is 0A. These choices touch only the first two bytes, so the
    // rest is cut off before comparing.
    EXPECT_EQ(AllParamsBlock(v).left(2), Hex("FB0A"));
    v.CodePageEntry = 3;   // CP936:GBK
    v.BaudEntry = 9;       // 460800
    EXPECT_EQ(AllParamsBlock(v).left(2), Hex("FF09"));
    // No chosen entry: 255 for the code page, 0 for the baud rate.
    v.CodePageEntry = NoEntry;
    v.BaudEntry = NoEntry;
    v.ForcePaperEntry = NoEntry;
    // Both fallbacks are also codes of real entries: 255 is the code of CP936:GBK and 0 that of
    // 9600.
    EXPECT_EQ(AllParamsBlock(v).left(4), Hex("FF00E4FF"));
}

TEST(ParaBlocks, TimesAreLittleEndianWithDefaultsForNonNumbers)
{
    TBasicValues v = Typical();
    EXPECT_EQ(SleepPowerOffBlock(v), Hex("58020000201C0000"));
    struct Case {
        const char* sleep;
        const char* powerOff;
        const char* expected;
    } cases[] = {
        {"", "", "E8030000B80B0000"},      // empty boxes: 1000 and 3000 seconds
        {"-", "+", "E8030000B80B0000"},    // a lone sign is no number
        {"0", "0", "0000000000000000"},
        {"999999999", "1", "FFC99A3B01000000"},
        {"60", "", "3C000000B80B0000"},
    };
    // A typed 0 is kept as 0; the defaults replace only text that holds no number. 999999999 is
    // 0x3B9AC9FF, so its lowest byte FF goes first.
    for (const Case& c : cases) {
        v.SleepText = QString::fromLatin1(c.sleep);
        v.PowerOffText = QString::fromLatin1(c.powerOff);
        EXPECT_EQ(SleepPowerOffBlock(v), Hex(c.expected)) << c.sleep << "/" << c.powerOff;
        // Skipping the four leading bytes leaves the times, which must match the separate time
        // block byte for byte.
        EXPECT_EQ(AllParamsBlock(v).mid(4), Hex(c.expected)) << c.sleep << "/" << c.powerOff;
    }
}

TEST(ParaBlocks, FlowControlTasks)
{
    EXPECT_EQ(FlowControlTask(0), 42);
    EXPECT_EQ(FlowControlTask(1), 43);
    // A choice outside the two entries gives 0, which is neither of the two task numbers.
    EXPECT_EQ(FlowControlTask(NoEntry), 0);
    EXPECT_EQ(FlowControlTask(2), 0);
}

TEST(ParaBlocks, SerialNumberStep)
{
    // The result is written as a plain number, so leading zeros are lost: "0099" plus 1 is "100".
    // The range runs from 0 to the largest 64-bit value, and a step past either end gives no
    // result instead of wrapping.
    struct Case {
        const char* text;
        int step;
        const char* expected;  // nullptr: unchanged
    } cases[] = {
        {"41", +1, "42"},
        {"41", -1, "40"},
        {"0099", +1, "100"},
        {"1", -1, "0"},
        {"", +1, nullptr},
        {"41", 0, nullptr},
        {"0", -1, nullptr},                               // would leave the range
        {"9223372036854775806", +1, "9223372036854775807"},
        {"9223372036854775807", +1, nullptr},             // would overflow
    };
    for (const Case& c : cases) {
        const auto r = SteppedSerialNumber(QString::fromLatin1(c.text), c.step);
        if (c.expected) {
            ASSERT_TRUE(r.has_value()) << c.text;
            EXPECT_EQ(*r, QString::fromLatin1(c.expected)) << c.text;
        } else {
            EXPECT_FALSE(r.has_value()) << c.text;
        }
    }
}

TEST(ParaBlocks, SerialNumberThatIsNoNumberRaisesTheConversionError)
{
    // One text for each way to fail: a trailing letter, a number beyond 64 bits, a sign without
    // digits and a blank. The blank raises although an empty text is simply left unchanged.
    for (const char* text : {"12a", "99999999999999999999", "-", " "}) {
        try {
            SteppedSerialNumber(QString::fromLatin1(text), +1);
            // This line is reached only if nothing was thrown. It records the failure without
            // leaving the loop, so the remaining texts are still tried.
            ADD_FAILURE() << "no failure for " << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(text)));
        }
    }
}

TEST(ParaBlocks, Int64Conversion)
{
    int64_t v = 0;
    // Leading blanks are skipped, and the smallest 64-bit value is still accepted; its positive
    // counterpart is one too large and fails.
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("  -9223372036854775808"), v));
    EXPECT_EQ(v, std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("9223372036854775808"), v));
    // A dollar sign marks hexadecimal digits, so $FF is 15 * 16 + 15 = 255.
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("$FF"), v));
    EXPECT_EQ(v, 255);
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("1 2"), v));
    // An empty text is not a number here, whereas SteppedSerialNumber accepts it and reports no
    // change.
    EXPECT_FALSE(TryStrToInt64(QString(), v));
}
