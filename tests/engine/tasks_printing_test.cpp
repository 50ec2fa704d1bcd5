// The raw setting, printing, stream, clock, logo and device-option tasks,
// run by the engine against the printer simulator over a real
// pseudo-terminal (serial link), UDP on 127.0.0.1, the USB stand-in node and
// the parallel stand-in.
#include "CommThreadTestPeer.h"
#include "EngineFixture.h"
#include "AnsiCodec.h"
#include "Protocol.h"
#include "SimPrinter.h"
#include "uDef.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Runs one printer task at a time through the engine and checks it from both sides: the bytes and
// frames the simulator recorded, and the outcome, texts and log the engine left behind. A test
// starts the engine, picks a link, fills the input its task reads (Block, FLogoNumbers, FFileList
// or FDataStream) and calls Run. Start has to come before the link choice, because the parallel
// set-up reaches into the engine. Run empties the records first, so the checks see that one task
// alone. The table-driven fixtures cross a list of cases with a list of links, and ModelQueriesOn
// tells them how many identification frames each link adds.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Factor on the protocol's waits, handed to StartEngine: a model query that waits 600 ms at full
// scale waits 120 ms at 0.2.
constexpr double kScale = 0.2;
// For the tasks that must run into time-outs.
constexpr double kFailScale = 0.1;

// Test parameter, separate from the simulator's own TSimLink. Use turns it into engine settings,
// SimLinkOf into the simulator's value and LinkName into text, so a new value needs a case in each
// of these switches and a place in the link lists below.
enum class Link { Serial, Udp, Usb, Parallel };

// The result becomes part of generated test names, where googletest accepts only letters, digits
// and underscores, and two links with the same text would give clashing names.
std::string LinkName(Link l)
{
    switch (l) {
    case Link::Serial: return "Serial";
    case Link::Udp: return "Udp";
    case Link::Usb: return "Usb";
    case Link::Parallel: return "Parallel";
    }
    return "Unknown";
}

// Lives in the same namespace as Link so that googletest finds it by argument-dependent lookup and
// prints the link's name in failure messages.
void PrintTo(Link l, std::ostream* os)
{
    *os << LinkName(l);
}

// A table of cases run on the serial link, UDP and USB, each test named
// after its link and its case.
template <class TCases>
auto OnAnsweringLinks(const TCases& cases)
{
    // Combine builds the full product: the five address cases on three links make 15 tests. The
    // parallel link is absent because there the address commands end in "Connecting Failed" and
    // the clock shows no box; separate tests cover both.
    return ::testing::Combine(::testing::Values(Link::Serial, Link::Udp, Link::Usb), ::testing::ValuesIn(cases));
}

// The same on every link kind.
template <class TCases>
auto OnEveryLink(const TCases& cases)
{
    // Eleven raw cases on four links make 44 tests.
    return ::testing::Combine(::testing::Values(Link::Serial, Link::Udp, Link::Usb, Link::Parallel),
                              ::testing::ValuesIn(cases));
}

// For suites whose only parameter is the link; the table suites use the two functions above
// instead.
const auto kEveryLink = ::testing::Values(Link::Serial, Link::Udp, Link::Usb, Link::Parallel);
const auto kAnsweringLinks = ::testing::Values(Link::Serial, Link::Udp, Link::Usb);

// Builds names such as Serial_BlackMarkMode. It needs a tuple with the link first and a case with
// a Name member second, which is the order Combine produces above. Being a template, the one
// functor serves all the case tables.
struct LinkAndCaseName {
    template <class TParam>
    std::string operator()(const ::testing::TestParamInfo<TParam>& info) const
    {
        return LinkName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Name;
    }
};

TSimLink SimLinkOf(Link l)
{
    switch (l) {
    case Link::Serial: return TSimLink::Serial;
    case Link::Udp: return TSimLink::Udp;
    case Link::Usb: return TSimLink::Usb;
    case Link::Parallel: return TSimLink::Parallel;
    }
    return TSimLink::Serial;
}

// How many model queries a task that opens the link sends: the parallel
// link never asks, USB always does, the others when the task identifies.
int ModelQueriesOn(Link l, bool identifies)
{
    // The link is tested before the flag, so it wins: Parallel with identifies true gives 0, Usb
    // with false gives 1, and only Serial and Udp follow the flag.
    return l == Link::Parallel ? 0 : l == Link::Usb ? 1 : identifies ? 1 : 0;
}

// Adjacent literals are joined before decoding, so "1D284604000100" "2800" gives nine bytes.
// fromHex skips characters that are not hex digits, so a typing error shortens the result without
// any message. Zero bytes are fine here, as they are written as the text 00.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// Used directly by the TEST_F cases and as the base of the parameterised fixtures, which add only
// their parameter type.
struct PrintingTasks : TSimEngineTest {
    QByteArray Block;  // the settings window's parameter block

    void SetUp() override
    {
        TSimEngineTest::SetUp();
        // The text table is shared by the whole process. Restoring it before and after each test
        // keeps texts changed by one test out of the status and error comparisons of another.
        uDef::RestoreBuiltInTexts();
    }
    void TearDown() override
    {
        TSimEngineTest::TearDown();
        uDef::RestoreBuiltInTexts();
    }
    void Start(double scale = kScale)
    {
        StartEngine(scale);
        // The engine has to exist before this callback can be set. The lambda reads Block each
        // time it is called rather than keeping a copy, so a test can assign Block after Start, as
        // long as it does so before Run.
        engine->ParamBlock = [this] { return Block; };
    }
    void Use(Link l)
    {
        switch (l) {
        case Link::Serial: UseSerial(); break;
        case Link::Udp: UseNet(); break;
        case Link::Usb: UseUsb(); break;
        case Link::Parallel: UseSimParallel(); break;
        }
    }
    void UseSimParallel()
    {
        // The port number is ignored: whichever one is asked for, the resolver returns the
        // simulator's path, so port 1 below leads to the simulator and not to a device of the
        // machine.
        TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int) { return sim->ParallelPath(); });
        UseLpt(1);
    }
    void Run(int task, int32_t p1 = 0, int32_t p2 = 0)
    {
        // Clearing must come before the task starts; otherwise the frame counts, raw bytes and
        // outcome of an earlier Run in the same test would be counted again. The engine's window
        // texts are not cleared here.
        sim->ClearRecords();
        target.Records.clear();
        // A fatal assertion in a helper leaves only the helper. If the task does not finish, the
        // test body goes on and its own checks run as well.
        ASSERT_TRUE(RunTask(*engine, task, p1, p2, 30000)) << "task " << task;
    }
    // The raw bytes that reached the printer once they have stopped coming
    // (the task has ended: its writes are on their way).
    QByteArray RawBytes(Link l, int expected)
    {
        // First waits for the expected count, then pumps a little longer so that surplus bytes can
        // still turn up. With nothing expected there is no count to wait for, so the pumping alone
        // has to catch stray bytes, and lasts longer. The result is not cut to the expected
        // length: both missing and extra bytes make the caller's comparison fail.
        if (expected > 0) sim->WaitForNonFrameBytes(SimLinkOf(l), expected, 3000);
        PumpFor(expected > 0 ? 60 : 100);
        return sim->NonFrameBytes(SimLinkOf(l));
    }
    int ModelQueries() const { return int(sim->FramesWithCommand(Protocol::pcReadDeviceModel).size()); }
    // Zero means that whatever the task wrote, apart from identification, went out without a
    // packet frame around it.
    int OtherFrames() const { return int(sim->Frames().size()) - ModelQueries(); }
    int Outcome() const { return target.Outcome(); }
    // Run does not clear the log. Tests that run several tasks and count lines, such as
    // NvImagesStopAtTheMissingFile with one Close line per run, rely on the log starting afresh
    // with each task.
    QStringList LogLinesStartingWith(const QString& prefix) const
    {
        QStringList out;
        for (const QString& line : engine->LogLines())
            if (line.startsWith(prefix)) out << line;
        return out;
    }
    void SilencePrinter()
    {
        // A default behaviour with one flag changed replaces the current one, so any reply set up
        // earlier is dropped. The silent simulator still records what it receives, which lets
        // tests check what was sent to it.
        TSimBehaviour b;
        b.SilentAll = true;
        sim->SetBehaviour(b);
    }
};

// ---------------------------------------------------------------------------
// Raw commands that open, write and close

struct TRawCase {
    const char* Name;
    int Task;
    // Also filled for commands that take no data: with 1234 in the block, a command that wrongly
    // appended it would show the extra bytes.
    QByteArray Block;
    QByteArray Expected;
    // Whether the task asks for the model on the serial link and UDP; ModelQueriesOn overrides it
    // for USB and the parallel link.
    bool Identifies;
};

void PrintTo(const TRawCase& c, std::ostream* os)
{
    *os << c.Name;
}

// The distance and width commands carry exactly two bytes of the block. A longer block is cut, so
// 0190AABB ends the command with 0190, and a shorter one is filled up with zero, so 07 becomes
// 0700. The two commands that find the mark are the ones written without a model query.
const TRawCase kRawCases[] = {
    {"BlackMarkMode", ctSetBlackMarkMode, Hex("1234"), Hex("1F1B1F8004050644"), true},
    {"CancelBlackMark", ctCancelBlackMark, Hex("1234"), Hex("1F1B1F8004050666"), true},
    {"SearchDistance", ctSetBlackMarkSearchDistance, Hex("0190"), Hex("1F1B1F810405060190"), true},
    {"SearchDistanceLongBlock", ctSetBlackMarkSearchDistance, Hex("0190AABB"), Hex("1F1B1F810405060190"), true},
    {"BlackMarkWidth", ctSetBlackMarkWidth, Hex("0030"), Hex("1F1B1F820405060030"), true},
    {"BlackMarkWidthShortBlock", ctSetBlackMarkWidth, Hex("07"), Hex("1F1B1F820405060700"), true},
    {"PrintStartPosition", ctSetPrintStartPosition, Hex("2800"), Hex("1D284604000100" "2800"), true},
    {"FindBlackMark", ctFindBlackMark, Hex("1234"), Hex("0C"), false},
    {"FindBlackMarkAndCut", ctFindBlackMarkAndCut, Hex("1234"), Hex("0C1B69"), false},
    {"EnableFeedKey", ctEnableFeedKey, Hex("1234"), Hex("1B6335F0"), true},
    {"DisableFeedKey", ctDisableFeedKey, Hex("1234"), Hex("1B6335F1"), true},
};

struct RawCommandTasks : PrintingTasks, ::testing::WithParamInterface<std::tuple<Link, TRawCase>> {};

TEST_P(RawCommandTasks, WriteExactlyTheirBytes)
{
    const auto& [link, c] = GetParam();
    Start();
    Use(link);
    Block = c.Block;
    Run(c.Task);
    // Compared as spaced hex so that a failure message shows the differing byte; the raw arrays
    // hold control characters.
    EXPECT_EQ(RawBytes(link, int(c.Expected.size())).toHex(' '), c.Expected.toHex(' '));
    EXPECT_EQ(ModelQueries(), ModelQueriesOn(link, c.Identifies));
    EXPECT_EQ(OtherFrames(), 0);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    // The task must close what it opened. FOpened is checked on each link, while FComm is the
    // serial port object and says something only on the serial link.
    EXPECT_FALSE(engine->FOpened.load());
    if (link == Link::Serial) {
        EXPECT_FALSE(engine->FComm->IsOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RawCommandTasks, OnEveryLink(kRawCases), LinkAndCaseName());

// The same silent printer gives two results: the task that identifies stops at the unanswered
// query, before its command is written, while the one that does not identify never notices the
// silence.
TEST_F(PrintingTasks, RawCommandOnASilentPrinterFailsOnlyWhereItIdentifies)
{
    Start(kFailScale);
    UseSerial();
    SilencePrinter();
    Block = Hex("1234");
    Run(ctSetBlackMarkMode);
    EXPECT_EQ(Outcome(), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Received Failed"));
    EXPECT_TRUE(RawBytes(Link::Serial, 0).isEmpty());
    // Without the model query the command still goes out.
    Run(ctFindBlackMarkAndCut);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(RawBytes(Link::Serial, 3), Hex("0C1B69"));
}

TEST_F(PrintingTasks, RawCommandOnAMissingSerialPortFailsAndTheWorkerGoesOn)
{
    Start();
    UseSerial(dir.path() + QStringLiteral("/no-such-tty"));
    Run(ctEnableFeedKey);
    EXPECT_EQ(Outcome(), 1);
    EXPECT_FALSE(engine->ErrorText(TTextWindow::Para).isEmpty());
    // Same engine, now with a working port: the failed open must leave neither the worker nor the
    // link state unusable.
    UseSerial();
    Run(ctEnableFeedKey);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(RawBytes(Link::Serial, 4), Hex("1B6335F0"));
}

// ---------------------------------------------------------------------------
// Ethernet address commands: 1F c + block on the link as it stands

struct TNetCase {
    const char* Name;
    int Task;
    QByteArray Block;
    QByteArray Expected;
};

void PrintTo(const TNetCase& c, std::ostream* os)
{
    *os << c.Name;
}

// The block follows a two-byte command unchanged, so the port command has four bytes in all and
// the others six. The port value is sent high byte first: 238C is 0x23 * 256 + 0x8C = 9100.
const TNetCase kNetCases[] = {
    {"SubnetMask", ctSetNetSubnetMask, Hex("FFFFFF00"), Hex("1F53FFFFFF00")},
    {"Gateway", ctSetNetGateway, Hex("C0A80101"), Hex("1F4EC0A80101")},
    {"Port9100", ctSetNetPort, Hex("238C"), Hex("1F50238C")},
    {"Mac", ctSetNetMac, Hex("11223344"), Hex("1F4D11223344")},
    {"Ip", ctSetNetIp, Hex("C0A80157"), Hex("1F49C0A80157")},
};

struct NetAddressTasks : PrintingTasks, ::testing::WithParamInterface<std::tuple<Link, TNetCase>> {};

TEST_P(NetAddressTasks, WriteTheCommandAndTheBlockAndNothingMore)
{
    const auto& [link, c] = GetParam();
    Start();
    Use(link);
    Block = c.Block;
    Run(c.Task);
    EXPECT_EQ(RawBytes(link, int(c.Expected.size())).toHex(' '), c.Expected.toHex(' '));
    // RawBytes leaves out framed data, while Received holds everything that arrived. Equal sizes
    // therefore show that no frame came along, on USB either, where tasks that open the link do
    // send a query.
    EXPECT_EQ(sim->Received(SimLinkOf(link)).size(), c.Expected.size());
    EXPECT_TRUE(sim->Frames().empty());  // no model query
    EXPECT_EQ(Outcome(), 0);
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    if (link == Link::Serial) {
        // Left open and marked open: the next task opens the link again.
        EXPECT_TRUE(engine->FComm->IsOpen());
        EXPECT_TRUE(engine->FOpened.load());
        Run(ctEnableFeedKey);
        EXPECT_EQ(Outcome(), 0);
        EXPECT_EQ(RawBytes(link, 4), Hex("1B6335F0"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NetAddressTasks, OnAnsweringLinks(kNetCases), LinkAndCaseName());

TEST_F(PrintingTasks, NetAddressCommandOnTheParallelLinkReportsTheClosedLink)
{
    Start();
    TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int) { return sim->ParallelPath(); });
    UseLpt(1);
    Block = Hex("C0A80157");
    Run(ctSetNetIp);
    EXPECT_EQ(Outcome(), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Connecting Failed"));
    // Exactly one report for the one write.
    EXPECT_EQ(target.Count(UM_LINKFAILED), 1);
    // Gives a late byte time to arrive; without the pause the emptiness check could pass too
    // early.
    PumpFor(60);
    EXPECT_TRUE(sim->Received(TSimLink::Parallel).isEmpty());
}

TEST_F(PrintingTasks, NetAddressCommandOnAMissingSerialPortFails)
{
    Start();
    UseSerial(dir.path() + QStringLiteral("/no-such-tty"));
    Block = Hex("238C");
    Run(ctSetNetPort);
    EXPECT_EQ(Outcome(), 1);
    EXPECT_FALSE(engine->ErrorText(TTextWindow::Para).isEmpty());
}

// ---------------------------------------------------------------------------
// Logos stored in the printer (task 17)

struct TLogoCase {
    const char* Name;
    QString List;
    QByteArray Expected;
    QString Error;  // empty: outcome 0
};

void PrintTo(const TLogoCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Items are converted and sent one after the other, so logos before a bad item are already printed
// when the error ends the task: "1,x,3" prints logo 1 and never reaches 3. Only the low byte of a
// number is sent, so 300 (0x12C) goes out as 2C. An empty list is no error, but the empty item
// after the comma in "4," is.
const TLogoCase kLogoCases[] = {
    {"OneAndThree", QStringLiteral("1,3"), Hex("1C700100" "1C700300"), {}},
    {"Single", QStringLiteral("2"), Hex("1C700200"), {}},
    {"EmptyList", QString(), QByteArray(), {}},
    {"Number300", QStringLiteral("300"), Hex("1C702C00"), {}},
    {"StopsAtABadItem", QStringLiteral("1,x,3"), Hex("1C700100"), QStringLiteral("'x' is not a valid integer value")},
    {"EmptyItem", QStringLiteral("4,"), Hex("1C700400"), QStringLiteral("'' is not a valid integer value")},
};

struct LogoTasks : PrintingTasks, ::testing::WithParamInterface<std::tuple<Link, TLogoCase>> {};

TEST_P(LogoTasks, OneCommandPerLogoNumber)
{
    const auto& [link, c] = GetParam();
    Start();
    Use(link);
    engine->FLogoNumbers = c.List;
    Run(ctPrintNvLogos);
    EXPECT_EQ(RawBytes(link, int(c.Expected.size())).toHex(' '), c.Expected.toHex(' '));
    EXPECT_EQ(ModelQueries(), ModelQueriesOn(link, true));
    EXPECT_EQ(OtherFrames(), 0);
    EXPECT_EQ(Outcome(), c.Error.isEmpty() ? 0 : 1);
    if (!c.Error.isEmpty()) {
        EXPECT_EQ(engine->ErrorText(TTextWindow::Para), c.Error);
    }
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    EXPECT_FALSE(engine->FOpened.load());
    if (link == Link::Serial) {
        // Opened and closed, the empty list included.
        EXPECT_EQ(LogLinesStartingWith(QStringLiteral("Open")).size(), 1);
        EXPECT_EQ(LogLinesStartingWith(QStringLiteral("Close")).size(), 1);
        EXPECT_FALSE(engine->FComm->IsOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LogoTasks, OnEveryLink(kLogoCases), LinkAndCaseName());

// ---------------------------------------------------------------------------
// Device options (task 23)

struct TOptionCase {
    const char* Name;
    int32_t P1, P2;
    QByteArray Expected;
};

void PrintTo(const TOptionCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Each option treats its value differently. Option 0 turns any value but zero into 01, so 7 gives
// 01. Option 1 sends the low byte, so 258 (0x102) gives 02. Option 2 runs the other way round: 0
// gives F1 and 1 gives F0.
const TOptionCase kOptionCases[] = {
    {"UsbType_0_1", 0, 1, Hex("125501")},   {"UsbType_0_0", 0, 0, Hex("125500")},
    {"UsbType_0_7", 0, 7, Hex("125501")},   {"Paper_1_3", 1, 3, Hex("1F4103")},
    {"Paper_1_258", 1, 258, Hex("1F4102")}, {"Order_2_0", 2, 0, Hex("1B7BF1")},
    {"Order_2_1", 2, 1, Hex("1B7BF0")},
};

struct OptionTasks : PrintingTasks, ::testing::WithParamInterface<std::tuple<Link, TOptionCase>> {};

TEST_P(OptionTasks, WriteTheOptionsCommand)
{
    const auto& [link, c] = GetParam();
    Start();
    Use(link);
    Run(ctSetDeviceOption, c.P1, c.P2);
    EXPECT_EQ(RawBytes(link, 3).toHex(' '), c.Expected.toHex(' '));
    // Option 0 goes out without the model query (USB asks all the same).
    EXPECT_EQ(ModelQueries(), ModelQueriesOn(link, c.P1 != 0));
    EXPECT_EQ(OtherFrames(), 0);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    EXPECT_FALSE(engine->FOpened.load());
}

INSTANTIATE_TEST_SUITE_P(Table, OptionTasks, OnEveryLink(kOptionCases), LinkAndCaseName());

struct SilentPrinterTasks : PrintingTasks, ::testing::WithParamInterface<Link> {};

TEST_P(SilentPrinterTasks, OnlyOptionZeroStillWrites)
{
    const Link link = GetParam();
    Start(kFailScale);
    Use(link);
    SilencePrinter();
    Run(ctSetDeviceOption, 0, 1);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(RawBytes(link, 3), Hex("125501"));

    struct {
        int Task;
        int32_t P1, P2;
    } const failing[] = {{ctSetDeviceOption, 1, 3}, {ctSetDeviceOption, 2, 0}, {ctPrintNvLogos, 0, 0}};
    // The logo task needs a list with something in it; with an empty one it would send no logo
    // bytes anyway, and the check for no raw bytes would prove nothing.
    engine->FLogoNumbers = QStringLiteral("1,3");
    for (const auto& f : failing) {
        SCOPED_TRACE(testing::Message() << "task " << f.Task << " option " << f.P1);
        Run(f.Task, f.P1, f.P2);
        EXPECT_EQ(Outcome(), 1);
        EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Received Failed"));
        EXPECT_TRUE(RawBytes(link, 0).isEmpty());
    }
}

// These are the two links where option 0 goes out without a query while options 1 and 2 ask first.
// USB asks every time and the parallel link never does, so neither shows the difference tested
// here.
INSTANTIATE_TEST_SUITE_P(Links, SilentPrinterTasks, ::testing::Values(Link::Serial, Link::Udp),
                         [](const auto& info) { return LinkName(info.param); });

TEST_F(PrintingTasks, UnknownDeviceOptionSendsNothing)
{
    Start();
    UseSerial();
    Run(ctSetDeviceOption, 3, 0);
    EXPECT_EQ(Outcome(), 2);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Undefined Error"));
    PumpFor(60);
    // Looks at everything received, frames included: an unknown option is refused before even the
    // model query is sent.
    EXPECT_TRUE(sim->Received(TSimLink::Serial).isEmpty());
}

// ---------------------------------------------------------------------------
// Test ticket (task 45)

TEST_F(PrintingTasks, TestTicketWritesTheBlockRaw)
{
    for (Link link : {Link::Serial, Link::Udp, Link::Usb, Link::Parallel}) {
        SCOPED_TRACE(LinkName(link));
        // Started in the first round only, so the same engine is moved from link to link and each
        // round also shows that the previous one left it usable.
        if (!engine) Start();
        Use(link);
        // The explicit lengths matter: the last piece ends in a zero byte, which QByteArray would
        // drop if it measured the literal itself. The whole block has 14 + 300 + 4 = 318 bytes.
        Block = QByteArray("\x1B\x40Test ticket\n", 14) + QByteArray(300, 'x') + QByteArray("\n\x1D\x56\x00", 4);
        Run(ctPrintTestPage);
        EXPECT_EQ(RawBytes(link, int(Block.size())), Block);
        EXPECT_EQ(ModelQueries(), ModelQueriesOn(link, false));  // no model query but on USB
        EXPECT_EQ(OtherFrames(), 0);
        EXPECT_EQ(Outcome(), 0);
        EXPECT_TRUE(target.StatusTexts().isEmpty());
        EXPECT_FALSE(engine->FOpened.load());
    }
}

// ---------------------------------------------------------------------------
// NV bit images (task 46)

struct NvImageTasks : PrintingTasks, ::testing::WithParamInterface<Link> {};

// Groups what arrived after the first skip bytes into bursts: a pause of
// more than 100 ms starts a new one.
struct TBurst {
    // Arrival time of the burst's first counted piece, so differences between bursts measure start
    // to start.
    int64_t AtMs;
    int Bytes;
};
std::vector<TBurst> Bursts(const std::vector<TSimArrival>& arrivals, TSimLink link, int skip)
{
    std::vector<TBurst> out;
    int64_t last = -1000;
    for (const TSimArrival& a : arrivals) {
        if (a.Link != link) continue;
        // The skipped bytes may span several arrivals or end inside one. With skip 25, an arrival
        // of 25 bytes is dropped whole, while one of 30 leaves 5 bytes to count. Arrivals on other
        // links are passed over before this and use up none of the skip.
        if (skip >= a.Bytes.size()) {
            skip -= int(a.Bytes.size());
            continue;
        }
        const int bytes = int(a.Bytes.size()) - skip;
        skip = 0;
        // The pause is measured from the previous counted arrival, not from the start of the
        // burst, so a chunk delivered in many small pieces stays one burst however long it takes.
        if (out.empty() || a.AtMs - last > 100) out.push_back({a.AtMs, 0});
        out.back().Bytes += bytes;
        last = a.AtMs;
    }
    return out;
}

// The 2500 bytes make chunks of 1024, 1024 and 452. Progress counts started kilobytes, hence three
// steps, and cuts the percentage instead of rounding it: two of three reads 66.6. The pacing is
// checked twice, in the engine's log and in the simulator's arrival times.
TEST_P(NvImageTasks, ChunksOf1024PacedBy200MsWithProgress)
{
    const Link link = GetParam();
    // Unscaled: the pause between the chunks is the real one.
    Start(1.0);
    Use(link);
    QByteArray image(2500, '\0');
    // Values run from 0x20 to 0xE7, so the simulator cannot take image data for a frame. The
    // pattern repeats every 200 bytes, which does not divide 1024, so swapped or repeated chunks
    // would not compare equal.
    for (int i = 0; i < image.size(); ++i) image[i] = char(0x20 + (i * 7) % 200);  // no frame start byte
    const QString path = dir.path() + QStringLiteral("/2.bin");
    {
        // The inner scope closes the file, so its content is written out before the engine reads
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    engine->FFileList = QStringList{path};
    Run(ctDownloadNvBitImage);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(RawBytes(link, int(image.size())), image);
    const int queries = ModelQueriesOn(link, true);
    EXPECT_EQ(ModelQueries(), queries);
    EXPECT_EQ(OtherFrames(), 0);  // no frame around the chunks

    // The three writes as the engine logged them, 200 ms or more apart.
    QStringList sends = LogLinesStartingWith(QStringLiteral("Send "));
    ASSERT_EQ(sends.size(), 3 + queries);  // the model query first
    if (queries) sends.removeFirst();
    const QStringList expectedLines{QStringLiteral("Send 1024 Bytes"), QStringLiteral("Send 1024 Bytes"),
                                    QStringLiteral("Send 452 Bytes")};
    std::vector<QTime> times;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sends[i].startsWith(expectedLines[i])) << sends[i].toStdString();
        // The log line ends with the time and one closing character: taking the last 13 characters
        // and keeping 12 of them leaves "hh:mm:ss zzz".
        times.push_back(QTime::fromString(sends[i].right(13).left(12), QStringLiteral("hh:mm:ss zzz")));
        ASSERT_TRUE(times.back().isValid()) << sends[i].toStdString();
    }
    for (int i = 1; i < 3; ++i) EXPECT_GE(times[i - 1].msecsTo(times[i]), 200);

    // And as they reached the printer: three bursts of 1024, 1024 and 452
    // bytes. The arrival times carry the simulator's reading delay, so a few
    // milliseconds are allowed for it.
    // The model query's frame (eight data bytes) comes first.
    const std::vector<TBurst> chunks =
        Bursts(sim->Records().Arrivals, SimLinkOf(link), queries ? Protocol::HeaderSize + 9 : 0);
    // A frame with data has one byte more than header and data, which is why HeaderSize + 9 was
    // skipped for the eight query bytes. The count is asserted before the indexing below.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].Bytes, 1024);
    EXPECT_EQ(chunks[1].Bytes, 1024);
    EXPECT_EQ(chunks[2].Bytes, 452);
    for (int i = 1; i < 3; ++i) EXPECT_GE(chunks[i].AtMs - chunks[i - 1].AtMs, 190);

    // Progress in kilobytes in the status bar, each step announced (200 ms apart).
    EXPECT_EQ(target.StatusTexts(), (QStringList{QStringLiteral("Finish 33.3%(1/3)"), QStringLiteral("Finish 66.6%(2/3)"),
                                                 QStringLiteral("Finish 100.0%(3/3)")}));
    EXPECT_TRUE(host.Panel1.isEmpty());
    EXPECT_FALSE(engine->FOpened.load());
}

INSTANTIATE_TEST_SUITE_P(Links, NvImageTasks, kEveryLink, [](const auto& info) { return LinkName(info.param); });

TEST_F(PrintingTasks, NvImageThatIsMissingOrAFolderIsNotSent)
{
    Start();
    UseSerial();
    const QString folder = dir.path() + QStringLiteral("/images");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A folder exists but is no file, and has to give the same text as a path that does not exist.
    for (const QString& path : {dir.path() + QStringLiteral("/none.bin"), folder}) {
        SCOPED_TRACE(path.toStdString());
        engine->FFileList = QStringList{path};
        Run(ctDownloadNvBitImage);
        EXPECT_EQ(Outcome(), 1);
        EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("File ") + path + QStringLiteral(" not Exist"));
        PumpFor(60);
        EXPECT_TRUE(sim->NonFrameBytes(TSimLink::Serial).isEmpty());
        EXPECT_FALSE(engine->FComm->IsOpen());
    }
}

// Two files, one of them missing: the files before it are sent whole, the
// missing one ends the task with its text, the files after it are not sent.
TEST_F(PrintingTasks, NvImagesStopAtTheMissingFile)
{
    Start(0.05);
    UseSerial();
    const QByteArray image(1500, 'n');
    const QString present = dir.path() + QStringLiteral("/2.bin");
    const QString missing = dir.path() + QStringLiteral("/gone.bin");
    {
        QFile f(present);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    struct {
        QStringList Files;
        QByteArray Sent;
    } const orders[] = {{{present, missing}, image}, {{missing, present}, QByteArray()}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.Files.join(u' ').toStdString());
        engine->FFileList = order.Files;
        Run(ctDownloadNvBitImage);
        EXPECT_EQ(Outcome(), 1);
        EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("File ") + missing + QStringLiteral(" not Exist"));
        EXPECT_EQ(RawBytes(Link::Serial, int(order.Sent.size())), order.Sent);
        // The one line expected in both orders is the model query, so identification comes before
        // the file check. The present file adds two more, as 1500 bytes go out as 1024 and 476.
        EXPECT_EQ(LogLinesStartingWith(QStringLiteral("Send ")).size(), 1 + (order.Sent.isEmpty() ? 0 : 2));
        EXPECT_EQ(LogLinesStartingWith(QStringLiteral("Close")).size(), 1);
        EXPECT_FALSE(engine->FComm->IsOpen());
    }
}

// ---------------------------------------------------------------------------
// Stream commands (task 49)

struct StreamTasks : PrintingTasks, ::testing::WithParamInterface<Link> {};

TEST_P(StreamTasks, SendsPacket92WithTheStreamBytes)
{
    const Link link = GetParam();
    Start();
    Use(link);
    engine->FDataStream = Hex("8002");
    Run(ctSendStreamCommand);
    // The task can end before the simulator has read its last bytes, so the test waits for the
    // query, where there is one, plus the stream frame.
    sim->WaitForFrames(ModelQueriesOn(link, true) + 1, 2000);
    const auto frames = sim->FramesWithCommand(Protocol::pcStreamCommand);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Raw.toHex(' '), Protocol::BuildPacket(0x92, 0, 0, reinterpret_cast<const uint8_t*>("\x80\x02"), 2)
                                            .toHex(' '));
    EXPECT_EQ(ModelQueries(), ModelQueriesOn(link, true));
    EXPECT_EQ(frames[0].Link, SimLinkOf(link));
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(target.StatusTexts(), QStringList{uDef::Get(uDef::sMsg27)});
    if (link == Link::Serial) {
        EXPECT_FALSE(engine->FComm->IsOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Links, StreamTasks, kEveryLink, [](const auto& info) { return LinkName(info.param); });

// A printer that does not answer: only the links that carry answers.
struct SilentStreamTasks : StreamTasks {};

// The unanswered query keeps the stream frame from being sent, yet the task ends with outcome 0
// and no failure message. The missing status text is the only sign the user gets.
TEST_P(SilentStreamTasks, FailuresAreDiscarded)
{
    const Link link = GetParam();
    Start(kFailScale);
    Use(link);
    engine->FDataStream = Hex("8002");
    SilencePrinter();
    Run(ctSendStreamCommand);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(target.Count(UM_TASKFAILED), 0);
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    EXPECT_TRUE(sim->FramesWithCommand(Protocol::pcStreamCommand).empty());
    if (link == Link::Serial) {
        EXPECT_FALSE(engine->FComm->IsOpen());
    }

    // Data beyond one packet are refused, not cut; that failure is discarded too.
    sim->SetBehaviour(TSimBehaviour{});
    // The printer answers again by now, so the size alone, one byte over the limit, keeps the
    // frame from going out.
    engine->FDataStream = QByteArray(Protocol::MaxSendData + 1, 'a');
    Run(ctSendStreamCommand);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_TRUE(sim->FramesWithCommand(Protocol::pcStreamCommand).empty());
}

INSTANTIATE_TEST_SUITE_P(Links, SilentStreamTasks, kAnsweringLinks,
                         [](const auto& info) { return LinkName(info.param); });

// A parallel port that is not there: each write reports the closed link;
// no success text follows that report and no clock box shows. Both tasks
// still end as they always do, with outcome 0.
TEST_F(PrintingTasks, StreamAndClockOnAMissingParallelPortShowNoSuccessAfterTheReport)
{
    Start();
    TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int) { return dir.path() + QStringLiteral("/no-lp"); });
    UseLpt(1);
    for (const int task : {ctSendStreamCommand, ctGetClock}) {
        SCOPED_TRACE(testing::Message() << "task " << task);
        engine->FDataStream = task == ctGetClock ? Hex("93") : Hex("8002");
        // Run leaves the window texts alone. Without this reset, the error text of the first task
        // would satisfy the check for the second one.
        engine->SetWindowTexts(TTextWindow::Main, QString(), QString());
        engine->SetWindowTexts(TTextWindow::Para, QString(), QString());
        Run(task);
        EXPECT_EQ(target.Count(UM_LINKFAILED), 1);
        EXPECT_EQ(engine->ErrorText(TTextWindow::Para), QStringLiteral("Connecting Failed"));
        EXPECT_TRUE(target.StatusTexts().isEmpty());
        EXPECT_TRUE(engine->StatusText(TTextWindow::Para).isEmpty());
        EXPECT_TRUE(host.ClockMessages.isEmpty());
        EXPECT_EQ(Outcome(), 0);
    }
}

// ---------------------------------------------------------------------------
// Reading the clock (task 52)

struct TClockCase {
    const char* Name;
    QByteArray Reply;
    QString Shown;  // null: no box
};

void PrintTo(const TClockCase& c, std::ostream* os)
{
    *os << c.Name;
}

// The reply is shown up to its first zero byte, at most 255 characters long, with only the ASCII
// letters raised: the byte E9 stays as it is. Its expected text goes through AnsiToString because
// the character depends on the code page. The explicit length 8 keeps the bytes after the zero in
// the simulated reply.
const TClockCase kClockCases[] = {
    {"DigitsColonsLetters", QByteArray("2026-12-22 01:15:09 tue"), QStringLiteral("2026-12-22 01:15:09 TUE")},
    {"ZeroByteEndsTheText", QByteArray("12:34\0zz", 8), QStringLiteral("12:34")},
    {"OnlyAsciiUpperCased", QByteArray("ab\xE9z"), AnsiToString(QByteArray("AB\xE9Z"))},
    {"LongReplyCutAt255", QByteArray(300, 'k'), QString(255, u'K')},
    {"NoData", QByteArray(), QString()},
};

struct ClockTasks : PrintingTasks, ::testing::WithParamInterface<std::tuple<Link, TClockCase>> {};

TEST_P(ClockTasks, ReplyShownUpperCase)
{
    const auto& [link, c] = GetParam();
    Start();
    Use(link);
    TSimBehaviour b;
    b.StreamQueryData = c.Reply;
    sim->SetBehaviour(b);
    engine->FDataStream = Hex("93");
    Run(ctGetClock);
    const auto frames = sim->FramesWithCommand(Protocol::pcStreamCommand);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Data, Hex("93"));
    // Null, not merely empty, marks the case without a box, so a reply that should show an empty
    // box could still be told apart.
    EXPECT_EQ(host.ClockMessages, c.Shown.isNull() ? QStringList() : QStringList{c.Shown});
    EXPECT_EQ(Outcome(), 0);
    // Unlike ctSendStreamCommand, reading the clock announces no success text; the box is its only
    // result.
    EXPECT_TRUE(target.StatusTexts().isEmpty());
    if (link == Link::Serial) {
        EXPECT_FALSE(engine->FComm->IsOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClockTasks, OnAnsweringLinks(kClockCases), LinkAndCaseName());

TEST_F(PrintingTasks, ClockOnASilentPrinterShowsNothing)
{
    Start(kFailScale);
    UseSerial();
    SilencePrinter();
    engine->FDataStream = Hex("93");
    Run(ctGetClock);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_TRUE(host.ClockMessages.isEmpty());
    EXPECT_FALSE(engine->FComm->IsOpen());
}

TEST_F(PrintingTasks, ClockOnTheParallelLinkShowsNoBox)
{
    Start();
    TCommThreadTestPeer::Lpt(*engine).SetDeviceResolver([this](int) { return sim->ParallelPath(); });
    UseLpt(1);
    engine->FDataStream = Hex("93");
    Run(ctGetClock);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_TRUE(host.ClockMessages.isEmpty());
    // The request still goes out on the parallel link, though no answer is shown. It must be the
    // first frame recorded, so no model query came before it, and the wait is asserted because the
    // next lines index the frame list.
    ASSERT_TRUE(sim->WaitForFrames(1, 2000));
    EXPECT_EQ(sim->Frames()[0].Link, TSimLink::Parallel);
    EXPECT_EQ(sim->Frames()[0].Command, Protocol::pcStreamCommand);
}

}  // namespace
