#pragma once
// Test fixture pieces for the engine: a main window stand-in (ILinkHost), a
// message target that records what the engine posts and sends, and helpers
// that run a task while the main thread keeps handling events.
#include "CommThread.h"
#include "FakeLinkHost.h"
#include "FakeUsbPlatform.h"
#include "QtPump.h"
#include "SimPrinter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The main window stand-in of the engine tests.
using TFakeHost = TFakeLinkHost;

// Records every engine message with the status/error texts at that moment.
class TMessageRecorder : public QObject {
public:
    struct TRecord {
        int Msg;
        qintptr WParam;
        bool Blocking;   // delivered through a sent message (sender waiting)
        QString Status;
        QString Error;
    };
    TCommThread* Engine = nullptr;
    std::vector<TRecord> Records;

    bool event(QEvent* e) override
    {
        if (e->type() == TMessageEvent::EventType()) {
            auto* m = static_cast<TMessageEvent*>(e);
            TRecord r{m->Msg, m->WParam, m->Sent, QString(), QString()};
            if (Engine) {
                r.Status = Engine->StatusText(TTextWindow::Main);
                r.Error = Engine->ErrorText(TTextWindow::Main);
            }
            Records.push_back(r);
            return true;
        }
        return QObject::event(e);
    }
    int Count(int msg) const
    {
        int n = 0;
        for (const auto& r : Records) n += r.Msg == msg;
        return n;
    }
    QStringList StatusTexts() const
    {
        QStringList s;
        for (const auto& r : Records)
            if (r.Msg == UM_STATUSTEXT) s << r.Status;
        return s;
    }
    // The outcome of the last task recorded: 0 for UM_TASKDONE, else the
    // WParam of UM_TASKFAILED; -1 when neither came.
    int Outcome() const
    {
        int outcome = -1;
        for (const auto& r : Records) {
            if (r.Msg == UM_TASKDONE) outcome = 0;
            if (r.Msg == UM_TASKFAILED) outcome = int(r.WParam);
        }
        return outcome;
    }
};

// Starts a task and handles events until the engine is idle again.
// Returns false when the start was refused or the task did not end in time.
inline bool RunTask(TCommThread& engine, int task, int32_t p1 = 0, int32_t p2 = 0, int timeoutMs = 20000)
{
    if (!engine.StartTask(task, p1, p2)) return false;
    const bool ended = PumpUntil([&] { return !engine.IsBusy(); }, timeoutMs);
    // Let the posted outcome message arrive.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return ended;
}

// Shortened reply waits never go below this, so that the replies of a
// loaded machine (sanitizers, parallel tests) still count.
constexpr int kTestReplyWaitMs = 250;

// An engine on a fake main window, talking to a printer simulator; the
// engine itself is made by Start() so that each test picks its time scale.
struct TSimEngineTest : ::testing::Test {
    QTemporaryDir dir;
    TFakeHost host;
    TMessageRecorder target;
    std::unique_ptr<TPrinterSim> sim;
    std::unique_ptr<TCommThread> engine;
    // The engine's USB layer: it lists the simulator's USB stand-in once a
    // test chooses the USB link (UseUsb), nothing before.
    std::shared_ptr<TFakeUsbPlatform> usb = std::make_shared<TFakeUsbPlatform>();

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host.Folder = dir.path() + u'/';
        TSimOptions simOptions;
        simOptions.Usb = true;
        sim = std::make_unique<TPrinterSim>(simOptions);
    }
    void TearDown() override
    {
        if (engine) engine->Destroy();
        engine.reset();
        sim.reset();
    }
    void StartEngine(double scale, std::function<int64_t()> now = {})
    {
        TEngineOptions o;
        o.TimeScale = scale;
        o.MinReplyWaitMs = kTestReplyWaitMs;
        o.NowMs = std::move(now);
        o.UsbPlatform = usb;
        engine = std::make_unique<TCommThread>(&host, &target, o);
        target.Engine = engine.get();
    }
    // The link snapshot of the next task start.
    void UseSerial(const QString& port = {})
    {
        host.Snapshot = TLinkSnapshot{};
        host.Snapshot.Kind = TLinkKind::Serial;
        host.Snapshot.PortName = port.isEmpty() ? sim->SlavePath() : port;
        host.Snapshot.BaudText = QStringLiteral("9600");
    }
    void UseNet(const QString& ip = QStringLiteral("127.0.0.1"), int port = -1)
    {
        host.Snapshot = TLinkSnapshot{};
        host.Snapshot.Kind = TLinkKind::Net;
        host.Snapshot.IPAddress = ip;
        host.Snapshot.IPPort = port < 0 ? sim->Port() : port;
        host.Snapshot.BaudText = QStringLiteral("9600");
    }
    // The USB printer of the main window's box: the simulator's stand-in.
    void UseUsb()
    {
        host.Snapshot = TLinkSnapshot{};
        host.Snapshot.Kind = TLinkKind::USB;
        host.Snapshot.BaudText = QStringLiteral("9600");
        ChooseSimUsbPrinter();
    }
    void ChooseSimUsbPrinter()
    {
        usb->SetPrinters({TFakeUsbPlatform::Printer(QStringLiteral("0483"), QStringLiteral("5720"), QStringLiteral("SIM"),
                                                    sim->UsbPath())});
        host.Remember(QStringLiteral("VID_0483&PID_5720-Port_#0001.Hub_#0001"));
    }
    void UseLpt(int n)
    {
        host.Snapshot = TLinkSnapshot{};
        host.Snapshot.Kind = TLinkKind::LPT;
        host.Snapshot.BaudText = QStringLiteral("9600");
        host.FLptNo = n;
    }
};
