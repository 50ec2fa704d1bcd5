// The exchange log kept as raw records: the lines made from them must be
// the very lines the engine has always written to debug.log.
#include "ExchangeLog.h"
#include "ExchangeLogScript.h"
#include "SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

using ExchangeLog::TExchangeLog;
using namespace ExchangeLogScript;

namespace {

constexpr int64_t kNsPerMs = 1000000;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray Golden()
{
    return ReadAll(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("data/exchange_log_golden.log")));
}

// Runs a test body under another local time zone and puts the old one back.
class TZoneScope {
public:
    explicit TZoneScope(const char* zone)
    {
        const char* old = std::getenv("TZ");
        FHad = old != nullptr;
        if (FHad) FOld = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TZoneScope()
    {
        if (FHad) ::setenv("TZ", FOld.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool FHad = false;
    std::string FOld;
};

// The scripted exchange recorded with monotonic stamps: stamp 0 is tied to
// the first entry's wall-clock time, and each record lands somewhere inside
// its millisecond (the line shows the millisecond it began in).
void Record(TExchangeLog& log)
{
    const std::vector<TEntry> script = Script();
    const int64_t base = script.front().At.toMSecsSinceEpoch();
    log.SetClockBase(0, base);
    int n = 0;
    for (const TEntry& e : script) {
        const int64_t at = (e.At.toMSecsSinceEpoch() - base) * kNsPerMs + (n++ * 123457) % kNsPerMs;
        const auto* d = reinterpret_cast<const uint8_t*>(e.Bytes.constData());
        const int len = int(e.Bytes.size());
        switch (e.Kind) {
        case TKind::Open: log.AddStamped(QStringLiteral("Open") + e.Text, at); break;
        case TKind::Close: log.AddStamped(QStringLiteral("Close") + e.Text, at); break;
        case TKind::Send: log.AddSend(d, len, e.Dumped < len, at); break;
        case TKind::Receive: log.AddReceive(d, len, at); break;
        case TKind::Text: log.AddLine(e.Text); break;
        case TKind::Dump: log.AddDump(d, len); break;
        }
    }
}

class GoldenExchange : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenExchange, DebugLogIsByteForByteThePresentOne)
{
    TZoneScope zone(GetParam());
    const QByteArray golden = Golden();
    ASSERT_GT(golden.size(), 1000);
    TExchangeLog log;
    Record(log);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    ASSERT_TRUE(log.Save(path));
    EXPECT_EQ(ReadAll(path), golden);

    // The lines handed to callers are those of the file.
    QStringList lines = QString::fromLatin1(golden).split(QStringLiteral("\r\n"));
    lines.removeLast();
    EXPECT_EQ(log.Lines(), lines);
}

std::string ZoneName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string s = info.param;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Zones, GoldenExchange,
                         ::testing::Values("UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                                           "Australia/Lord_Howe"),
                         ZoneName);

// Across a change of the local offset every line shows the local time of
// its own moment, as a lookup per line would.
struct TShiftCase {
    const char* Zone;
    QDateTime Utc;  // a moment near one of the zone's changes
};

void PrintTo(const TShiftCase& c, std::ostream* os)
{
    *os << c.Zone << " around " << c.Utc.toString(Qt::ISODate).toStdString();
}

class OffsetChange : public ::testing::TestWithParam<TShiftCase> {};

TEST_P(OffsetChange, EveryLineHasTheLocalTimeOfItsMoment)
{
    TZoneScope zone(GetParam().Zone);
    const int64_t start = GetParam().Utc.toMSecsSinceEpoch() - 3 * 3600 * 1000;
    TExchangeLog log;
    log.SetClockBase(0, start);
    std::vector<int64_t> moments;
    // Every 7 minutes and 13 ms for six hours, then one record weeks later.
    for (int64_t ms = 0; ms <= 6 * 3600 * 1000; ms += 7 * 60 * 1000 + 13) moments.push_back(ms);
    moments.push_back(int64_t(40) * 24 * 3600 * 1000);
    const uint8_t byte = 0x41;
    for (int64_t ms : moments) log.AddReceive(&byte, 1, ms * kNsPerMs);
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), qsizetype(moments.size() * 2));
    for (size_t i = 0; i < moments.size(); ++i) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(start + moments[i]);
        EXPECT_EQ(lines[qsizetype(i * 2)], ExchangeLog::ReceiveLine(1, local)) << i;
    }
}

std::string ShiftName(const ::testing::TestParamInfo<TShiftCase>& info)
{
    std::string s = info.param.Zone;
    s += "_" + info.param.Utc.toString(QStringLiteral("yyyyMMdd")).toStdString();
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Zones, OffsetChange,
    ::testing::Values(TShiftCase{"Europe/Berlin", QDateTime(QDate(2025, 3, 30), QTime(1, 0), Qt::UTC)},
                      TShiftCase{"Europe/Berlin", QDateTime(QDate(2025, 10, 26), QTime(1, 0), Qt::UTC)},
                      TShiftCase{"America/New_York", QDateTime(QDate(2025, 11, 2), QTime(6, 0), Qt::UTC)},
                      TShiftCase{"Australia/Lord_Howe", QDateTime(QDate(2025, 4, 5), QTime(15, 0), Qt::UTC)}),
    ShiftName);

TEST(ExchangeRecords, MaskedFrameKeepsItsFullCountAndOnlyItsHeader)
{
    std::vector<uint8_t> frame(73);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(0x40 + i);
    TExchangeLog log;
    log.AddSend(frame.data(), int(frame.size()), true);
    log.AddSend(frame.data(), 10, true);  // shorter than a header: all of it
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Send 73 Bytes ")));
    EXPECT_EQ(lines[1], ExchangeLog::HexDump(frame.data(), 16).front());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Send 10 Bytes ")));
    EXPECT_EQ(lines[3], ExchangeLog::HexDump(frame.data(), 10).front());
}

TEST(ExchangeRecords, ClearDropsEverythingAndAnEmptyLogSavesAnEmptyFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    TExchangeLog log;
    const uint8_t b[3] = {1, 2, 3};
    log.AddReceive(b, 3);
    log.AddDump(b, 0);  // writes no line
    EXPECT_EQ(log.Lines().size(), 2);
    log.Clear();
    EXPECT_TRUE(log.IsEmpty());
    ASSERT_TRUE(log.Save(path));
    EXPECT_EQ(ReadAll(path), QByteArray());
}

TEST(ExchangeRecords, PlantedLinkIsReplacedNotFollowed)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ASSERT_EQ(::symlink(victim.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    TExchangeLog log;
    log.AddLine(QStringLiteral("line"));
    ASSERT_TRUE(log.Save(path));
    EXPECT_EQ(ReadAll(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(ReadAll(path), QByteArray("line\r\n"));
}

// A write that fails part-way (a full disk) leaves the earlier file whole.
ssize_t FailAfterFirstPiece(int fd, const void* buf, size_t count)
{
    static int calls = 0;
    if (++calls > 1) {
        calls = 0;
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, buf, count);
}

TEST(ExchangeRecords, FailedWriteLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    ASSERT_TRUE(SaveWholeFile(path, QByteArray("earlier\r\n")));
    TExchangeLog log;
    std::vector<uint8_t> frame(273, 0x55);
    for (int i = 0; i < 1000; ++i) log.AddSend(frame.data(), int(frame.size()), false);  // well over one piece
    TSaveFile::SetWriteFunction(&FailAfterFirstPiece);
    QString error;
    const bool saved = log.Save(path, &error);
    TSaveFile::SetWriteFunction(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), QByteArray("earlier\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The records of a long download stay close to the bytes exchanged: no
// text per line, no copy of the whole log.
TEST(ExchangeRecords, LongDownloadKeepsAboutTheBytesExchanged)
{
    TExchangeLog log;
    std::vector<uint8_t> frame(273, 0x35), ack(16, 0x02);
    const int blocks = 4 * 1024 * 1024 / 256;
    for (int i = 0; i < blocks; ++i) {
        log.AddSend(frame.data(), int(frame.size()), false);
        log.AddReceive(ack.data(), int(ack.size()));
    }
    const int64_t exchanged = int64_t(blocks) * (273 + 16);
    EXPECT_LT(log.ReservedBytes(), exchanged * 5 / 4 + (1 << 20));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    ASSERT_TRUE(log.Save(path));
    // Per block: two header lines (38 + 40 with CR LF), 18 + 1 dump lines of 81.
    const int64_t sendLine = int64_t(QByteArrayLiteral("Send 273 Bytes 26-01-01 00:00:00 000 \r\n").size());
    const int64_t recvLine = int64_t(QByteArrayLiteral("Receive 16 Bytes 26-01-01 00:00:00 000 \r\n").size());
    EXPECT_EQ(QFileInfo(path).size(), blocks * (sendLine + recvLine + 19 * 81));
}

// debug.log is written from a snapshot while the main thread may go on
// logging: what is added afterwards (new chunks included) is not part of it.
TEST(ExchangeRecords, SnapshotIsUnchangedByLaterRecords)
{
    TExchangeLog log;
    const uint8_t b[4] = {0x41, 0x42, 0x43, 0x44};
    log.AddReceive(b, 4);
    const TExchangeLog::TSnapshot snap = log.Snapshot();
    const QStringList before = snap.Lines();
    std::vector<uint8_t> big(300 * 1024, 0x55);
    for (int i = 0; i < 8; ++i) log.AddSend(big.data(), int(big.size()), false);  // several new chunks
    EXPECT_EQ(snap.Lines(), before);
    EXPECT_EQ(before.size(), 2);
    EXPECT_EQ(log.Lines().size(), 2 + 8 * (1 + 300 * 1024 / 16));
}

// A log that outgrows its bound (a device that sends without end) keeps its
// first and its last records; one line says what was left out between them.
TEST(ExchangeRecords, LogBeyondItsBoundKeepsItsFirstAndLastRecords)
{
    TExchangeLog log;
    const int64_t bound = TExchangeLog::KeepHeadBytes + TExchangeLog::KeepTailBytes;
    // Each step: one text line of 4000 bytes and one received block of 16.
    const QString filler(1990, u'.');
    const uint8_t block[16] = {0x02, 0x00, 0x30};
    const int steps = int(3 * bound / 4000);
    for (int i = 0; i < steps; ++i) {
        log.AddLine(QStringLiteral("#%1 ").arg(i, 9, 10, QLatin1Char('0')) + filler);
        log.AddReceive(block, 16);
        ASSERT_LE(log.ReservedBytes(), bound + (1 << 20)) << i;
    }
    const QStringList lines = log.Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("#000000000 ")));
    // The last step whole: its text line, then its block's header and dump.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[lines.size() - 3].startsWith(QStringLiteral("#%1 ").arg(steps - 1, 9, 10, QLatin1Char('0'))));
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("Receive 16 Bytes ")));

    const QStringList gaps = lines.filter(QStringLiteral(" log entries left out here ("));
    ASSERT_EQ(gaps.size(), 1);
    const int64_t omitted = log.OmittedRecords();
    EXPECT_GT(omitted, 0);
    EXPECT_EQ(gaps[0], QStringLiteral("--- %1 log entries left out here (%2 bytes sent and received) ---")
                           .arg(omitted)
                           .arg(log.OmittedBytes()));
    // The entries kept and those left out make up the whole log.
    const int64_t keptTexts = lines.filter(QRegularExpression(QStringLiteral("^#\\d{9} "))).size();
    const int64_t keptBlocks = lines.filter(QRegularExpression(QStringLiteral("^Receive 16 Bytes "))).size();
    EXPECT_EQ(keptTexts + keptBlocks + omitted, 2 * int64_t(steps));
    EXPECT_EQ(log.OmittedBytes(), (steps - keptBlocks) * 16);
    // The first records come before the line, the last ones after it.
    const qsizetype at = lines.indexOf(gaps[0]);
    EXPECT_GT(at, lines.size() / 4);
    EXPECT_LT(at, lines.size() * 3 / 4);

    // Emptied at the next task, the log is whole again.
    log.Clear();
    log.AddReceive(block, 16);
    EXPECT_EQ(log.Lines().size(), 2);
    EXPECT_EQ(log.OmittedRecords(), 0);
}

// A snapshot being written out while the log goes on past its bound keeps
// every record it was taken with, also those the log then lets go.
TEST(ExchangeRecords, SnapshotKeepsRecordsTheLogLetsGoLater)
{
    TExchangeLog log;
    std::vector<uint8_t> big(1 << 20, 0x41);
    const int64_t bound = TExchangeLog::KeepHeadBytes + TExchangeLog::KeepTailBytes;
    while (log.ReservedBytes() < bound * 7 / 8) log.AddReceive(big.data(), int(big.size()));
    ASSERT_EQ(log.OmittedRecords(), 0);
    const TExchangeLog::TSnapshot snap = log.Snapshot();
    TExchangeLog::TSnapshot copy = snap;
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.log"));
    ASSERT_TRUE(snap.Save(first));
    for (int i = 0; i < 40; ++i) log.AddReceive(big.data(), int(big.size()));
    EXPECT_GT(log.OmittedRecords(), 0);
    const QString second = dir.filePath(QStringLiteral("second.log"));
    ASSERT_TRUE(copy.Save(second));
    EXPECT_EQ(QFileInfo(second).size(), QFileInfo(first).size());
    EXPECT_TRUE(ReadAll(second) == ReadAll(first));
}

TEST(StatusText, FormatsLikeTheProgressTextsWhenRead)
{
    using ExchangeLog::TStatusText;
    EXPECT_EQ(TStatusText::Make(QString(), 2560, 10240, TStatusText::Progress256).Text(),
              QStringLiteral("Finish 25.0%(10/40)"));
    EXPECT_EQ(TStatusText::Make(QString(), 1024, 2049, TStatusText::ProgressKB).Text(),
              QStringLiteral("Finish 33.3%(1/3)"));
    EXPECT_EQ(TStatusText::Make(QStringLiteral("plain"), 0, 0, TStatusText::Progress256).Text(),
              QStringLiteral("plain"));
    const TStatusText t = TStatusText::Make(QStringLiteral("x "), 5, 10, TStatusText::ProgressKB);
    EXPECT_EQ(t.Text(), t.Text());
    EXPECT_EQ(TStatusText(QStringLiteral("as is")).Text(), QStringLiteral("as is"));
}

}  // namespace
