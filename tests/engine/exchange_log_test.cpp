/*
 * Checks the text building of ExchangeLog without engine or simulator: hex dumps, time-stamped
 * lines, progress texts and the bytes of the log file. The calls get fixed input and are compared
 * with exact strings, so a shift of one column or a change in rounding shows up. The helpers Seq
 * and Dump supply the bytes and turn them into dump lines.
 */
#include "ExchangeLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QStringList Dump(std::vector<uint8_t> bytes)
{
    return ExchangeLog::HexDump(bytes.data(), int(bytes.size()));
}

// Counts up from 0x30. Even the longest run used here, 33 bytes, ends at 0x50, so all the bytes
// are printable and show up in the character column.
std::vector<uint8_t> Seq(int n)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(uint8_t(0x30 + i));
    return v;
}

TEST(HexDump, LineWidthsAndSemicolonColumn)
{
    for (int n : {1, 3, 8, 11, 15, 16, 17, 31, 32, 33}) {
        const QStringList lines = Dump(Seq(n));
        ASSERT_EQ(lines.size(), (n + 15) / 16) << n;
        for (const QString& l : lines) {
            // 62 columns, the semicolon and 16 characters make 79. Short lines are padded to the
            // same width, so the semicolon stays at 62 even for a single byte.
            EXPECT_EQ(l.size(), 79) << n << ": '" << l.toStdString() << "'";
            EXPECT_EQ(l.indexOf(u';'), 62) << n;
        }
    }
}

TEST(HexDump, FullLineLayout)
{
    const QStringList lines = Dump(Seq(16));
    EXPECT_EQ(lines[0],
              QStringLiteral("    30 31 32 33 34 35 36 37    38 39 3A 3B 3C 3D 3E 3F        ;0123456789:;<=>?"));
}

TEST(HexDump, UpperCaseDigitsAndCharacterColumn)
{
    const QStringList lines = Dump({0x41, 0x20, 0x00, 0x7F, 0x0A, 0xAB});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("    41 20 00 7F 0A AB ")));
    const QString chars = lines[0].mid(63);
    // Zero and line feed are shown as spaces, which keeps a dump line from breaking, while 0x7F
    // and 0xAB stay as they are.
    EXPECT_EQ(chars.left(6), QString(QChar(u'A')) + u' ' + u' ' + QChar(0x7F) + u' ' + QChar(0xAB));
}

TEST(HexDump, EmptyDumpWritesNothing)
{
    EXPECT_TRUE(Dump({}).isEmpty());
}

TEST(HexDump, SecondLineOfSeventeenHasOneByte)
{
    const QStringList lines = Dump(Seq(17));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("    40 ")));
    EXPECT_EQ(lines[1].mid(63), QStringLiteral("@") + QString(15, u' '));
}

TEST(TimeStamp, Format)
{
    const QDateTime t(QDate(2025, 3, 14), QTime(9, 5, 7, 42));
    EXPECT_EQ(ExchangeLog::SendLine(18, t), QStringLiteral("Send 18 Bytes 25-03-14 09:05:07 042 "));
    EXPECT_EQ(ExchangeLog::ReceiveLine(3, t), QStringLiteral("Receive 3 Bytes 25-03-14 09:05:07 042 "));
}

// Blocks are whole multiples of 256 bytes. The percentage stops at 100 but the block count does
// not: 20000 / 256 gives 78 of 40. A total of 0 leaves the bare text and avoids a division by
// zero.
TEST(Progress, Texts)
{
    struct Case {
        const char* text;
        int done, total;
        const char* expected;
    } cases[] = {
        {"", 2560, 10240, "Finish 25.0%(10/40)"},
        {"", 10240, 10240, "Finish 100.0%(40/40)"},
        {"", 20000, 10240, "Finish 100.0%(78/40)"},
        {"Downloading ", 0, 512, "Downloading Finish 0.0%(0/2)"},
        {"plain", 0, 0, "plain"},
        {"", 1, 3, "Finish 33.3%(0/0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExchangeLog::ProgressText(QString::fromUtf8(c.text), c.done, c.total), QString::fromUtf8(c.expected))
            << c.expected;
}

// Both sizes are rounded up to whole kilobytes before the percentage is taken: 2049 counts as 3,
// and 1 byte as 1, so 1 and 1024 bytes both give 33.3%.
TEST(Progress, KilobyteTexts)
{
    EXPECT_EQ(ExchangeLog::ProgressTextKB(QString(), 1024, 2049), QStringLiteral("Finish 33.3%(1/3)"));
    EXPECT_EQ(ExchangeLog::ProgressTextKB(QString(), 1, 2049), QStringLiteral("Finish 33.3%(1/3)"));
    EXPECT_EQ(ExchangeLog::ProgressTextKB(QString(), 2049, 2049), QStringLiteral("Finish 100.0%(3/3)"));
    EXPECT_EQ(ExchangeLog::ProgressTextKB(QStringLiteral("x"), 5, 0), QStringLiteral("x"));
}

TEST(LogFile, LinesEndWithCrLfAndKeepRawBytes)
{
    QStringList lines;
    lines << QStringLiteral("Send 1 Bytes") << Dump({0xAB});
    const QByteArray bytes = ExchangeLog::FileBytes(lines);
    EXPECT_TRUE(bytes.startsWith("Send 1 Bytes\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_TRUE(bytes.contains('\xAB'));
    // No lines give no bytes, not a lone CR LF.
    EXPECT_EQ(ExchangeLog::FileBytes({}), QByteArray());
}

}  // namespace
