#pragma once
// Shared fixture of the transfer task tests: an engine, its fake main
// window and message target, and a printer simulator to talk to.
#include "CommThreadTestPeer.h"
#include "EngineFixture.h"
#include "ExchangeLog.h"
#include "SimPrinter.h"
#include "uDef.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <memory>
#include <string>

// Readable QString values in failure messages.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace TransferTest {

// 600 ms query wait -> 60 ms, 3000 ms acknowledgement wait -> 300 ms.
constexpr double kScale = 0.1;

enum class TLink { Serial, Udp, Parallel };

inline std::string LinkName(const ::testing::TestParamInfo<TLink>& info)
{
    switch (info.param) {
    case TLink::Serial: return "Serial";
    case TLink::Udp: return "Udp";
    case TLink::Parallel: return "Parallel";
    }
    return "Unknown";
}

// Parameter values in test listings and failure messages.
inline void PrintTo(TLink link, std::ostream* os)
{
    *os << LinkName(::testing::TestParamInfo<TLink>(link, 0));
}

// Deterministic bytes, different for each seed.
inline QByteArray Pattern(int size, int seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) out[i] = char((i * 31 + seed * 97 + (i >> 8) * 13) & 0xFF);
    return out;
}

// A clock that moves on by 100 ms at every reading, so that every progress
// step is announced.
inline std::function<int64_t()> StepClock()
{
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    return [now] { return now->fetch_add(100) + 100; };
}

inline QString ProgressText(int done, int total)
{
    return ExchangeLog::ProgressText(QString(), done, total);
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Transfer : TSimEngineTest {
    void SetUp() override
    {
        TSimEngineTest::SetUp();
        uDef::RestoreBuiltInTexts();
        uDef::LptInterval = 20;
        uDef::WaitTimeMs = 0;
        uDef::SetDeviceModel(QString());
        uDef::SetFirmwareModel(QString());
    }
    void TearDown() override
    {
        TSimEngineTest::TearDown();
        uDef::WaitTimeMs = 5000;
        uDef::LptInterval = 100;
    }
    void Start(double scale = kScale, std::function<int64_t()> now = {})
    {
        StartEngine(scale, std::move(now));
        TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int n) {
            return n == 1 ? sim->ParallelPath() : QStringLiteral("/nonexistent/lp");
        });
    }
    // The link snapshot of the next task start.
    void Use(TLink link)
    {
        host.Snapshot = TLinkSnapshot{};
        host.Snapshot.Kind = link == TLink::Udp        ? TLinkKind::Net
                             : link == TLink::Parallel ? TLinkKind::LPT
                                                       : TLinkKind::Serial;
        host.Snapshot.BaudText = QStringLiteral("115200");
        host.Snapshot.PortName = sim->SlavePath();
        host.Snapshot.IPAddress = QStringLiteral("127.0.0.1");
        host.Snapshot.IPPort = sim->Port();
        host.FLptNo = 1;
    }
    void SetList(const QStringList& files, const QStringList& kinds, const QStringList& commands,
                 const QStringList& addresses)
    {
        engine->FFileList = files;
        engine->FKindList = kinds;
        engine->FCommandList = commands;
        engine->FAddressList = addresses;
    }
    // The posted status messages: one per announcement. The recorder shows
    // the status text at the moment it handles a message; a worker that need
    // not wait for the main thread (UDP, parallel, raw writes) may already
    // have set a later text by then. So the count must match, the i-th
    // message shows the i-th expected text or a later one, in order, and the
    // last one shows the last text.
    void ExpectAnnounced(const QStringList& expected)
    {
        const QStringList seen = target.StatusTexts();
        const std::string shown = Join(seen);
        ASSERT_EQ(seen.size(), expected.size()) << shown;
        qsizetype from = 0;
        for (qsizetype i = 0; i < seen.size(); ++i) {
            const qsizetype k = expected.indexOf(seen[i], std::max(i, from));
            ASSERT_GE(k, 0) << "message " << i << " of " << shown;
            from = k;
        }
        if (!seen.isEmpty()) {
            EXPECT_EQ(seen.back(), expected.back()) << shown;
        }
    }
    static std::string Join(const QStringList& texts)
    {
        return ("[" + texts.join(QStringLiteral(" | ")) + "]").toStdString();
    }
    QString LogText() const { return QString::fromLatin1(ReadFile(dir.path() + QStringLiteral("/debug.log"))); }
    TSimLink SimLink(TLink link) const
    {
        return link == TLink::Serial ? TSimLink::Serial : link == TLink::Udp ? TSimLink::Udp : TSimLink::Parallel;
    }
};

}  // namespace TransferTest
