// The product page's blocks, task choices and custom data.
#include "AnsiCodec.h"
#include "ProductBlocks.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace ProductBlocks;

namespace {

// fromHex skips characters that are not hex digits, so a typing error in an expected value is not
// reported but gives different bytes.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// The byte counts and Chinese texts below depend on the ANSI code page, so it is fixed to GBK for
// each test. It is set through a free function and not kept in the fixture, so TearDown has to set
// it again.
class ProductBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { SetAnsiCodePage("GBK"); }
    void TearDown() override { SetAnsiCodePage(QByteArray()); }
};

}  // namespace

// Name and serial number take 20 bytes each: 3 characters and 17 zero bytes, twice, make a block
// of 40.
TEST_F(ProductBlocksTest, DeviceBlockFieldsAreZeroPadded)
{
    EXPECT_EQ(DeviceBlock("ABC", "123"),
              QByteArray("ABC") + QByteArray(17, '\0') + QByteArray("123") + QByteArray(17, '\0'));
}

// With 20 characters a field is full and no zero byte follows, so a field's end is given by its
// length and not by a terminator.
TEST_F(ProductBlocksTest, FullFieldsHaveNoTerminator)
{
    const QByteArray b = DeviceBlock("ABCDEFGHIJKLMNOPQRST", "12345678901234567890");
    EXPECT_EQ(b, QByteArray("ABCDEFGHIJKLMNOPQRST12345678901234567890"));
    EXPECT_FALSE(b.contains('\0'));
}

TEST_F(ProductBlocksTest, NameIsCutBeforeADoubleByteCharacter)
{
    // 19 ASCII bytes leave one byte, too few for the GBK character.
    const QByteArray b = DeviceBlock(QStringLiteral("ABCDEFGHIJKLMNOPQRS名"), "1");
    ASSERT_EQ(b.size(), DeviceBlockSize);
    EXPECT_EQ(b.left(20), QByteArray("ABCDEFGHIJKLMNOPQRS") + QByteArray(1, '\0'));
    // Three characters of two bytes each, then the first byte of the padding.
    EXPECT_EQ(DeviceBlock(QStringLiteral("打印机"), "1").left(7), Hex("B4F2D3A1BBFA00"));
}

TEST_F(ProductBlocksTest, OneByteBlocks)
{
    // Text that is no number and empty text both give 30, hex 1E. Too large a number is not
    // refused: 300 is hex 12C, of which 2C is left.
    EXPECT_EQ(RetractTimeBlock("30"), Hex("1E"));
    EXPECT_EQ(RetractTimeBlock("x"), Hex("1E"));
    EXPECT_EQ(RetractTimeBlock(""), Hex("1E"));
    EXPECT_EQ(RetractTimeBlock("255"), Hex("FF"));
    EXPECT_EQ(RetractTimeBlock("300"), Hex("2C"));  // low 8 bits
    EXPECT_EQ(PaperSizeBlock(NoEntry), Hex("FF"));
    EXPECT_EQ(PaperSizeBlock(3), Hex("03"));
}

TEST_F(ProductBlocksTest, TaskChoices)
{
    EXPECT_EQ(DeviceOptionArgs(TDeviceOption::UsbDeviceType, 1), (TTaskArgs{0, 1}));
    EXPECT_EQ(DeviceOptionArgs(TDeviceOption::PaperType, 3), (TTaskArgs{1, 3}));
    EXPECT_EQ(DeviceOptionArgs(TDeviceOption::PrintOrder, 0), (TTaskArgs{2, 0}));
    // A missing entry gives no arguments at all, which lets the caller stop.
    EXPECT_FALSE(DeviceOptionArgs(TDeviceOption::PaperType, NoEntry));
    EXPECT_EQ(BluetoothHidingTask(0), 30);
    EXPECT_EQ(BluetoothHidingTask(1), 27);
    // The value 0 stands for no task. The feed key differs: no entry counts as entry 0 and gives
    // 51.
    EXPECT_EQ(BluetoothHidingTask(NoEntry), 0);
    EXPECT_EQ(FeedKeyTask(1), 50);
    EXPECT_EQ(FeedKeyTask(0), 51);
    EXPECT_EQ(FeedKeyTask(NoEntry), 51);
}

struct TCustomCase {
    const char* Name;
    QStringList Lines;
    bool HexMode;
    // An empty string is a success with no bytes, unlike nullptr.
    const char* Bytes;  // hex digits; nullptr for an error
    const char* ErrorHas;
};

void PrintTo(const TCustomCase& c, std::ostream* os) { *os << c.Name; }

// Builds on the fixture above because the Chinese text case needs the GBK code page.
class ProductCustomDataTest : public ProductBlocksTest, public ::testing::WithParamInterface<TCustomCase> {};

TEST_P(ProductCustomDataTest, BytesOrError)
{
    const TCustomCase& c = GetParam();
    const TCustomData d = CustomData(c.Lines, c.HexMode);
    if (c.Bytes) {
        EXPECT_TRUE(d.Ok()) << d.Error.toStdString();
        // toHex writes lower-case digits, so the expected values must be in lower case too.
        EXPECT_EQ(d.Bytes.toHex(), QByteArray(c.Bytes));
    } else {
        EXPECT_FALSE(d.Ok());
        EXPECT_TRUE(d.Bytes.isEmpty());
        EXPECT_TRUE(d.Error.contains(QString::fromUtf8(c.ErrorHas))) << d.Error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Memo, ProductCustomDataTest,
    ::testing::Values(
        TCustomCase{"HexPairs", {"1B40"}, true, "1b40", ""},
        TCustomCase{"HexOddLastDigitAlone", {"1B4"}, true, "1b04", ""},
        TCustomCase{"HexLowerCase", {"1b4aff"}, true, "1b4aff", ""},
        TCustomCase{"HexLinesJoined", {"1B", "40"}, true, "1b40", ""},
        TCustomCase{"HexOddLinesJoinedThenPaired", {"1", "B40"}, true, "1b40", ""},
        TCustomCase{"HexOuterBlanksTrimmed", {"  1B40\t", "\t0A "}, true, "1b400a", ""},
        TCustomCase{"HexEmpty", {}, true, "", ""},
        TCustomCase{"HexBlankLinesOnly", {"", "   "}, true, "", ""},
        TCustomCase{"HexInnerBlank", {"1B 40"}, true, nullptr, "第 3 列：空格 不是"},
        TCustomCase{"HexLetter", {"zz"}, true, nullptr, "第 1 行第 1 列：\"z\""},
        TCustomCase{"HexSecondLine", {"1B40", "  0G"}, true, nullptr, "第 2 行第 4 列：\"G\""},
        TCustomCase{"HexPrefix", {"0x1B"}, true, nullptr, "第 2 列：\"x\""},
        TCustomCase{"HexInnerTab", {"1B\t40"}, true, nullptr, "第 3 列：字符 U+0009 不是"},
        TCustomCase{"HexInnerNoBreakSpace", {QStringLiteral("1B\u00A040")}, true, nullptr, "第 3 列：字符 U+00A0 不是"},
        TCustomCase{"HexWideCharacter", {QStringLiteral("1B，40")}, true, nullptr, "第 3 列：\"，\""},
        TCustomCase{"Text", {"AB"}, false, "4142", ""},
        TCustomCase{"TextLinesJoined", {"AB ", " C"}, false, "414243", ""},
        TCustomCase{"TextKeepsInnerBlanks", {"A B"}, false, "412042", ""},
        TCustomCase{"TextChineseInAnsi", {QStringLiteral("打印")}, false, "b4f2d3a1", ""},
        TCustomCase{"TextEmpty", {""}, false, "", ""}),
    [](const ::testing::TestParamInfo<TCustomCase>& info) { return std::string(info.param.Name); });

TEST_F(ProductBlocksTest, CustomDataFitsOnePacket)
{
    // Two digits make one byte, so this is exactly one full packet in hex mode.
    const QString full(2 * MaxCustomDataBytes, QLatin1Char('A'));
    EXPECT_EQ(CustomData({full}, true).Bytes.size(), MaxCustomDataBytes);
    const TCustomData over = CustomData({full + "A"}, true);  // 1017 bytes with the odd digit
    EXPECT_FALSE(over.Ok());
    EXPECT_TRUE(over.Bytes.isEmpty());
    EXPECT_TRUE(over.Error.contains("1017")) << over.Error.toStdString();

    EXPECT_TRUE(CustomData({QString(MaxCustomDataBytes, QLatin1Char('x'))}, false).Ok());
    // 1015 letters and one two-byte character are 1016 characters but 1017 bytes: the limit
    // applies to the encoded bytes.
    const TCustomData text = CustomData({QString(MaxCustomDataBytes - 1, QLatin1Char('x')) + QStringLiteral("字")}, false);
    EXPECT_FALSE(text.Ok());
    EXPECT_TRUE(text.Bytes.isEmpty());
}
