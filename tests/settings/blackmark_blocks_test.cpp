// The value bytes of the black-mark page and the test ticket.
#include "AnsiCodec.h"
#include "BlackMarkBlocks.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

using namespace BlackMarkBlocks;

namespace {

// One row of the table: Text goes through Block and the result must equal Bytes, written in
// lower-case hex as toHex() gives it. Name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct TValueCase {
    const char* Name;
    std::function<QByteArray(const QString&)> Block;
    const char* Text;
    const char* Bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TValueCase. Failures then show the row's name instead of raw object bytes.
void PrintTo(const TValueCase& c, std::ostream* os) { *os << c.Name; }

class BlackMarkValueTest : public ::testing::TestWithParam<TValueCase> {};

}  // namespace

TEST_P(BlackMarkValueTest, ValueBytes)
{
    const TValueCase& c = GetParam();
    EXPECT_EQ(c.Block(QString::fromUtf8(c.Text)).toHex(), QByteArray(c.Bytes));
}

// Distance and width go high byte first, the feed low byte first: 9999 is 0x270F and gives 270f in
// one and 0f27 in the other. Text that is not wholly a number gives the default, so "4a0" is 400
// and not 4, whereas a plain 0 stays 0.
INSTANTIATE_TEST_SUITE_P(
    Values, BlackMarkValueTest,
    ::testing::Values(TValueCase{"Distance400", SearchDistanceBlock, "400", "0190"},
                      TValueCase{"DistanceEmptyIs400", SearchDistanceBlock, "", "0190"},
                      TValueCase{"DistanceNoNumberIs400", SearchDistanceBlock, "4a0", "0190"},
                      TValueCase{"Distance9999", SearchDistanceBlock, "9999", "270f"},
                      TValueCase{"Width40", MarkWidthBlock, "40", "0028"},
                      TValueCase{"WidthEmptyIs40", MarkWidthBlock, "", "0028"},
                      TValueCase{"Width300", MarkWidthBlock, "300", "012c"},
                      TValueCase{"Feed40LowByteFirst", FeedToCutBlock, "40", "2800"},
                      TValueCase{"FeedEmptyIs40", FeedToCutBlock, "", "2800"},
                      TValueCase{"Feed1700", FeedToCutBlock, "1700", "a406"},
                      TValueCase{"Feed9999BeyondTheHint", FeedToCutBlock, "9999", "0f27"},
                      TValueCase{"Feed0", FeedToCutBlock, "0", "0000"}),
    [](const ::testing::TestParamInfo<TValueCase>& info) { return std::string(info.param.Name); });

TEST(BlackMarkTicket, FixedBytesWhateverTheLocale)
{
    // The ticket is built under two code pages; Chinese text converted through the current one
    // would differ between them. The setting is global, so it is put back before the checks.
    SetAnsiCodePage("WINDOWS-1252");
    const QByteArray western = TestTicket();
    SetAnsiCodePage("GBK");
    const QByteArray chinese = TestTicket();
    SetAnsiCodePage(QByteArray());
    EXPECT_EQ(western, chinese);

    const QByteArray t = western;
    ASSERT_EQ(t.size(), TestTicketSize);
    // Two hex digits for each byte, so 235 bytes.
    EXPECT_EQ(qstrlen(TestTicketHex()), 470u);
    EXPECT_EQ(t.left(8).toHex(), "1b401b61011b2100");
    EXPECT_EQ(t.right(3).toHex(), "0c1b69");
    // The length 8 is given because the last byte is zero and would otherwise end the string.
    EXPECT_TRUE(t.startsWith(QByteArray("\x1B\x40\x1B\x61\x01\x1B\x21\x00", 8) +
                             "Welcome to printer BlackMark function\r\n"));
    // The Chinese lines, each after its ESC 9 n.
    EXPECT_TRUE(t.contains(QByteArray("\x1B\x39\x00", 3) + QByteArray::fromHex("BBB6D3ADCAB9D3C3BADAB1EAB9A6C4DC") +
                           "\r\n"));
    EXPECT_TRUE(t.contains(QByteArray("\x1B\x39\x03", 3) + QByteArray::fromHex("C577AAEFA8CFA5CEB6C2BCD0A55CAFE0") +
                           "\r\n"));
    // The QR code's store function carries 111 bytes: the English line and
    // both Chinese lines in UTF-8.
    const QByteArray store = QByteArray::fromHex("1D286B7200315030");
    // The length field 72 00 is 114: three bytes of function header plus 111 of data. The data is
    // 37 letters and blanks, two line feeds and twice 12 characters of three UTF-8 bytes, 37 + 2 +
    // 72 = 111.
    const qsizetype at = t.indexOf(store);
    ASSERT_GE(at, 0);
    const QByteArray data = t.mid(at + store.size(), 111);
    EXPECT_EQ(data, QByteArray("Welcome to printer BlackMark function\n") +
                        QStringLiteral("欢迎使用打印机的黑标功能\n歡迎使用印表機的黑標功能").toUtf8());
    // Directly after the data come the command that prints the symbol, a form feed and the final
    // ESC i, with nothing in between.
    EXPECT_EQ(t.mid(at + store.size() + 111).toHex(), "1d286b03003151300c1b69");
}
