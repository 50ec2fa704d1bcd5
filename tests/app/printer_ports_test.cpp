// The printer-port table read from a real CUPS scheduler of the test's own,
// and the parallel-port conflict check of the main window built on it.
#include "CupsTestSupport.h"
#include "MainTestSupport.h"

#include "Exceptions.h"
#include "PrintSpooler.h"
#include "UntPara.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include <atomic>
#include <thread>

namespace {

// This is a macro because FAIL() returns from the function it stands in. Inside a helper function
// it would end just the helper, and the test would go on without a scheduler. The do/while makes
// it a single statement.
#define START_CUPSD(daemon)                                                        \
    do {                                                                            \
        if (!(daemon).Start()) FAIL() << "cupsd: " << (daemon).Why.toStdString();   \
    } while (0)

// A local socket that takes connections and never answers.
class TSilentServer {
public:
    // Nothing calls accept(). The system completes connections into the listen queue by itself, so
    // a client connects and then waits for a reply that does not come. A failure is not thrown but
    // left in Ok, which the test must check before using the server.
    explicit TSilentServer(const QString& path) : FPath(path)
    {
        FFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        Ok = FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(FFd, 16) == 0;
    }
    // Closing the socket does not remove the file that bind() created, so the file is deleted
    // separately.
    ~TSilentServer()
    {
        if (FFd >= 0) ::close(FFd);
        QFile::remove(FPath);
    }
    bool Ok = false;

private:
    QString FPath;
    int FFd = -1;
};

}  // namespace

TEST(PrintSpoolerTest, ParallelDevicesAreShownAsLptPorts)
{
    // The number after /dev/lp plus one gives the port: lp0 is LPT1: and lp9 is LPT10:. The whole
    // rest of the URI must be digits and the folder must match, so lp0x and /dev/usb/lp0 come back
    // unchanged, like any other kind of URI and the empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"parallel:/dev/lp0", "LPT1:"},
        {"parallel:/dev/lp9", "LPT10:"},
        {"parallel:/dev/lp0x", "parallel:/dev/lp0x"},
        {"parallel:/dev/usb/lp0", "parallel:/dev/usb/lp0"},
        {"usb://Maker/Model?serial=1", "usb://Maker/Model?serial=1"},
        {"file:/dev/null", "file:/dev/null"},
        {"", ""},
    };
    for (const auto& [uri, port] : cases)
        EXPECT_EQ(TPrintSpooler::PortNameForUri(QString::fromLatin1(uri)), QString::fromLatin1(port)) << uri;
    EXPECT_EQ(TPrintSpooler::SystemErrorText(1025, QStringLiteral("Forbidden")),
              QStringLiteral("System Error.  Code: 1025.\nForbidden"));
}

TEST(PrintSpoolerTest, NoSpoolerGivesAnEmptyTableAtOnce)
{
    QTemporaryDir dir;
    // The folder exists but the socket does not. That counts as having no printers: the read
    // returns normally and quickly, unlike the silent server below, which ends in an EOSError.
    const TPrintSpooler spooler(dir.path() + QStringLiteral("/absent.sock"));
    std::vector<TPrinterPort> table;
    QElapsedTimer t;
    t.start();
    spooler.ReadPrinterPorts(table);
    EXPECT_TRUE(table.empty());
    EXPECT_LT(t.elapsed(), 500);
}

TEST(PrintSpoolerTest, ASpoolerThatNeverAnswersIsGivenUpWithinSeconds)
{
    // The path of a local socket has a small fixed limit, and a short folder under /tmp stays well
    // inside it.
    QTemporaryDir dir(QStringLiteral("/tmp/ovsilent-XXXXXX"));
    const QString path = dir.path() + QStringLiteral("/silent.sock");
    // Declared after the folder, the server is destroyed first, so its socket file is gone before
    // QTemporaryDir removes the folder.
    TSilentServer server(path);
    ASSERT_TRUE(server.Ok);
    const TPrintSpooler spooler(path);
    std::vector<TPrinterPort> table;
    QElapsedTimer t;
    t.start();
    try {
        spooler.ReadPrinterPorts(table);
        FAIL() << "no failure";
    } catch (const EOSError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("System Error.  Code: "))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QLatin1Char('\n')));
    }
    EXPECT_TRUE(table.empty());
    // The limit is generous but finite: the read has to give up by itself, since nothing in this
    // test ends the wait.
    EXPECT_LT(t.elapsed(), 6000);
}

TEST(PrintSpoolerTest, TableListsEachQueueWithItsPortAndWhetherItHoldsJobs)
{
    TCupsDaemon cups;
    START_CUPSD(cups);
    std::vector<TPrinterPort> table;
    TPrintSpooler(cups.Socket).ReadPrinterPorts(table);
    EXPECT_TRUE(table.empty());  // an empty spooler is no failure

    ASSERT_TRUE(cups.AddQueue(QStringLiteral("Alpha"), QStringLiteral("parallel:/dev/lp0"))) << cups.LastOutput.toStdString();
    // Beta gets no job and stands between two queues that do, so HasJobs must be worked out for
    // each queue and not carried over from its neighbour.
    ASSERT_TRUE(cups.AddQueue(QStringLiteral("Beta"), QStringLiteral("file:/dev/null"))) << cups.LastOutput.toStdString();
    ASSERT_TRUE(cups.AddQueue(QStringLiteral("Gamma"), QStringLiteral("parallel:/dev/lp9"))) << cups.LastOutput.toStdString();
    ASSERT_TRUE(cups.SubmitJob(QStringLiteral("Alpha"))) << cups.LastOutput.toStdString();
    ASSERT_TRUE(cups.SubmitJob(QStringLiteral("Gamma"))) << cups.LastOutput.toStdString();

    TPrintSpooler(cups.Socket).ReadPrinterPorts(table);
    // ASSERT stops the test here if the size is wrong, before the entries are indexed.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].PrinterName, QStringLiteral("Alpha"));
    EXPECT_EQ(table[0].PortName, QStringLiteral("LPT1:"));
    EXPECT_TRUE(table[0].HasJobs);
    EXPECT_EQ(table[1].PrinterName, QStringLiteral("Beta"));
    EXPECT_EQ(table[1].PortName, QStringLiteral("file:/dev/null"));
    EXPECT_FALSE(table[1].HasJobs);
    EXPECT_EQ(table[2].PrinterName, QStringLiteral("Gamma"));
    EXPECT_EQ(table[2].PortName, QStringLiteral("LPT10:"));
    EXPECT_TRUE(table[2].HasJobs);
}

TEST(PrintSpoolerTest, AQueueWhoseJobsCannotBeListedEndsTheReadWithTheSystemError)
{
    TCupsDaemon cups;
    START_CUPSD(cups);
    ASSERT_TRUE(cups.AddQueue(QStringLiteral("A1"), QStringLiteral("parallel:/dev/lp0"))) << cups.LastOutput.toStdString();
    // The policy name "nojoblist" marks the queue whose jobs cannot be listed. It is placed
    // between two ordinary queues so that the test can tell stopping at the failure from skipping
    // over it: C3 must be missing from the table.
    ASSERT_TRUE(cups.AddQueue(QStringLiteral("B2"), QStringLiteral("parallel:/dev/lp1"), QStringLiteral("nojoblist")))
        << cups.LastOutput.toStdString();
    ASSERT_TRUE(cups.AddQueue(QStringLiteral("C3"), QStringLiteral("parallel:/dev/lp2"))) << cups.LastOutput.toStdString();
    std::vector<TPrinterPort> table;
    QElapsedTimer t;
    t.start();
    try {
        TPrintSpooler(cups.Socket).ReadPrinterPorts(table);
        FAIL() << "no failure";
    } catch (const EOSError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("System Error.  Code: %1.\n").arg(e.ErrorCode)))
            << e.Message().toStdString();
        // A text longer than the prefix means that a message follows the code, whatever its
        // wording.
        EXPECT_GT(e.Message().size(), QStringLiteral("System Error.  Code: %1.\n").arg(e.ErrorCode).size());
    }
    EXPECT_LT(t.elapsed(), 5000);  // no password prompt waits for anyone
    ASSERT_EQ(table.size(), 1u);  // the printers completed before the failure
    EXPECT_EQ(table[0].PrinterName, QStringLiteral("A1"));
}

// ---------------------------------------------------------------------------
// The main window's conflict check
// ---------------------------------------------------------------------------

class PortConflictTest : public MainWindowTest {
protected:
    // The base SetUp() goes first because the device files and Options used here belong to it.
    // SpoolerServer is set before a test can call Create(). A fatal failure in SetUp() keeps the
    // test body from running.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        for (const char* n : {"lp0", "lp1"}) ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("dev/") + QLatin1String(n)), {}));
        if (!Cups.Start()) FAIL() << "cupsd: " << Cups.Why.toStdString();
        Options.SpoolerServer = Cups.Socket;
    }

    // The ASSERT lines end just this helper. The test is then marked as failed but still runs on.
    void Queue(const char* name, const char* uri, bool withJob)
    {
        ASSERT_TRUE(Cups.AddQueue(QString::fromLatin1(name), QString::fromLatin1(uri))) << Cups.LastOutput.toStdString();
        if (withJob) {
            ASSERT_TRUE(Cups.SubmitJob(QString::fromLatin1(name))) << Cups.LastOutput.toStdString();
        }
    }

    // Index 0 is LPT1 and index 1 is LPT2, from the two device files made in SetUp().
    TFrmMain& CreateOnParallel(int lptIndex = 0)
    {
        TFrmMain& f = Create();
        W<QRadioButton>("RadioButton4")->click();
        W<QComboBox>("cbb_Lpt")->setCurrentIndex(lptIndex);
        return f;
    }

    // The table is loaded anew before each search, so queues added since the last call are seen.
    // No conflict is a null pointer, returned here as an empty name.
    QString Hit(TFrmMain& f)
    {
        f.LoadPrinterPorts();
        const TPrinterPort* p = f.FindPortConflict();
        return p ? p->PrinterName : QString();
    }

    // Each test gets a new fixture object and with it a scheduler of its own, so queues do not
    // leak from one test into another.
    TCupsDaemon Cups;
};

TEST_F(PortConflictTest, AQueueWithJobsOnTheChosenPortConflicts)
{
    Queue("Empty", "parallel:/dev/lp0", false);
    TFrmMain& f = CreateOnParallel();
    EXPECT_EQ(Hit(f), QString());  // an empty queue is no conflict
    // The table counts queues without jobs too; they are passed over in the search, not in the
    // load.
    EXPECT_EQ(f.FPrinterPortCount, 1);

    Queue("Busy", "parallel:/dev/lp0", true);
    // Both queues are on LPT1:, and the one without jobs is passed over although it was added
    // first.
    EXPECT_EQ(Hit(f), QStringLiteral("Busy"));
    EXPECT_EQ(f.FPrinterPortCount, 2);
    EXPECT_EQ(int(f.FPrinterPorts.size()), 2);

    // Another link chosen: no check at all.
    W<QRadioButton>("RadioButton1")->click();
    EXPECT_EQ(Hit(f), QString());
    // Another parallel port: no conflict.
    W<QRadioButton>("RadioButton4")->click();
    W<QComboBox>("cbb_Lpt")->setCurrentIndex(1);
    EXPECT_EQ(Hit(f), QString());
}

TEST_F(PortConflictTest, ThePortIsFoundInsideLongerPortNamesAndTheFirstPrinterIsNamed)
{
    Queue("Ten", "parallel:/dev/lp9", true);   // LPT10: contains LPT1
    Queue("Zulu", "parallel:/dev/lp0", true);
    TFrmMain& f = CreateOnParallel();
    // The search looks for the port text anywhere in the name, so LPT1 also matches LPT10:. Ten
    // comes first in the table and is named, although Zulu is on the chosen port itself.
    EXPECT_EQ(Hit(f), QStringLiteral("Ten"));
    EXPECT_EQ(TFrmMain::PortConflictText(QStringLiteral("LPT1"), QStringLiteral("Ten")),
              QStringLiteral("端口LPT1已经被驱动Ten占用"));
}

TEST_F(PortConflictTest, TestAndSettingsButtonsStopOnAConflictAndTheShowOnlyWarns)
{
    Queue("Busy", "parallel:/dev/lp0", true);
    TFrmMain& f = CreateOnParallel();
    const QString text = QStringLiteral("端口LPT1已经被驱动Busy占用");

    // Showing the window runs the check by itself. The message appears, but the window stays open.
    f.show();
    EXPECT_EQ(Boxes.Texts(), QStringList{text});
    EXPECT_TRUE(f.isVisible());

    // The boxes are cleared before each step, so each check sees the messages of that step alone.
    Boxes.Boxes.clear();
    uDef::LinkConnected = true;
    f.btn_TestClick();
    EXPECT_EQ(Boxes.Texts(), QStringList{text});
    EXPECT_FALSE(WorkerThread->IsBusy());
    EXPECT_TRUE(uDef::LinkConnected);  // the test did not begin

    // With a passed test the settings button would open the settings window
    // at once; the conflict stops it first.
    TFrmPara para;
    FrmPara = &para;
    f.AttachSettingsWindow(&para);
    Boxes.Boxes.clear();
    f.btn_SetParaClick();
    EXPECT_EQ(Boxes.Texts(), QStringList{text});
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(para.isVisible());
    // The global points to a local object, so it is reset before para goes out of scope and the
    // pointer is left dangling.
    FrmPara = nullptr;
    f.hide();
}

TEST_F(PortConflictTest, ASpoolerFailureShowsTheSystemErrorAndStartsNothing)
{
    // The one queue has jobs that cannot be listed, so loading the table fails before any conflict
    // can be looked for.
    ASSERT_TRUE(Cups.AddQueue(QStringLiteral("Locked"), QStringLiteral("parallel:/dev/lp0"), QStringLiteral("nojoblist")));
    TFrmMain& f = CreateOnParallel();
    f.show();  // the window still comes up
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Kind, TBoxKind::Error);
    EXPECT_TRUE(Boxes.Boxes[0].Text.startsWith(QStringLiteral("System Error.  Code: ")));
    EXPECT_EQ(W<QLabel>("lbl_TranMsg")->text(), uDef::sTransMode[3]);  // the rest of the show ran

    Boxes.Boxes.clear();
    f.btn_TestClick();
    // Exactly one box, and an error: the failure is reported once and no conflict message follows
    // it.
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Kind, TBoxKind::Error);
    EXPECT_FALSE(WorkerThread->IsBusy());
    // The counter still at 0 shows that the click ended at the failed check, before a link test
    // was counted.
    EXPECT_EQ(uDef::LinkTestCounter, 0);
    f.hide();
}
