// USB printers arriving and leaving: udev events reaching the component's
// events (a umockdev test bed), and the engine's handlers refilling the
// main window's USB device box and reopening the remembered printer.
#include "FakeLinkHost.h"
#include "CommThread.h"
#include "Exceptions.h"
#include "USBComm.h"
#include "UsbTestSupport.h"
#include "uDef.h"

#include <QTemporaryDir>

#include <sys/file.h>

using namespace usbtest;

// ---------------------------------------------------------------------------
// udev events to the component's events

namespace {

// Hook stores lambdas that point back at this counter, so it has to stay at the same address while
// events are being processed.
struct TEventCounter {
    int arrivals = 0;
    int removals = 0;
    void Hook(TUSBComm& usb)
    {
        usb.OnUSBArrival = [this](QObject*) { ++arrivals; };
        usb.OnUSBRemove = [this](QObject*) { ++removals; };
    }
};

}  // namespace

TEST(UsbHotPlugEvents, ArrivalAndRemovalOfAPrinter)
{
    // The bed is set up before the component, because the component's udev watch reaches the mock
    // devices only if the bed already lives when the watch starts.
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    TUSBComm usb(nullptr, MakeSystemUsbPlatform());
    TEventCounter count;
    count.Hook(usb);

    // Adding the node sends its "add" event.
    const auto printer = bed.AddPrinter("1-3", "0483", "5720", "PRN", 0);
    ASSERT_TRUE(WaitFor([&] { return count.arrivals >= 1; }));
    // The wait ends at the first arrival, so a surplus event could still be on its way. The extra
    // 50 ms let it come in before the exact count is checked.
    Spin(50);
    EXPECT_EQ(count.arrivals, 1);  // the usb device and interface events do not count
    EXPECT_EQ(count.removals, 0);

    // The node's own "remove" is what has to be counted. Taking the whole usb_device away
    // afterwards must not raise the count to two.
    bed.Uevent(printer.Lp, "remove");
    bed.Remove(printer.Device);
    ASSERT_TRUE(WaitFor([&] { return count.removals >= 1; }));
    Spin(50);
    EXPECT_EQ(count.arrivals, 1);
    EXPECT_EQ(count.removals, 1);
}

TEST(UsbHotPlugEvents, OtherDevicesAndActionsFireNothing)
{
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    // A printer present before the watch starts; its node will only change.
    const auto printer = bed.AddPrinter("1-3", "0483", "5720", "PRN", 0);
    // Created after the printer, so the "add" event of its node is already past and the expected
    // arrival count is zero.
    TUSBComm usb(nullptr, MakeSystemUsbPlatform());
    TEventCounter count;
    count.Hook(usb);

    // A serial adapter, a HID device's usbmisc node, a plain USB device.
    const std::string tty = bed.AddNode(bed.RootHub(), "ttyUSB0", "tty", "ttyUSB0", 188, 0);
    const std::string hid = bed.Add("usb", "1-4", &bed.RootHub(), {"idVendor", "046d", "idProduct", "c077"},
                                    {"DEVTYPE", "usb_device"});
    // This node shares the usbmisc subsystem and major number 180 with printer nodes, so a filter
    // that looked at the subsystem alone would wrongly count it.
    const std::string hiddev = bed.AddNode(hid, "hiddev0", "usbmisc", "usb/hiddev0", 180, 96);
    bed.Uevent(tty, "add");
    bed.Uevent(hid, "add");
    bed.Uevent(hiddev, "add");
    bed.Uevent(hiddev, "remove");
    // Here the device is right and the action is wrong, the reverse of the events above.
    bed.Uevent(printer.Lp, "change");
    // A marker event that must come through, so that the wait has an end.
    bed.Uevent(printer.Lp, "remove");
    // A wrongly counted hiddev removal would end this wait early, but the marker would then bring
    // the count to two and fail the exact check below.
    ASSERT_TRUE(WaitFor([&] { return count.removals >= 1; }));
    Spin(50);
    EXPECT_EQ(count.arrivals, 0);
    EXPECT_EQ(count.removals, 1);
}

TEST(UsbHotPlugEvents, PrinterWithTwoPrinterInterfacesGivesTwoEvents)
{
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    TUSBComm usb(nullptr, MakeSystemUsbPlatform());
    TEventCounter count;
    count.Hook(usb);
    // Both interfaces have class 07, so AddPrinter creates lp0 and lp1 under one usb_device and
    // two node events follow.
    bed.AddPrinter("1-2", "1fc9", "2016", "DUAL", 0, nullptr, false, {{"07", "00"}, {"07", "01"}});
    ASSERT_TRUE(WaitFor([&] { return count.arrivals >= 2; }));
    Spin(50);
    EXPECT_EQ(count.arrivals, 2);

    QStringList names;
    usb.ListDevices(names);
    // Sorted because the order in which udev lists the two interfaces is not part of what is
    // tested. The MI part is what keeps the two names of one device apart.
    names.sort();
    EXPECT_EQ(names, (QStringList{"VID_1FC9&PID_2016&MI_00-Port_#0002.Hub_#0001",
                                  "VID_1FC9&PID_2016&MI_01-Port_#0002.Hub_#0001"}));
}

TEST(UsbHotPlugEvents, HandlerFailureGoesToTheErrorReporter)
{
    auto fake = std::make_shared<TFakeUsbPlatform>();
    TUSBComm usb(nullptr, fake);
    // Monitoring starts in the component's constructor, before a handler is assigned or a device
    // opened.
    EXPECT_TRUE(fake->FMonitoring.load());
    QStringList reported;
    // The reporter is shared by the whole process and this lambda refers to a local list, so it
    // has to be taken out again before the test returns.
    SetApplicationErrorReporter([&](const QString& m) { reported << m; });
    int removals = 0;
    usb.OnUSBArrival = [](QObject*) { throw ECommsError(QStringLiteral("Error open USB DEVICE ")); };
    usb.OnUSBRemove = [&](QObject*) { ++removals; };
    fake->Signal(TUsbHotPlugAction::Arrival);
    fake->Signal(TUsbHotPlugAction::Removal);
    // The removal was signalled second, so its arrival here shows that the exception from the
    // first handler did not stop later events. EXPECT is used rather than ASSERT so that a timeout
    // still reaches the line that resets the reporter.
    EXPECT_TRUE(WaitFor([&] { return removals == 1; }));
    EXPECT_EQ(reported, QStringList{"Error open USB DEVICE "});
    SetApplicationErrorReporter(nullptr);
}

TEST(UsbHotPlugEvents, UnassignedEventsAreSkipped)
{
    // The test keeps its own reference to the platform, so the monitoring flag can still be read
    // once the component is gone.
    auto fake = std::make_shared<TFakeUsbPlatform>();
    auto usb = std::make_unique<TUSBComm>(nullptr, fake);
    fake->Signal(TUsbHotPlugAction::Arrival);
    fake->Signal(TUsbHotPlugAction::Removal);
    Spin(50);
    usb.reset();
    EXPECT_FALSE(fake->FMonitoring.load());  // the watch ends with the component
}

// ---------------------------------------------------------------------------
// The engine's handlers

namespace {

using TFakeHost = TFakeLinkHost;

// These names must equal what the component builds from the fixture's printers. For b, the ids
// 0fe6 and 811e with port 2 and hub 1 give VID_0FE6&PID_811E-Port_#0002.Hub_#0001, with the hex
// digits in upper case.
const QString kPrinterA = QStringLiteral("VID_0483&PID_5720-Port_#0001.Hub_#0001");
const QString kPrinterB = QStringLiteral("VID_0FE6&PID_811E-Port_#0002.Hub_#0001");

// Runs a real engine against a fake main window and a fake USB layer, with two pseudo-terminals as
// printer nodes. A test changes the list of present printers first and then triggers the handler,
// either through Signal and the event loop or by calling it directly, in which case the results
// can be checked right after the call.
class UsbHotPlugEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.Folder = dir.path() + u'/';
        a = TFakeUsbPlatform::Printer("0483", "5720", "A", ptyA.SlavePath(), 1, 1);
        b = TFakeUsbPlatform::Printer("0fe6", "811e", "B", ptyB.SlavePath(), 2, 1);
        // The texts are global, so a test must not inherit what an earlier one loaded.
        uDef::RestoreBuiltInTexts();
    }
    void TearDown() override
    {
        engine.reset();
        // Also covers tests that left early through an ASSERT, whose reporter lambda refers to
        // locals that no longer exist.
        SetApplicationErrorReporter(nullptr);
    }
    // The printers are set before the engine is built because it fills the device box during
    // construction. The time scale of 0.01 shortens the 300 ms connection pause to about 3 ms.
    void Start(std::vector<TUsbPrinterInterface> present)
    {
        fake->SetPrinters(std::move(present));
        TEngineOptions options;
        options.TimeScale = 0.01;
        options.UsbPlatform = fake;
        engine = std::make_unique<TCommThread>(&host, &notify, options);
    }
    // Valid only once the engine exists, so a test has to call Start or build the engine itself
    // first.
    TUSBComm& Usb() { return *engine->FUSBComm; }
    QString Status() { return engine->StatusText(TTextWindow::Main); }
    // Which printer the component has open: the one that receives a byte.
    QString OpenPrinter()
    {
        const uint8_t probe = 0x7E;
        // SendData only queues the byte, so success here does not yet tell which printer gets it.
        // A closed port and a refused block both count as "none".
        if (!Usb().IsOpen() || !Usb().SendData(&probe, 1)) return QStringLiteral("none");
        // ReadSome checks its deadline between polls of 50 ms, so a silent side costs about 50 ms
        // despite the limit of 10. A hundred rounds over both sides therefore give up after
        // roughly ten seconds. The comparison is with exactly one byte, so other output waiting on
        // the line would make it fail.
        for (int round = 0; round < 100; ++round) {
            if (TPty::ReadSome(ptyA.Master(), 1, 10) == "\x7E") return QStringLiteral("A");
            if (TPty::ReadSome(ptyB.Master(), 1, 10) == "\x7E") return QStringLiteral("B");
        }
        return QStringLiteral("silent");
    }

    QTemporaryDir dir;
    TFakeHost host;
    QObject notify;
    std::shared_ptr<TFakeUsbPlatform> fake = std::make_shared<TFakeUsbPlatform>();
    TPty ptyA, ptyB;
    TUsbPrinterInterface a, b;
    // Declared last and so destroyed first, while the host, the platform and the pseudo-terminals
    // it uses still exist.
    std::unique_ptr<TCommThread> engine;
};

}  // namespace

TEST_F(UsbHotPlugEngine, OnlyPrinterUnpluggedAndPluggedInAgain)
{
    Start({a});
    EXPECT_EQ(host.UsbItems, QStringList{kPrinterA});  // listed at start-up
    host.Remember(kPrinterA);
    Usb().SelectDevice(kPrinterA);
    ASSERT_NO_THROW(Usb().Open());

    // Unplugged: closed, box emptied and its text cleared, status emptied,
    // nothing opened; the remembered name stays.
    fake->SetPrinters({});
    // A visible old text is needed here, otherwise an empty status would not prove that the
    // removal handler ran.
    engine->SetWindowTexts(TTextWindow::Main, QStringLiteral("old status"), QString());
    fake->Signal(TUsbHotPlugAction::Removal);
    ASSERT_TRUE(WaitFor([&] { return !Usb().IsOpen() && Status().isEmpty(); }));
    // Leaves time for a mistaken reopening, which would come after the shortened pause, to show up
    // in the checks below.
    Spin(20);
    EXPECT_TRUE(host.UsbItems.isEmpty());
    EXPECT_EQ(host.UsbIndex, -1);
    EXPECT_EQ(host.UsbText, "");
    EXPECT_EQ(host.UsbDevice(), kPrinterA);
    EXPECT_FALSE(Usb().IsOpen());

    // Plugged in again: selected, opened, connection texts.
    fake->SetPrinters({a});
    fake->Signal(TUsbHotPlugAction::Arrival);
    ASSERT_TRUE(WaitFor([&] { return Usb().IsOpen(); }));
    EXPECT_EQ(host.UsbItems, QStringList{kPrinterA});
    EXPECT_EQ(host.UsbIndex, 0);
    EXPECT_EQ(Status(), uDef::Get(uDef::sMsg4));
    EXPECT_EQ(OpenPrinter(), "A");
}

TEST_F(UsbHotPlugEngine, ConnectionTextsAroundThePause)
{
    TEngineOptions options;
    options.TimeScale = 1.0;  // the real 300 ms between the two texts
    options.UsbPlatform = fake;
    fake->SetPrinters({a});
    // Built by hand instead of through Start, which would shorten the pause too much for the
    // watcher to catch its text.
    engine = std::make_unique<TCommThread>(&host, &notify, options);
    host.Remember(kPrinterA);

    // Watch the status text from another thread while the handler runs:
    // "连接..." stands for the 300 ms of the pause.
    std::atomic<bool> stop{false}, watching{false};
    std::mutex seenLock;
    QStringList seen;
    // From here to the join nothing may return early, so no ASSERT is used: destroying a
    // std::thread that is still joinable terminates the program.
    std::thread watcher([&] {
        while (!stop.load()) {
            const QString s = engine->StatusText(TTextWindow::Main);
            {
                std::lock_guard<std::mutex> lock(seenLock);
                // Records changes only, so a text that stays for 300 samples makes one entry.
                if (seen.isEmpty() || seen.last() != s) seen << s;
            }
            watching.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QStringList atBoxFill;  // the status when the box is emptied and filled
    // Hooked up after the engine was built, so the filling at start-up is not recorded.
    host.OnItemsSet = [&] { atBoxFill << engine->StatusText(TTextWindow::Main); };
    engine->SetWindowTexts(TTextWindow::Main, QStringLiteral("before"), QString());
    while (!watching.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    // Called directly, so it returns only when the handler is done and the measured time includes
    // the pause.
    engine->USBCommArrival(nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    stop.store(true);
    watcher.join();

    // Ten milliseconds of slack below the nominal 300.
    EXPECT_GE(took, std::chrono::milliseconds(290));
    // One entry comes from emptying the box and one from filling it. Both are empty, so the old
    // status was cleared before the box was touched.
    EXPECT_EQ(atBoxFill, (QStringList{"", ""}));
    EXPECT_EQ(Status(), uDef::Get(uDef::sMsg4));
    // Short-lived texts may escape the watcher; the pause's text may not,
    // and nothing comes out of order.
    seen.removeAll(QString());
    // A full run might record "before", "", "连接...", "连接完成"; dropping the first two leaves the
    // pair whose order matters. The last may be missing if the watcher stopped before its next
    // sample.
    seen.removeAll(QStringLiteral("before"));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), uDef::Get(uDef::sMsg3)) << seen.join('|').toStdString();
    EXPECT_LE(seen.size(), 2);
    if (seen.size() == 2) {
        EXPECT_EQ(seen[1], uDef::Get(uDef::sMsg4));
    }
    // The checks above compare by index and would pass with changed wording, so the built-in
    // wording itself is pinned here.
    EXPECT_EQ(uDef::Get(uDef::sMsg3), QStringLiteral("连接..."));
    EXPECT_EQ(uDef::Get(uDef::sMsg4), QStringLiteral("连接完成"));
    EXPECT_TRUE(Usb().IsOpen());
}

TEST_F(UsbHotPlugEngine, FirstPrinterIsRememberedWhenNoneWas)
{
    Start({});
    EXPECT_TRUE(host.UsbItems.isEmpty());
    fake->SetPrinters({a, b});
    engine->USBCommArrival(nullptr);
    EXPECT_EQ(host.UsbItems, (QStringList{kPrinterA, kPrinterB}));
    EXPECT_EQ(host.UsbIndex, 0);
    // With no remembered name the handler takes the first entry of the list and stores it as the
    // remembered one.
    EXPECT_EQ(host.UsbDevice(), kPrinterA);
    EXPECT_EQ(OpenPrinter(), "A");
}

TEST_F(UsbHotPlugEngine, RememberedPrinterUnpluggedOfTwo)
{
    Start({a, b});
    host.Remember(kPrinterB);
    Usb().SelectDevice(kPrinterB);
    ASSERT_NO_THROW(Usb().Open());
    // Only the printer that is not remembered stays, which must not be opened in place of the
    // missing one.
    fake->SetPrinters({a});
    engine->USBCommRemove(nullptr);
    // Nothing selected (although the box would pick its first item) and
    // nothing opened; the device that was open is closed.
    EXPECT_EQ(host.UsbItems, QStringList{kPrinterA});
    EXPECT_EQ(host.UsbIndex, -1);
    EXPECT_EQ(host.UsbText, "");
    EXPECT_FALSE(Usb().IsOpen());
    EXPECT_EQ(host.UsbDevice(), kPrinterB);
    // Remember does not count as a write, so zero means the handler left the stored name alone.
    EXPECT_EQ(host.UsbDeviceWrites, 0);
    EXPECT_EQ(Status(), "");
}

TEST_F(UsbHotPlugEngine, SecondPrinterPluggedInReopensTheRemembered)
{
    Start({b});
    host.Remember(kPrinterB);
    Usb().SelectDevice(kPrinterB);
    ASSERT_NO_THROW(Usb().Open());
    fake->SetPrinters({a, b});
    engine->USBCommArrival(nullptr);
    EXPECT_EQ(host.UsbItems, (QStringList{kPrinterA, kPrinterB}));
    // Printer B moves from index 0 to 1 because A is now listed before it, so the selection has to
    // follow the name and not the old position.
    EXPECT_EQ(host.UsbIndex, 1);
    EXPECT_EQ(OpenPrinter(), "B");
}

TEST_F(UsbHotPlugEngine, RememberedNameIsFoundWhateverItsLetterCase)
{
    Start({});
    // Without a settings window nothing is opened, which limits this test to finding and selecting
    // the name.
    host.SettingsExists = false;
    host.Remember(kPrinterB.toLower());
    fake->SetPrinters({a, b});
    engine->USBCommArrival(nullptr);
    EXPECT_EQ(host.UsbIndex, 1);
    // The box shows the spelling from the device list, while the remembered name keeps its own
    // lower-case form.
    EXPECT_EQ(host.UsbText, kPrinterB);
    EXPECT_EQ(host.UsbDevice(), kPrinterB.toLower());
}

TEST_F(UsbHotPlugEngine, OpenedWhateverLinkIsChosenButNotWithoutSettingsWindow)
{
    host.Snapshot.Kind = TLinkKind::Serial;
    Start({a});
    host.Remember(kPrinterA);
    host.SettingsExists = false;
    engine->USBCommArrival(nullptr);
    // Selecting in the box does not depend on the settings window; only the opening does.
    EXPECT_EQ(host.UsbIndex, 0);
    EXPECT_FALSE(Usb().IsOpen());
    host.SettingsExists = true;
    engine->USBCommArrival(nullptr);
    EXPECT_TRUE(Usb().IsOpen());
    EXPECT_FALSE(engine->FOpened.load());  // the engine's link state is not touched
}

TEST_F(UsbHotPlugEngine, FailedListingIsReportedAfterTheBoxIsSettled)
{
    Start({a});
    host.Remember(kPrinterA);
    Usb().SelectDevice(kPrinterA);
    // Opened beforehand so that the closing by the handler can be seen even though the listing
    // after it fails.
    ASSERT_NO_THROW(Usb().Open());
    QStringList reported;
    // The checks sit inside the reporter because they concern the state at the moment of the
    // report, not the state at the end.
    SetApplicationErrorReporter([&](const QString& m) {
        // Reported only after the box was emptied and its text cleared.
        EXPECT_TRUE(host.UsbItems.isEmpty());
        EXPECT_EQ(host.UsbText, "");
        reported << m;
    });
    fake->SetListingFails(true);
    fake->Signal(TUsbHotPlugAction::Arrival);
    ASSERT_TRUE(WaitFor([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported, QStringList{"Failed to open handle to HID device set"});
    EXPECT_FALSE(Usb().IsOpen());
    // An empty box after a failed listing must not erase the remembered printer.
    EXPECT_EQ(host.UsbDevice(), kPrinterA);
}

TEST_F(UsbHotPlugEngine, HeldPrinterIsReportedWithoutConnectionTexts)
{
    Start({a});
    host.Remember(kPrinterA);
    const QByteArray path = ptyA.SlavePath().toLocal8Bit();
    const int other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A flock lock belongs to the open file description, so this second descriptor conflicts with
    // the component's own even within one process.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    QStringList reported;
    SetApplicationErrorReporter([&](const QString& m) { reported << m; });
    fake->Signal(TUsbHotPlugAction::Arrival);
    ASSERT_TRUE(WaitFor([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported, QStringList{"Error open USB DEVICE "});
    EXPECT_EQ(Status(), "");
    // The failed opening does not undo the selection made before it.
    EXPECT_EQ(host.UsbIndex, 0);
    EXPECT_FALSE(Usb().IsOpen());
    ::close(other);
}

TEST_F(UsbHotPlugEngine, SendDataEmptyNoticeSetsTheFlag)
{
    Start({});
    // Cleared first so that the handler's store can be told from a flag that was already set.
    Usb().SendDataEmpty.store(false);
    engine->USBCommSendDataEmpty(nullptr);
    EXPECT_TRUE(Usb().SendDataEmpty.load());
}
