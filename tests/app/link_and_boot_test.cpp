// The main window with the real engine: the link test and its boxes, the
// settings button's wait, the status panel, and boot mode.
#include "CommThreadTestPeer.h"
#include "MainTestSupport.h"

#include "SimPrinter.h"
#include "UntPara.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Counts the engine's task outcome messages that reach a window.
class TOutcomeCounter : public QObject {
public:
    // Only watches: the event goes on to the base class, so the window still gets the message the
    // worker may be waiting on.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == TMessageEvent::EventType()) {
            const int msg = static_cast<TMessageEvent*>(e)->Msg;
            if (msg == UM_TASKDONE || msg == UM_TASKFAILED) ++Outcomes;
        }
        return QObject::eventFilter(watched, e);
    }
    int Outcomes = 0;
};

// Runs the window against the real worker with the boot timer set to ten minutes, so that
// Timer1Timer runs when a test calls it. The helpers choose the link, wait for the worker, and
// check which controls boot mode locks.
class LinkTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Only ticks made by the test itself.
        Options.BootTimerMs = 600000;
    }

    void UseSerial(const QString& port)
    {
        W<QRadioButton>("RadioButton1")->click();
        W<QComboBox>("cbb_Comname")->setEditText(port);
    }

    QString MissingPort() const { return Root + QStringLiteral("no-such-tty"); }

    bool WaitIdle(int timeoutMs = 15000)
    {
        // Waiting also handles events, and it has to: a worker whose failure message is still
        // queued stays busy until this thread takes it.
        return WaitFor([] { return WorkerThread && !WorkerThread->IsBusy(); }, timeoutMs);
    }

    // Lets queued messages arrive for a while.
    static void Settle(int ms = 150)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }

    void Send(TFrmMain& f, int msg)
    {
        // Sent, not posted: the window has handled the message when this returns, so the caller
        // can check at once. The event may therefore live on the stack.
        TMessageEvent ev(msg, 0, 0);
        QCoreApplication::sendEvent(&f, &ev);
    }

    QList<QWidget*> LockedControls()
    {
        QList<QWidget*> list;
        for (const char* n : {"GroupBox1", "RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4",
                              "cbb_Comname", "cbb_DevBauRate", "cbb_Check", "edt_Ipaddress", "edt_Port",
                              "cbb_UsbDeviceList", "cbb_Lpt", "cbb_Language", "btn_Test", "btn_SetPara"})
            list << W<QWidget>(n);
        return list;
    }

    void ExpectLocked(bool locked)
    {
        // The two boot buttons are checked apart from the list because they stay enabled in both
        // states; otherwise boot mode could not be left by hand.
        for (QWidget* w : LockedControls()) EXPECT_EQ(w->isEnabled(), !locked) << w->objectName().toStdString();
        EXPECT_TRUE(W<QWidget>("but_bootIn")->isEnabled());
        EXPECT_TRUE(W<QWidget>("but_bootOut")->isEnabled());
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Engine messages
// ---------------------------------------------------------------------------

TEST_F(LinkTest, LinkOkShowsItsBoxOnlyForATestOfTheTestButton)
{
    TFrmMain& f = Create();
    // -1 is the value btn_TestClick leaves in the counter, and it marks a test whose success is to
    // be announced.
    uDef::LinkTestCounter = -1;
    Send(f, UM_LINKOK);
    EXPECT_TRUE(uDef::LinkConnected);
    EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("连接成功")});
    EXPECT_EQ(Boxes.Boxes[0].Kind, TBoxKind::Message);

    // Both the box list and the flag are put back, so the second message has to set the flag again
    // by itself.
    Boxes.Boxes.clear();
    uDef::LinkConnected = false;
    // 21 is what the settings button leaves after a wait that ran out. Such a test succeeds
    // quietly: the flag is set and no box opens.
    uDef::LinkTestCounter = 21;
    Send(f, UM_LINKOK);
    EXPECT_TRUE(uDef::LinkConnected);
    EXPECT_TRUE(Boxes.Boxes.empty());

    // A failure shows its box whatever started the test; the texts are
    // those of the table at that moment.
    uDef::sConnectErrorstr = QStringLiteral("Communication failed.");
    Send(f, UM_LINKFAILED);
    EXPECT_FALSE(uDef::LinkConnected);
    EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Communication failed.")});

    // Task outcomes are no business of the main window.
    Boxes.Boxes.clear();
    Send(f, UM_TASKDONE);
    // A posted event belongs to Qt, which deletes it after delivery, so it comes from the heap.
    // Settle then gives it time to arrive.
    QCoreApplication::postEvent(&f, new TMessageEvent(UM_TASKFAILED, 1, 0));
    Settle(50);
    EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(LinkTest, StatusTextsGoToPanelZero)
{
    TFrmMain& f = Create();
    // The message itself carries only zeros, so the text has to be stored in the worker before the
    // event is posted. The second text, "failure", must not show up in the panel.
    WorkerThread->SetWindowTexts(TTextWindow::Main, QStringLiteral("Checking/dev/ttyS3"), QStringLiteral("failure"));
    QCoreApplication::postEvent(&f, new TMessageEvent(UM_STATUSTEXT, 0, 0));
    Settle(50);
    EXPECT_EQ(W<QLabel>("StatusBar1_Panel0")->text(), QStringLiteral("Checking/dev/ttyS3"));
}

// ---------------------------------------------------------------------------
// Test button
// ---------------------------------------------------------------------------

TEST_F(LinkTest, TestOnAMissingSerialPortShowsTheFailureText)
{
    TFrmMain& f = Create();
    UseSerial(MissingPort());
    // Starts from true, so the false right after the click shows that the button itself clears the
    // state before any result is in.
    uDef::LinkConnected = true;
    f.btn_TestClick();
    EXPECT_FALSE(uDef::LinkConnected);
    EXPECT_EQ(uDef::LinkTestCounter, -1);
    // MissingPort is a full path and is kept as it is; the boot mode test shows a bare name
    // getting /dev/ in front.
    EXPECT_EQ(f.FPortName, MissingPort());
    ASSERT_TRUE(WaitFor([&] { return !Boxes.Boxes.empty(); }));
    EXPECT_EQ(Boxes.Texts(), QStringList{uDef::sConnectErrorstr});
    EXPECT_TRUE(WaitIdle());
    // The worker is idle and late messages have had their time before the count, so a second box
    // for the same failure would be seen here.
    Settle();
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_FALSE(uDef::LinkConnected);
    EXPECT_TRUE(W<QLabel>("StatusBar1_Panel0")->text().contains(MissingPort()))
        << W<QLabel>("StatusBar1_Panel0")->text().toStdString();
}

TEST_F(LinkTest, TestWithABaudRateThatIsNoNumberShowsTheConversionErrorAndStartsNothing)
{
    TFrmMain& f = Create();
    UseSerial(MissingPort());
    // The text is converted on the click, before a task starts. That is why the error box is there
    // at once, without waiting for events.
    W<QComboBox>("cbb_DevBauRate")->setEditText(QStringLiteral("fast"));
    f.btn_TestClick();
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Kind, TBoxKind::Error);
    EXPECT_EQ(Boxes.Boxes[0].Text, QStringLiteral("'fast' is not a valid integer value"));
    EXPECT_FALSE(WorkerThread->IsBusy());
    Settle();
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
}

TEST_F(LinkTest, TestWhileATaskRunsIsNotStartedAndLeavesTheStateAlone)
{
    TFrmMain& f = Create();
    UseSerial(MissingPort());
    f.btn_TestClick();
    // The worker now waits for its failure message to be handled.
    ASSERT_TRUE(WorkerThread->IsBusy());
    // Both values differ from what an accepted click sets (false and -1). If they survive the
    // second click, it was turned away before touching the state.
    uDef::LinkConnected = true;
    uDef::LinkTestCounter = 7;
    f.btn_TestClick();
    EXPECT_TRUE(uDef::LinkConnected);
    EXPECT_EQ(uDef::LinkTestCounter, 7);
    ASSERT_TRUE(WaitIdle());
    Settle();
    // The single box belongs to the first test; a second test would have added its own.
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
}

TEST_F(LinkTest, PassedTestShowsTheSuccessBox)
{
    TPrinterSim sim;
    // Ten times the fixture's scale, which gives the simulated printer longer to answer before the
    // engine gives up.
    Engine.TimeScale = 0.5;
    TFrmMain& f = Create();
    UseSerial(sim.SlavePath());
    f.btn_TestClick();
    ASSERT_TRUE(WaitFor([&] { return !Boxes.Boxes.empty(); }));
    EXPECT_EQ(Boxes.Texts(), QStringList{uDef::sConnectOKstr});
    EXPECT_TRUE(uDef::LinkConnected);
    EXPECT_TRUE(WaitIdle());
}

// Closing the main window while a link test runs: the engine finishes the
// test first, the printer's answer still arrives, and the test's end opens
// no box: the windows are going away.
TEST_F(LinkTest, ClosingDuringALinkTestGetsTheAnswerAndShowsNoBox)
{
    for (const bool printerThere : {true, false}) {
        SCOPED_TRACE(printerThere ? "printer answers" : "missing port");
        Boxes.Boxes.clear();
        TPrinterSim sim;
        // The delay keeps the answer from being there already when the frame has been seen, so it
        // comes in while close() runs.
        sim.ChangeBehaviour([](TSimBehaviour& b) { b.ReplyDelayMs = 100; });
        Engine.TimeScale = 1.0;
        TFrmMain& f = Create();
        f.show();
        UseSerial(printerThere ? sim.SlavePath() : MissingPort());
        f.btn_TestClick();
        ASSERT_TRUE(WorkerThread->IsBusy());
        // No event is handled before the close: the answer can only arrive
        // while the engine is being ended.
        if (printerThere) {
            ASSERT_TRUE(sim.WaitForFrames(1, 5000));
        }
        f.close();
        // One check covers both rounds: the answer must still set the flag with a printer there,
        // and the missing port must leave it false.
        EXPECT_EQ(uDef::LinkConnected, printerThere);
        Settle();
        EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
        // The simulator ends with this round, so the window that talks to it goes first. Leaving
        // that to the next Create would be too late.
        Window.reset();
    }
}

// ---------------------------------------------------------------------------
// Settings button
// ---------------------------------------------------------------------------

TEST_F(LinkTest, SettingsButtonWithAFailingTestShowsTheFailureAndStaysClosed)
{
    TFrmMain& f = Create();
    TFrmPara para;
    // FrmPara points to a local window here, so it is set back to null before that window goes out
    // of scope.
    FrmPara = &para;
    f.AttachSettingsWindow(&para);
    f.show();
    UseSerial(MissingPort());
    QElapsedTimer t;
    t.start();
    f.btn_SetParaClick();
    const qint64 took = t.elapsed();
    EXPECT_EQ(Boxes.Texts(), QStringList{uDef::sConnectErrorstr});
    EXPECT_FALSE(uDef::LinkConnected);
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(para.isVisible());
    // The click holds the caller for about a second while it waits for the link, and the failure
    // box is already recorded when it returns. The upper bound catches a wait that does not end.
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(uDef::LinkTestCounter, 21);
    // The settings are saved on the way to the settings window, so a press that does not get there
    // leaves no file.
    EXPECT_FALSE(QFileInfo::exists(f.SettingsFileName()));
    FrmPara = nullptr;
    f.hide();
}

TEST_F(LinkTest, SettingsButtonAfterAPassedTestOpensTheSettingsWindowWithoutANewTest)
{
    TFrmMain& f = Create();
    TFrmPara para;
    FrmPara = &para;
    f.AttachSettingsWindow(&para);
    f.show();
    UseSerial(MissingPort());
    // Chooses the second link type, which the saved file must show as TranMode=1. Nothing has to
    // answer on it, since no test is to run.
    W<QRadioButton>("RadioButton2")->click();
    // With the flag already true the button skips the test, and the counter stops at 1 instead of
    // running up to 21.
    uDef::LinkConnected = true;
    f.btn_SetParaClick();
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(para.isVisible());
    EXPECT_EQ(uDef::LinkTestCounter, 1);
    EXPECT_FALSE(WorkerThread->IsBusy());
    // MainDefault is saved on the way.
    EXPECT_TRUE(ReadFileBytes(f.SettingsFileName()).contains("TranMode=1"));

    // Closing the settings window comes back here and asks for a new test.
    para.close();
    Settle(50);
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(uDef::LinkConnected);
    FrmPara = nullptr;
    f.hide();
}

TEST_F(LinkTest, SettingsButtonOpensTheSettingsWindowAfterAQuietPassedTest)
{
    TPrinterSim sim;
    Engine.TimeScale = 0.5;
    TFrmMain& f = Create();
    TFrmPara para;
    FrmPara = &para;
    f.AttachSettingsWindow(&para);
    f.show();
    UseSerial(sim.SlavePath());
    f.btn_SetParaClick();
    // The same passed test shows a box when the test button starts it; here the counter is not -1,
    // so the window opens without one.
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(para.isVisible());
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(WaitIdle());
    // Hidden rather than closed: closing brings the main window back and clears LinkConnected, as
    // the test before this one checks.
    para.hide();
    FrmPara = nullptr;
}

TEST_F(LinkTest, AnAnswerAfterTheWaitOpensTheSettingsWindowAtTheNextPress)
{
    TPrinterSim sim;
    TSimBehaviour late;
    // Longer than the button's own wait, so the click returns with no answer yet. The time must
    // also stay within what the engine allows for a reply, hence the scale below.
    late.ReplyDelayMs = 1500;
    sim.SetBehaviour(late);
    // Long protocol waits: the printer's late answer still counts for the engine.
    Engine.TimeScale = 4;
    TFrmMain& f = Create();
    TFrmPara para;
    FrmPara = &para;
    f.AttachSettingsWindow(&para);
    f.show();
    UseSerial(sim.SlavePath());
    f.btn_SetParaClick();
    EXPECT_FALSE(para.isVisible());
    EXPECT_FALSE(uDef::LinkConnected);
    // The button has long given up, yet the worker still takes the answer and sets the flag. It
    // does so quietly, because the counter is not -1.
    ASSERT_TRUE(WaitFor([] { return uDef::LinkConnected; }, 15000));
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(WaitIdle());
    // Counted once the worker is idle, so no frame of the first test can still come in and pass
    // for a new one.
    const size_t frames = sim.Frames().size();
    f.btn_SetParaClick();
    EXPECT_TRUE(para.isVisible());
    EXPECT_EQ(sim.Frames().size(), frames);  // no new test
    para.hide();
    FrmPara = nullptr;
}

// ---------------------------------------------------------------------------
// Boot mode
// ---------------------------------------------------------------------------

TEST_F(LinkTest, EnteringAndLeavingBootModeLocksAndUnlocksTheControls)
{
    TFrmMain& f = Create();
    UseSerial(QStringLiteral("ttyUSB7"));
    ExpectLocked(false);
    // Off, leave button: nothing changes.
    W<QPushButton>("but_bootOut")->click();
    EXPECT_FALSE(f.BootModeOn());
    ExpectLocked(false);

    W<QPushButton>("but_bootIn")->click();
    EXPECT_TRUE(f.BootModeOn());
    EXPECT_EQ(f.FPortName, QStringLiteral("/dev/ttyUSB7"));
    ExpectLocked(true);
    // On, enter button again: captured again, still on.
    W<QComboBox>("cbb_Comname")->setEditText(QStringLiteral("ttyUSB8"));
    // The port box is locked by now, but a disabled widget still takes text set by code. The
    // second press must read that new text without leaving boot mode.
    f.but_bootInClick();
    EXPECT_TRUE(f.BootModeOn());
    EXPECT_EQ(f.FPortName, QStringLiteral("/dev/ttyUSB8"));
    ExpectLocked(true);

    // Set by hand, so the 0 checked below can only come from leaving boot mode.
    WorkerThread->FRawReceive = 1;
    W<QPushButton>("but_bootOut")->click();
    EXPECT_FALSE(f.BootModeOn());
    ExpectLocked(false);
    EXPECT_EQ(WorkerThread->FRawReceive.load(), 0);
    EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(LinkTest, BootModeWithABaudRateThatIsNoNumberIsNotEntered)
{
    TFrmMain& f = Create();
    UseSerial(QStringLiteral("ttyUSB0"));
    W<QComboBox>("cbb_DevBauRate")->setEditText(QStringLiteral("12k"));
    W<QPushButton>("but_bootIn")->click();
    // The link settings are read before the mode changes, so a bad number leaves boot mode off and
    // every control unlocked.
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Kind, TBoxKind::Error);
    EXPECT_EQ(Boxes.Boxes[0].Text, QStringLiteral("'12k' is not a valid integer value"));
    EXPECT_FALSE(f.BootModeOn());
    ExpectLocked(false);
}

TEST_F(LinkTest, TicksDoNothingWhileBusyAndTheFirstIdleTickWithTheMarkerLeavesBootMode)
{
    TFrmMain& f = Create();
    UseSerial(MissingPort());
    f.but_bootInClick();
    ASSERT_TRUE(f.BootModeOn());
    // A task that waits for its failure message to be handled keeps the
    // engine busy until this thread processes messages again.
    ASSERT_TRUE(WorkerThread->StartTask(ctTestConnection, 0, 0));
    // These three lines set by hand what a successful handshake would leave behind. The busy
    // worker must make the tick pass over all of it.
    WorkerThread->SetBootReply(QStringLiteral("151"));
    WorkerThread->FOpened = true;
    WorkerThread->FRawReceive = 1;
    f.Timer1Timer();
    EXPECT_TRUE(f.BootModeOn());
    EXPECT_EQ(WorkerThread->BootReply(), QStringLiteral("151"));
    EXPECT_TRUE(WorkerThread->FOpened);
    ExpectLocked(true);

    ASSERT_TRUE(WaitIdle());
    // Set again because the task that has just ended may have changed it; the false checked below
    // then comes from the tick.
    WorkerThread->FOpened = true;
    f.Timer1Timer();
    EXPECT_FALSE(f.BootModeOn());
    ExpectLocked(false);
    EXPECT_EQ(WorkerThread->BootReply(), QString());
    EXPECT_FALSE(WorkerThread->FOpened);
    EXPECT_EQ(WorkerThread->FRawReceive.load(), 0);
    // The tick that finds the marker ends boot mode and returns to idle. Without a marker, an idle
    // tick would start a handshake instead.
    EXPECT_FALSE(WorkerThread->IsBusy());  // no handshake started
}

TEST_F(LinkTest, AnEchoingPrinterEndsBootModeAtTheFirstTickAfterTheHandshake)
{
    TPrinterSim sim;
    TSimBehaviour echo;
    // The simulator stays silent for the first two bytes and echoes from the third on, so the
    // handshake has to repeat its wake-up byte. The count at the end checks for at least three.
    echo.EchoFromByte = 3;
    echo.EchoByte = TCommThread::BootWakeUpByte;
    sim.SetBehaviour(echo);
    Engine.TimeScale = 0.2;
    TFrmMain& f = Create();
    UseSerial(sim.SlavePath());
    f.but_bootInClick();
    f.Timer1Timer();  // starts the handshake
    EXPECT_TRUE(WorkerThread->IsBusy());
    EXPECT_EQ(WorkerThread->CurrentTask(), int(ctBootHandshake));
    ASSERT_TRUE(WaitIdle());
    // The echoed byte is kept as decimal text. Storing it does not end boot mode: the worker only
    // leaves the reply, and the next tick acts on it.
    EXPECT_EQ(WorkerThread->BootReply(), QStringLiteral("151"));
    EXPECT_TRUE(f.BootModeOn());
    f.Timer1Timer();
    EXPECT_FALSE(f.BootModeOn());
    ExpectLocked(false);
    // Leaving through the marker also closes the port, so the printer's serial line is free again.
    EXPECT_FALSE(WorkerThread->FComm->IsOpen());
    EXPECT_FALSE(WorkerThread->FOpened);
    EXPECT_EQ(WorkerThread->BootReply(), QString());
    EXPECT_GE(sim.NonFrameBytes(TSimLink::Serial).count(char(TCommThread::BootWakeUpByte)), 3);
}

TEST_F(LinkTest, AnEchoAfterLeavingByHandEndsTheNextBootModeAtItsFirstTick)
{
    TPrinterSim sim;
    TSimBehaviour echo;
    echo.EchoFromByte = 1;
    echo.EchoByte = TCommThread::BootWakeUpByte;
    echo.ReplyDelayMs = 400;  // the echo comes while the handshake goes on
    sim.SetBehaviour(echo);
    Engine.TimeScale = 0.2;
    TFrmMain& f = Create();
    UseSerial(sim.SlavePath());
    f.but_bootInClick();
    f.Timer1Timer();
    ASSERT_TRUE(WorkerThread->IsBusy());
    // Leaving by hand unlocks the controls but does not stop the running handshake, so its reply
    // is stored after boot mode has ended.
    f.but_bootOutClick();
    EXPECT_FALSE(f.BootModeOn());
    ExpectLocked(false);
    EXPECT_TRUE(WorkerThread->IsBusy());  // the handshake goes on
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(WorkerThread->BootReply(), QStringLiteral("151"));

    // Taken when the handshake is over, as the mark to compare with after the next boot mode.
    const int sent = sim.NonFrameBytes(TSimLink::Serial).size();
    f.but_bootInClick();
    f.Timer1Timer();
    // Entering boot mode does not clear the old reply "151", so the first tick takes it for a
    // fresh one, ends the mode and clears it.
    EXPECT_FALSE(f.BootModeOn());
    EXPECT_EQ(WorkerThread->BootReply(), QString());
    EXPECT_FALSE(WorkerThread->IsBusy());
    Settle(100);
    // An unchanged byte count shows that the tick sent no wake-up byte at all.
    EXPECT_EQ(sim.NonFrameBytes(TSimLink::Serial).size(), sent);
}

TEST_F(LinkTest, TheTimerTicksOnItsOwnInBootMode)
{
    // Replaces the ten minutes of the fixture and has to come before Create, which hands the
    // options to the window.
    Options.BootTimerMs = 20;
    TFrmMain& f = Create();
    TOutcomeCounter counter;
    f.installEventFilter(&counter);
    UseSerial(MissingPort());
    f.but_bootInClick();
    // Each tick starts a handshake, which fails on the missing port.
    ASSERT_TRUE(WaitFor([&] { return counter.Outcomes >= 2; }, 10000));
    // Boot mode is left before waiting for idle; with ticks still coming every 20 ms, a new
    // handshake could make the worker busy again.
    f.but_bootOutClick();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(f.BootModeOn());
}

TEST_F(LinkTest, TestButtonOnTheEthernetAndParallelLinks)
{
    TPrinterSim sim;
    Options.LptDevDir = sim.ParallelDir();
    Engine.TimeScale = 0.2;
    TFrmMain& f = Create();
    // Only LPT1 leads to the simulator. Any other number gets a path that does not exist, so a
    // wrongly chosen port fails the test.
    TCommThreadTestPeer::Lpt(*WorkerThread).SetDeviceResolver(
        [&](int n) { return n == 1 ? sim.ParallelPath() : Root + QStringLiteral("no-such-lp"); });
    auto ethernet = [&] {
        W<QRadioButton>("RadioButton2")->click();
        W<QLineEdit>("edt_Ipaddress")->setText(QStringLiteral("127.0.0.1"));
        W<QLineEdit>("edt_Port")->setText(QString::number(sim.Port()));
    };
    auto parallel = [&] {
        W<QRadioButton>("RadioButton4")->click();
        QComboBox* lpt = W<QComboBox>("cbb_Lpt");
        lpt->setCurrentIndex(lpt->findText(QStringLiteral("LPT1")));
        ASSERT_EQ(lpt->currentText(), QStringLiteral("LPT1"));
    };
    // Passing and failing cases take turns, starting from the false set in SetUp. Each result
    // therefore has to change LinkConnected: true, false, true, false. A test that left the flag
    // alone would be noticed.
    struct Case {
        const char* name;
        std::function<void()> choose;
        std::function<void()> printer;
        bool passes;
    } cases[] = {
        {"ethernet", ethernet, [&] { sim.SetBehaviour(TSimBehaviour{}); }, true},
        {"ethernet, silent printer", ethernet,
         [&] {
             TSimBehaviour b;
             b.SilentAll = true;
             sim.SetBehaviour(b);
         },
         false},
        {"parallel", parallel, [&] { sim.SetParallelPresent(true); }, true},
        {"parallel, device gone", parallel, [&] { sim.SetParallelPresent(false); }, false},
    };
    for (const Case& c : cases) {
        Boxes.Boxes.clear();
        // The link is chosen anew for each case, since the widgets keep the choice of the case
        // before.
        c.choose();
        c.printer();
        f.btn_TestClick();
        ASSERT_TRUE(WaitFor([&] { return !Boxes.Boxes.empty(); })) << c.name;
        EXPECT_EQ(Boxes.Texts(), QStringList{c.passes ? uDef::sConnectOKstr : uDef::sConnectErrorstr}) << c.name;
        EXPECT_EQ(uDef::LinkConnected, c.passes) << c.name;
        // The box can appear while the worker is still finishing. A press during that time is
        // ignored, so the next case would wait for a box that never comes.
        ASSERT_TRUE(WaitIdle()) << c.name;
    }
}
