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
#include <mutex>
#include <string>

// Readable QString values in failure messages.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace TransferTest {

// 600 ms query wait -> 60 ms, 3000 ms acknowledgement wait -> 300 ms.
constexpr double kScale = 0.1;

enum class TLink { Serial, Udp, Parallel, Usb };

inline std::string LinkName(const ::testing::TestParamInfo<TLink>& info)
{
    switch (info.param) {
    case TLink::Serial: return "Serial";
    case TLink::Udp: return "Udp";
    case TLink::Parallel: return "Parallel";
    case TLink::Usb: return "Usb";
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
// step is announced. onRead, when given, is called at each reading first.
inline std::function<int64_t()> StepClock(std::function<void()> onRead = {})
{
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    return [now, onRead] {
        if (onRead) onRead();
        return now->fetch_add(100) + 100;
    };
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
        FAnnouncing = false;
        StartEngine(scale, std::move(now));
        TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int n) {
            return n == 1 ? sim->ParallelPath() : QStringLiteral("/nonexistent/lp");
        });
    }
    // Start with a clock that steps past the 70 ms rule at every reading,
    // so that every status text is announced, and that notes each text as
    // it is announced, for ExpectAnnounced. The engine reads the clock once
    // per status text, under the text lock, right after storing the text.
    void StartAnnouncing(double scale = kScale)
    {
        {
            std::lock_guard<std::mutex> lock(FAnnouncedLock);
            FAnnounced.clear();
        }
        Start(scale, StepClock([this] {
            const QString text = TCommThreadTestPeer::StatusTextUnderTextLock(*engine, TTextWindow::Main);
            std::lock_guard<std::mutex> lock(FAnnouncedLock);
            FAnnounced << text;
        }));
        FAnnouncing = true;
    }
    // The link snapshot of the next task start.
    void Use(TLink link)
    {
        host.Snapshot = TLinkSnapshot{};
        host.Snapshot.Kind = link == TLink::Udp        ? TLinkKind::Net
                             : link == TLink::Parallel ? TLinkKind::LPT
                             : link == TLink::Usb      ? TLinkKind::USB
                                                       : TLinkKind::Serial;
        host.Snapshot.BaudText = QStringLiteral("115200");
        host.Snapshot.PortName = sim->SlavePath();
        host.Snapshot.IPAddress = QStringLiteral("127.0.0.1");
        host.Snapshot.IPPort = sim->Port();
        host.FLptNo = 1;
        if (link == TLink::Usb) ChooseSimUsbPrinter();
    }
    void SetList(const QStringList& files, const QStringList& kinds, const QStringList& commands,
                 const QStringList& addresses)
    {
        engine->FFileList = files;
        engine->FKindList = kinds;
        engine->FCommandList = commands;
        engine->FAddressList = addresses;
    }
    // The status texts announced since StartAnnouncing, exactly and in
    // order, each with its own posted message. The texts are taken as they are announced: when the window
    // handles a message, a worker that need not wait for the main thread
    // (UDP, parallel, raw writes) may already have set a later text.
    void ExpectAnnounced(const QStringList& expected)
    {
        ASSERT_TRUE(FAnnouncing) << "start the engine with StartAnnouncing";
        QStringList announced;
        {
            std::lock_guard<std::mutex> lock(FAnnouncedLock);
            announced = FAnnounced;
        }
        EXPECT_EQ(Join(announced), Join(expected));
        const QStringList seen = target.StatusTexts();
        EXPECT_EQ(seen.size(), announced.size()) << "messages " << Join(seen) << " for " << Join(announced);
        if (!seen.isEmpty() && !expected.isEmpty()) {
            EXPECT_EQ(seen.back(), expected.back()) << Join(seen);
        }
    }
    static std::string Join(const QStringList& texts)
    {
        return ("[" + texts.join(QStringLiteral(" | ")) + "]").toStdString();
    }
    QString LogText() const { return QString::fromLatin1(ReadFile(dir.path() + QStringLiteral("/debug.log"))); }
    TSimLink SimLink(TLink link) const
    {
        switch (link) {
        case TLink::Serial: return TSimLink::Serial;
        case TLink::Udp: return TSimLink::Udp;
        case TLink::Parallel: return TSimLink::Parallel;
        case TLink::Usb: return TSimLink::Usb;
        }
        return TSimLink::Serial;
    }

private:
    std::mutex FAnnouncedLock;
    QStringList FAnnounced;
    bool FAnnouncing = false;
};

}  // namespace TransferTest
