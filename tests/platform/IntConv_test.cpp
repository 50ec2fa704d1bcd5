// Whole-number conversion and its classic failure text.
#include "IntConv.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(IntConv, AcceptedTexts)
{
    // Each row is checked through both TryStrToInt and StrToInt. A sign may stand before a hex
    // prefix: "-$10" is hex 10, so 16, then negated to -16. Hex digits fill a 32-bit pattern, so
    // "$FFFFFFFF" gives -1, while decimal text has to fit the signed range.
    const struct {
        const char* Text;
        int32_t Value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-15", -15},
        {"   9600", 9600},
        {"\t12", 12},
        {"007", 7},
        {"$1F", 31},
        {"$ff", 255},
        {"0x10", 16},
        {"0XaB", 171},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so a conversion that returns true without storing a result is
        // caught.
        int32_t v = 12345;
        EXPECT_TRUE(TryStrToInt(QString::fromLatin1(c.Text), v)) << c.Text;
        EXPECT_EQ(v, c.Value) << c.Text;
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.Text)), c.Value) << c.Text;
    }
}

TEST(IntConv, RejectedTexts)
{
    // Blanks are accepted in front but not behind. 2147483648 is one past INT32_MAX, and
    // $100000000 needs 33 bits, one more than a pattern may have.
    for (const char* text : {"", " ", "-", "+", "$", "0x", "12a", "1 ", "1.5", "abc", "--1", "2147483648",
                             "-2147483649", "99999999999", "$100000000", "0x1FFFFFFFF", "$G", "1e3"}) {
        int32_t v = 77;
        EXPECT_FALSE(TryStrToInt(QString::fromLatin1(text), v)) << '"' << text << '"';
        EXPECT_EQ(StrToIntDef(QString::fromLatin1(text), -3), -3) << text;
    }
}

TEST(IntConv, FailureTextNamesTheInput)
{
    try {
        StrToInt(QStringLiteral("12x"));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'12x' is not a valid integer value"));
        EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
    }
    EXPECT_EQ(InvalidIntegerText(QString()), QStringLiteral("'' is not a valid integer value"));
    // The text is taken as it stands, even when it looks like a placeholder.
    EXPECT_EQ(InvalidIntegerText(QStringLiteral("%1")), QStringLiteral("'%1' is not a valid integer value"));
}

}  // namespace
