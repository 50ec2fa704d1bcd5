// Reading the printer's clock with the real main window as the engine's
// host: the box the main thread shows while the worker waits.
#include "MainTestSupport.h"

#include "AnsiCodec.h"
#include "CommThreadTestPeer.h"
#include "SimPrinter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QRadioButton>

#include <ostream>

namespace {

struct TClockBoxCase {
    const char* Name;
    bool Parallel;
    QByteArray Reply;
    QString Shown;  // null: no box
};

const TClockBoxCase kCases[] = {
    {"DigitsColonsAndLetters", false, QByteArray("2026-12-22 01:15:09 tue pm"),
     QStringLiteral("2026-12-22 01:15:09 TUE PM")},
    {"ZeroByteEndsTheText", false, QByteArray("08:30:00\0later", 14), QStringLiteral("08:30:00")},
    {"ReplyOf300BytesIsCut", false, QByteArray(300, 'a'), QString(255, u'A')},
    {"NoDataNoBox", false, QByteArray(), QString()},
    {"MarkupShownAsTyped", false, QByteArray("<b>12:00</b>"), QStringLiteral("<B>12:00</B>")},
    {"ParallelLinkNoBox", true, QByteArray("12:00:00"), QString()},
};

void PrintTo(const TClockBoxCase& c, std::ostream* os)
{
    *os << c.Name;
}

// What the box showed, taken while it was open.
struct TSeenBox {
    QString Title, Text;
    Qt::TextFormat Format = Qt::AutoText;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QWidget* Owner = nullptr;
    bool WorkerBusy = false;
    bool OtherTaskStarted = true;
};

class ClockBox : public MainWindowTest, public ::testing::WithParamInterface<TClockBoxCase> {};

TEST_P(ClockBox, ShowsTheClockUpperCaseUnderInfo)
{
    const TClockBoxCase& c = GetParam();
    TPrinterSim sim;
    TSimBehaviour b;
    b.StreamQueryData = c.Reply;
    sim.SetBehaviour(b);
    Options.LptDevDir = sim.ParallelDir();
    Engine.TimeScale = 0.2;
    TFrmMain& f = Create();
    // The real box, not the recorder's stand-in.
    MessageBoxHook() = nullptr;
    TCommThreadTestPeer::Lpt(*WorkerThread).SetDeviceResolver([&](int) { return sim.ParallelPath(); });
    if (c.Parallel) {
        W<QRadioButton>("RadioButton4")->click();
        QComboBox* lpt = W<QComboBox>("cbb_Lpt");
        lpt->setCurrentIndex(lpt->findText(QStringLiteral("LPT1")));
    } else {
        W<QRadioButton>("RadioButton1")->click();
        W<QComboBox>("cbb_Comname")->setEditText(sim.SlavePath());
    }
    f.CaptureLinkSettings();

    std::vector<TSeenBox> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            TSeenBox s;
            s.Title = box->windowTitle();
            s.Text = box->text();
            s.Format = box->textFormat();
            s.Icon = box->icon();
            s.Buttons = box->standardButtons();
            s.Owner = box->parentWidget();
            s.WorkerBusy = WorkerThread->IsBusy();
            s.OtherTaskStarted = WorkerThread->StartTask(ctFindBlackMark, 0, 0);
            seen.push_back(s);
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(20);

    WorkerThread->FDataStream = QByteArray(1, char(0x93));
    ASSERT_TRUE(WorkerThread->StartTask(ctGetClock, 0, 0));
    ASSERT_TRUE(WaitFor([] { return !WorkerThread->IsBusy(); }, 15000));
    poll.stop();

    // The query went out either way.
    const auto frames = sim.FramesWithCommand(Protocol::pcStreamCommand);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Link, c.Parallel ? TSimLink::Parallel : TSimLink::Serial);
    if (c.Shown.isNull()) {
        EXPECT_TRUE(seen.empty());
        return;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Title, QStringLiteral("Info"));
    EXPECT_EQ(seen[0].Icon, QMessageBox::Information);
    EXPECT_EQ(seen[0].Text, c.Shown);
    // The printer's reply as it came, never taken for markup.
    EXPECT_EQ(seen[0].Format, Qt::PlainText);
    EXPECT_EQ(seen[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Owned by the engine's message target: the main window while the
    // settings window is not shown.
    EXPECT_EQ(seen[0].Owner, static_cast<QWidget*>(&f));
    // The worker waits for the box and takes no other task meanwhile.
    EXPECT_TRUE(seen[0].WorkerBusy);
    EXPECT_FALSE(seen[0].OtherTaskStarted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockBox, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
