// debug.log as the engine writes it after a task: the send and receive
// lines and dumps of what really went over the link, stamped with the local
// time of each moment, written through a file that replaces the earlier one.
#include "EngineFixture.h"
#include "ExchangeLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace {

// Fixture with a reader for files in the test's directory. The name is a parameter because one
// test also reads the file a link points to; "<missing>" keeps an absent file apart from an empty
// one.
struct DebugLog : TSimEngineTest {
    QByteArray Read(const QString& name = QStringLiteral("debug.log")) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// The entries of a log: header line and the dump lines that follow it.
struct TEntry {
    QString Header;
    QStringList Dump;
};

// Cuts the file at CR LF and adds each line indented by four spaces to the entry before it. The
// text after the last CR LF must be empty and is dropped; an empty file gives no entries. Latin-1
// turns each byte into one character, so the dump columns stay in place.
std::vector<TEntry> Entries(const QByteArray& file)
{
    std::vector<TEntry> out;
    QStringList lines = QString::fromLatin1(file).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.last().isEmpty()) << "every line ends with CR LF";
    lines.removeLast();
    for (const QString& l : lines) {
        if (l.startsWith(QStringLiteral("    ")) && !out.empty()) out.back().Dump << l;
        else out.push_back({l, {}});
    }
    return out;
}

// Checks the log against the simulator's own record of the link: the entries must cover each
// direction's bytes in order, without gaps, and their times must lie within the run and never go
// back.
TEST_F(DebugLog, HoldsTheBytesOfTheLinkAtTheLocalTimeOfEachMoment)
{
    StartEngine(1.0);
    UseSerial();
    // One millisecond of margin on each side, as the stamps are only exact to the millisecond.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);

    const std::vector<TEntry> entries = Entries(Read());
    ASSERT_GE(entries.size(), 4u);
    const QByteArray sent = sim->Received(TSimLink::Serial);
    const QByteArray replies = sim->Sent(TSimLink::Serial);
    QByteArray logSent, logReceived;
    static const QRegularExpression stamp(QStringLiteral(" (\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\d\\d\\d) $"));
    QDateTime last = before;
    for (const TEntry& e : entries) {
        const QRegularExpressionMatch m = stamp.match(e.Header);
        ASSERT_TRUE(m.hasMatch()) << e.Header.toStdString();
        // The log writes the year with two digits; "20" is put in front so that it is not read as
        // a year of another century.
        const QDateTime at = QDateTime::fromString(QStringLiteral("20") + m.captured(1),
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss zzz"));
        EXPECT_GE(at, before) << e.Header.toStdString();
        EXPECT_LE(at, after) << e.Header.toStdString();
        EXPECT_GE(at, last) << e.Header.toStdString();
        last = at;
        static const QRegularExpression count(QStringLiteral("^(Send|Receive) (\\d+) Bytes "));
        const QRegularExpressionMatch c = count.match(e.Header);
        if (!c.hasMatch()) {
            EXPECT_TRUE(e.Header.startsWith(QStringLiteral("Open")) || e.Header.startsWith(QStringLiteral("Close")))
                << e.Header.toStdString();
            continue;
        }
        const bool isSend = c.captured(1) == QStringLiteral("Send");
        QByteArray& log = isSend ? logSent : logReceived;
        const QByteArray& link = isSend ? sent : replies;
        const int n = c.captured(2).toInt();
        // The bytes already matched in this direction give the offset of the next entry: after a
        // send of 25, the next send starts at byte 25. If the log claims more than the link
        // carried, mid returns fewer bytes and the size check stops the test.
        const QByteArray bytes = link.mid(log.size(), n);
        ASSERT_EQ(bytes.size(), n) << e.Header.toStdString();
        EXPECT_EQ(e.Dump, ExchangeLog::HexDump(reinterpret_cast<const uint8_t*>(bytes.constData()), n))
            << e.Header.toStdString();
        log += bytes;
    }
    // The loop only proves that what was logged is right; these two catch bytes at the end that
    // were never logged.
    EXPECT_EQ(logSent, sent);
    EXPECT_EQ(logReceived, replies);
    EXPECT_TRUE(entries.front().Header.startsWith(QStringLiteral("Open") + sim->SlavePath() + u' '));
    EXPECT_EQ(QStringList(engine->LogLines()).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
              QString::fromLatin1(Read()));
}

// A log written in place would follow the link and overwrite elsewhere.txt. Replacing the
// directory entry leaves that file alone and puts an ordinary file where the link was.
TEST_F(DebugLog, PlantedLinkIsReplacedAndItsTargetKept)
{
    const QString victim = dir.filePath(QStringLiteral("elsewhere.txt"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not the log");
    }
    ASSERT_EQ(::symlink(victim.toLocal8Bit().constData(), dir.filePath(QStringLiteral("debug.log")).toLocal8Bit().constData()),
              0);
    StartEngine(1.0);
    UseNet();
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(Read(QStringLiteral("elsewhere.txt")), QByteArray("not the log"));
    EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("debug.log"))).isSymLink());
    EXPECT_TRUE(Read().startsWith("Send 25 Bytes "));
}

}  // namespace
