// The sub-commands of packet 0x92 of the other and product pages.
#include "OtherBlocks.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

using namespace OtherBlocks;

namespace {

// A row runs a command builder on a list entry and compares the result as hex. Bytes must be in
// lower case, because that is what toHex produces.
struct TSubCase {
    const char* Name;
    std::function<QByteArray(int)> Command;
    int Entry;
    const char* Bytes;
};

void PrintTo(const TSubCase& c, std::ostream* os) { *os << c.Name; }

class OtherSubCommandTest : public ::testing::TestWithParam<TSubCase> {};

QDateTime At(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

}  // namespace

TEST_P(OtherSubCommandTest, Bytes)
{
    const TSubCase& c = GetParam();
    EXPECT_EQ(c.Command(c.Entry).toHex(), QByteArray(c.Bytes));
}

// Protocol and paper jam send the entry as it is, while speed sends the entry plus one, so entry 7
// gives 08. Without an entry the first two send ff and speed sends 00; none of them refuses.
INSTANTIATE_TEST_SUITE_P(
    SubCommands, OtherSubCommandTest,
    ::testing::Values(TSubCase{"ProtocolEsc", ProtocolCommand, 0, "8200"},
                      TSubCase{"ProtocolTspl", ProtocolCommand, 2, "8202"},
                      TSubCase{"ProtocolNone", ProtocolCommand, NoEntry, "82ff"},
                      TSubCase{"JamOff", PaperJamCommand, 0, "8400"},
                      TSubCase{"JamOn", PaperJamCommand, 1, "8401"},
                      TSubCase{"JamNone", PaperJamCommand, NoEntry, "84ff"},
                      TSubCase{"Speed1", PrintSpeedCommand, 0, "8301"},
                      TSubCase{"Speed8", PrintSpeedCommand, 7, "8308"},
                      TSubCase{"SpeedNone", PrintSpeedCommand, NoEntry, "8300"}),
    [](const ::testing::TestParamInfo<TSubCase>& info) { return std::string(info.param.Name); });

// Unlike speed, density gives no command at all without an entry. Entry 8 would be level 9 and is
// refused too.
TEST(OtherBlocks, DensityLevelOneToEightAndNothingWithoutAnEntry)
{
    EXPECT_EQ(DensityCommand(0)->toHex(), "8001");
    EXPECT_EQ(DensityCommand(7)->toHex(), "8008");
    EXPECT_FALSE(DensityCommand(NoEntry));
    EXPECT_FALSE(DensityCommand(8));
}

struct TClockCase {
    const char* Name;
    QDateTime Moment;
    const char* Bytes;
};

void PrintTo(const TClockCase& c, std::ostream* os) { *os << c.Name; }

class OtherClockTest : public ::testing::TestWithParam<TClockCase> {};

TEST_P(OtherClockTest, ClockSetFrame)
{
    EXPECT_EQ(ClockSetCommand(GetParam().Moment).toHex(), QByteArray(GetParam().Bytes));
}

// After the leading 92 come year, month, day, weekday, hour, minute and second, two decimal digits
// to a byte. The weekday runs from Monday 01 to Sunday 07, and the year keeps its last two digits,
// so 2000 is 00 and 2099 is 99.
INSTANTIATE_TEST_SUITE_P(
    Moments, OtherClockTest,
    ::testing::Values(TClockCase{"Tuesday", At(2026, 12, 15, 7, 5, 9), "9226121502070509"},
                      TClockCase{"SundayLastSecond", At(2026, 12, 20, 23, 59, 59), "9226122007235959"},
                      TClockCase{"MondayMidnight", At(2026, 12, 21, 0, 0, 0), "9226122101000000"},
                      TClockCase{"Year2000", At(2000, 1, 1, 12, 0, 0), "9200010106120000"},
                      TClockCase{"Year2099", At(2099, 10, 31, 9, 30, 0), "9299103106093000"}),
    [](const ::testing::TestParamInfo<TClockCase>& info) { return std::string(info.param.Name); });

TEST(OtherBlocks, ClockSourceIsASeam)
{
    SetClockSource([] { return At(2026, 12, 15, 7, 5, 9); });
    EXPECT_EQ(ClockSetCommand(ClockNow()).toHex(), "9226121502070509");
    // The source is shared by the whole process, so the system clock must be back before another
    // test reads the time.
    SetClockSource({});
    // The two clock readings are taken one after the other and may fall on either side of a
    // second, hence the margin.
    EXPECT_LE(qAbs(ClockNow().secsTo(QDateTime::currentDateTime())), 2);
}

TEST(OtherBlocks, ClockReadIsOneByte) { EXPECT_EQ(ClockGetCommand().toHex(), "93"); }

// The tens go into the high four bits and the units into the low four: 59 is 5 * 16 + 9, which is
// 0x59.
TEST(OtherBlocks, BcdDigits)
{
    EXPECT_EQ(Bcd(0), 0x00);
    EXPECT_EQ(Bcd(9), 0x09);
    EXPECT_EQ(Bcd(10), 0x10);
    EXPECT_EQ(Bcd(59), 0x59);
    EXPECT_EQ(Bcd(99), 0x99);
}
