// The engine's link over USB against the printer simulator: the USB layer
// lists one printer whose node is the simulator's USB stand-in.
#include "FakeLinkHost.h"
#include "CommThread.h"
#include "SimPrinter.h"
#include "USBComm.h"
#include "UsbTestSupport.h"
#include "uDef.h"

#include <QTemporaryDir>

using namespace usbtest;

namespace {

// The list entry of the simulated printer: the ids from its device path in upper case, then "-"
// and its location. Selecting it leaves 0483 as the vendor id and 5720 as the product id.
const QString kSimPrinter = QStringLiteral("VID_0483&PID_5720-Port_#0001.Hub_#0001");

class TUsbHost : public TFakeLinkHost {
public:
    TUsbHost()
    {
        Snapshot.Kind = TLinkKind::USB;
        Snapshot.BaudText = QStringLiteral("115200");
    }
};

// The engine's message target: records the message numbers.
class TTarget : public QObject {
public:
    // Takes only the engine's own event type, for which the cast below holds; the rest goes to
    // QObject. Returning true marks the message as handled.
    bool event(QEvent* e) override
    {
        if (e->type() != TMessageEvent::EventType()) return QObject::event(e);
        Messages.push_back(static_cast<TMessageEvent*>(e)->Msg);
        return true;
    }
    bool Has(int msg) const { return std::find(Messages.begin(), Messages.end(), msg) != Messages.end(); }
    std::vector<int> Messages;
};

// Joins a simulator, a fake USB platform and a real engine. Each test starts tasks through Run and
// then judges them by the messages in target and the frames in sim.
class UsbLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSimOptions options;
        options.Serial = options.Udp = options.Parallel = false;
        options.Usb = true;
        sim = std::make_unique<TPrinterSim>(options);
        host.Folder = dir.path() + u'/';
        // The device node is the simulator's path, so the simulator has to exist before the
        // printer can be listed.
        fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "SIM", sim->UsbPath())});
        TEngineOptions engineOptions;
        engineOptions.TimeScale = 0.05;
        engineOptions.MinReplyWaitMs = 250;  // replies of a loaded machine still count
        engineOptions.UsbPlatform = fake;
        engine = std::make_unique<TCommThread>(&host, &target, engineOptions);
        host.SetUsbDevice(kSimPrinter);
    }
    void TearDown() override
    {
        engine.reset();
        SetApplicationErrorReporter(nullptr);
    }

    // Runs a task to its end; true when it ended in time.
    bool Run(int task)
    {
        if (!engine->StartTask(task, 0, 0)) return false;
        return WaitFor([&] { return !engine->IsBusy(); }, 20000);
    }

    // Members are destroyed in reverse order, so the engine goes before the simulator, the
    // platform, the target and the host it was given.
    QTemporaryDir dir;
    TUsbHost host;
    TTarget target;
    std::shared_ptr<TFakeUsbPlatform> fake = std::make_shared<TFakeUsbPlatform>();
    std::unique_ptr<TPrinterSim> sim;
    std::unique_ptr<TCommThread> engine;
};

}  // namespace

TEST_F(UsbLink, LinkTestReadsTheModelAndKeepsTheDeviceOpen)
{
    // No task has run yet, so the list reached the host during SetUp.
    EXPECT_EQ(host.UsbItems, QStringList{kSimPrinter});
    ASSERT_TRUE(Run(ctTestConnection));
    EXPECT_TRUE(target.Has(UM_LINKOK));
    EXPECT_FALSE(target.Has(UM_LINKFAILED));
    EXPECT_EQ(uDef::DeviceModel(), "SIM-0001");
    EXPECT_FALSE(sim->FramesWithCommand(0x30).empty());
    for (const TSimFrame& f : sim->Frames()) EXPECT_EQ(f.Link, TSimLink::Usb);
    // The USB device stays open between tasks.
    EXPECT_TRUE(engine->FUSBComm->IsOpen());

    // A second task finds it open and only identifies the printer again.
    sim->SetBehaviour([] {
        // The changed model shows that the second task really asks again: a kept answer would
        // still read SIM-0001.
        TSimBehaviour b;
        b.Model = QByteArrayLiteral("SIM-0002");
        return b;
    }());
    // Without this the UM_LINKOK of the first run would satisfy the check below.
    target.Messages.clear();
    ASSERT_TRUE(Run(ctTestConnection));
    EXPECT_TRUE(target.Has(UM_LINKOK));
    EXPECT_EQ(uDef::DeviceModel(), "SIM-0002");
}

TEST_F(UsbLink, SilentPrinterFailsTheTestButStaysOpen)
{
    TSimBehaviour silent;
    silent.SilentAll = true;
    sim->SetBehaviour(silent);
    ASSERT_TRUE(Run(ctTestConnection));
    EXPECT_TRUE(target.Has(UM_LINKFAILED));
    EXPECT_EQ(engine->ErrorText(TTextWindow::Main), "Connecting Failed");
    EXPECT_EQ(sim->FramesWithCommand(0x30).size(), 3u);  // three tries
    EXPECT_TRUE(engine->FUSBComm->IsOpen());
}

// Closing the program while the link test waits for the printer's answer:
// the USB port hands its block to the main thread, which handles it while it
// waits for the engine to end.
TEST_F(UsbLink, ClosingDuringALinkTestGetsThePrintersAnswer)
{
    sim->ChangeBehaviour([](TSimBehaviour& b) { b.ReplyDelayMs = 50; });
    ASSERT_TRUE(engine->StartTask(ctTestConnection, 0, 0));
    // No event handled here: the answer can only arrive while Destroy waits.
    ASSERT_TRUE(sim->WaitForFrames(1, 5000));
    engine->Destroy();
    QCoreApplication::processEvents();
    EXPECT_TRUE(target.Has(UM_LINKOK));
    EXPECT_FALSE(target.Has(UM_LINKFAILED));
    EXPECT_EQ(sim->FramesWithCommand(0x30).size(), 1u);  // answered at the first try
}

TEST_F(UsbLink, NoPrinterOfTheChosenNameFailsTheTest)
{
    // The product id 2222 occurs nowhere in the listed printer's path, so the open matches nothing
    // and no frame reaches the simulator.
    host.SetUsbDevice(QStringLiteral("VID_1111&PID_2222-Port_#0001.Hub_#0001"));
    ASSERT_TRUE(Run(ctTestConnection));
    EXPECT_TRUE(target.Has(UM_LINKFAILED));
    EXPECT_FALSE(engine->FUSBComm->IsOpen());
    EXPECT_TRUE(sim->Frames().empty());
}

TEST_F(UsbLink, HotPlugDuringAUsbTaskNeitherCrashesNorSticks)
{
    QStringList reported;
    SetApplicationErrorReporter([&](const QString& m) { reported << m; });
    for (int round = 0; round < 4; ++round) {
        target.Messages.clear();
        ASSERT_TRUE(engine->StartTask(ctTestConnection, 0, 0));
        // Events while the task opens, queries and waits.
        for (int i = 0; i < 3; ++i) {
            // Each round signals arrival, removal, arrival.
            fake->Signal(i % 2 ? TUsbHotPlugAction::Removal : TUsbHotPlugAction::Arrival);
            // The pause grows with the round (5, 12, 19, 26), so the events fall into different
            // phases of the task.
            Spin(5 + round * 7);
        }
        ASSERT_TRUE(WaitFor([&] { return !engine->IsBusy(); }, 20000)) << "worker stuck";
        // Either result is accepted, but the task has to report one of them.
        EXPECT_TRUE(target.Has(UM_LINKOK) || target.Has(UM_LINKFAILED));
    }
    // After the storm the printer still answers over the reopened device.
    target.Messages.clear();
    ASSERT_TRUE(Run(ctTestConnection));
    EXPECT_TRUE(target.Has(UM_LINKOK));
    EXPECT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();
}

TEST_F(UsbLink, SettingTaskSendsItsPacketOverUsb)
{
    ASSERT_TRUE(Run(ctRestoreDefaults));
    EXPECT_TRUE(target.Has(UM_TASKDONE));
    EXPECT_FALSE(target.Has(UM_TASKFAILED));
    const auto frames = sim->Frames();
    // Stops the test here if the count differs, as both frames are indexed below.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Command, 0x30);  // identification on every opening
    EXPECT_EQ(frames[1].Command, 0x79);
    EXPECT_EQ(frames[1].Raw.size(), 16);
    EXPECT_EQ(engine->StatusText(TTextWindow::Para), uDef::sMsg16);
    EXPECT_TRUE(engine->FUSBComm->IsOpen());
}

// Two printers whose ids cross (the first one's product id is the second
// one's vendor id): each link test reaches the printer chosen in the main
// window's box, whichever was open before.
TEST_F(UsbLink, EachChoiceOfTwoPrintersWithCrossingIdsReachesIt)
{
    TSimOptions options;
    options.Serial = options.Udp = options.Parallel = false;
    options.Usb = true;
    TPrinterSim other(options);
    const QString first = QStringLiteral("VID_1234&PID_0483-Port_#0001.Hub_#0001");
    const QString second = QStringLiteral("VID_0483&PID_5720-Port_#0002.Hub_#0001");
    fake->SetPrinters({TFakeUsbPlatform::Printer("1234", "0483", "A", sim->UsbPath(), 1),
                       TFakeUsbPlatform::Printer("0483", "5720", "B", other.UsbPath(), 2)});
    TPrinterSim* const printers[2] = {sim.get(), &other};
    const QString names[2] = {first, second};
    for (const int chosen : {1, 0, 0, 1, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "printer " << chosen << " chosen");
        sim->ClearRecords();
        other.ClearRecords();
        target.Messages.clear();
        host.SetUsbDevice(names[chosen]);
        ASSERT_TRUE(Run(ctTestConnection));
        EXPECT_TRUE(target.Has(UM_LINKOK));
        EXPECT_FALSE(printers[chosen]->FramesWithCommand(0x30).empty());
        EXPECT_TRUE(printers[1 - chosen]->Frames().empty());
    }
}
