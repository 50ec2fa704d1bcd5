// Listing USB printers through udev (a umockdev test bed), the device
// names, the selection of a name and the product-id match of the open.
#include "Exceptions.h"
#include "USBComm.h"
#include "UsbTestSupport.h"

#include <sys/file.h>

using namespace usbtest;

namespace {

// The list starts empty here, so what comes back is exactly what ListDevices put in. A failed
// listing raises ECommsError, which passes through to the calling test.
QStringList List(TUSBComm& usb)
{
    QStringList names;
    usb.ListDevices(names);
    return names;
}

// Folds the outcome of Open into one string, so a single comparison checks success as well as the
// exact error text. The port stays open after "(opened)", and callers go on to send over it or
// must close it. Exceptions of other types are not caught.
QString OpenError(TUSBComm& usb)
{
    try {
        usb.Open();
    } catch (const ECommsError& e) {
        return e.Message();
    }
    return QStringLiteral("(opened)");
}

}  // namespace

// ---------------------------------------------------------------------------
// The system layer against a udev test bed

TEST(UsbListing, PrinterUnderRootHubHasItsLocation)
{
    // Declared before the platform and the component, so it is destroyed after them and outlives
    // everything that uses its devices.
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    bed.AddPrinter("1-3", "0483", "5720", "PRN0001", 0);
    auto platform = MakeSystemUsbPlatform();
    std::vector<TUsbPrinterInterface> found;
    ASSERT_TRUE(platform->ListPrinters(found));
    ASSERT_EQ(found.size(), 1u);
    // In the escaped literal the path begins with two backslashes, a question mark and one
    // backslash. The ids are lower case here, while the name built from them further down is upper
    // case.
    EXPECT_EQ(found[0].DevicePath, "\\\\?\\usb#vid_0483&pid_5720#PRN0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_TRUE(found[0].HasLocation);
    // The port comes from the 3 of "1-3", padded to four digits. The hub part is 0001 for a
    // printer directly under the root hub.
    EXPECT_EQ(found[0].Location, "Port_#0003.Hub_#0001");
    EXPECT_EQ(found[0].DevNode, "/dev/usb/lp0");

    // The component gets the same platform object, so this checks how a name is made from the
    // record above: the text between the first and second "#" in upper case, then "-" and the
    // location.
    TUSBComm usb(nullptr, platform);
    EXPECT_EQ(List(usb), QStringList{"VID_0483&PID_5720-Port_#0003.Hub_#0001"});
}

TEST(UsbListing, NamesOfSeveralKindsOfPrinter)
{
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    // Behind an external hub (device number 4) on its port 2, without a
    // serial number: the bus path stands in for it.
    const std::string hub = bed.Add("usb", "1-1", &bed.RootHub(),
                                    {"busnum", "1", "devnum", "4", "devpath", "1", "idVendor", "05e3", "idProduct",
                                     "0608", "bNumInterfaces", " 1"},
                                    {"DEVTYPE", "usb_device"});
    // Port 2 on hub device 4 must give "Port_#0002.Hub_#0004". The empty serial number makes
    // "1-1.2" appear in the device path where the serial would stand.
    bed.AddPrinter("1-1.2", "0fe6", "811e", "", 0, &hub);
    // A composite device: a HID interface and a printer interface.
    bed.AddPrinter("1-2", "1fc9", "2016", "C0MP", 1, nullptr, false, {{"03", "00"}, {"07", "01"}});
    // Without a parent hub its location cannot be read.
    bed.AddPrinter("3-1", "28e9", "0289", "NOHUB", 2, nullptr, true);

    auto platform = MakeSystemUsbPlatform();
    std::vector<TUsbPrinterInterface> found;
    ASSERT_TRUE(platform->ListPrinters(found));
    // Three devices give three entries: the composite one counts once, for its printer interface,
    // and its HID interface adds nothing. Since the printer interface is the second one, its path
    // and name carry the number 01.
    ASSERT_EQ(found.size(), 3u);
    QStringList paths;
    for (auto& f : found) paths << f.DevicePath;
    // Searched by content instead of by index, because the order of the listing is not fixed.
    EXPECT_TRUE(paths.contains("\\\\?\\usb#vid_0fe6&pid_811e#1-1.2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}")) << paths.join('\n').toStdString();
    EXPECT_TRUE(paths.contains("\\\\?\\usb#vid_1fc9&pid_2016&mi_01#C0MP#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}")) << paths.join('\n').toStdString();

    TUSBComm usb(nullptr, platform);
    QStringList names = List(usb);
    names.sort();  // the order is the system's; compared as a set here
    // The printer without a parent hub is still listed. Its name ends after the product id,
    // without a "-" for the missing location.
    EXPECT_EQ(names, (QStringList{"VID_0FE6&PID_811E-Port_#0002.Hub_#0004", "VID_1FC9&PID_2016&MI_01-Port_#0002.Hub_#0001",
                                  "VID_28E9&PID_0289"}));
}

TEST(UsbListing, OnlyPrinterClassNodesAreListed)
{
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    // A HID device's usbmisc node (hiddev0) and an lp node whose interface
    // is not of the printer class are no printers.
    const std::string hid = bed.Add("usb", "1-4", &bed.RootHub(),
                                    {"idVendor", "046d", "idProduct", "c077", "devpath", "4", "bNumInterfaces", " 1"},
                                    {"DEVTYPE", "usb_device"});
    // Both nodes below hang from this interface of class 03, so neither has a printer interface
    // above it.
    const std::string hidIf = bed.Add("usb", "1-4:1.0", &hid, {"bInterfaceClass", "03", "bInterfaceNumber", "00"},
                                      {"DEVTYPE", "usb_interface"});
    bed.AddNode(hidIf, "hiddev0", "usbmisc", "usb/hiddev0", 180, 96);
    // The node name alone looks like a printer's; the class of the parent interface has to rule it
    // out.
    bed.AddNode(hidIf, "lp7", "usbmisc", "usb/lp7", 180, 7);
    TUSBComm usb(nullptr, MakeSystemUsbPlatform());
    EXPECT_TRUE(List(usb).isEmpty());
}

TEST(UsbListing, NoPrinterGivesAnEmptyListWithoutError)
{
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    TUSBComm usb(nullptr, MakeSystemUsbPlatform());
    // The old entry must disappear: a listing that succeeds replaces the contents even when it
    // finds nothing. A listing that fails leaves the list as it was, see
    // FailedListingLeavesTheListAndRaises.
    QStringList names{"stale"};
    EXPECT_NO_THROW(usb.ListDevices(names));
    EXPECT_TRUE(names.isEmpty());
}

TEST(UsbListing, TwoPrintersWithOneProductIdStaySideBySide)
{
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    // With equal ids and no serial numbers, the port is the one thing that tells the two names
    // apart.
    bed.AddPrinter("1-5", "0483", "5720", "", 0);
    bed.AddPrinter("1-6", "0483", "5720", "", 1);
    TUSBComm usb(nullptr, MakeSystemUsbPlatform());
    QStringList names = List(usb);
    names.sort();
    EXPECT_EQ(names, (QStringList{"VID_0483&PID_5720-Port_#0005.Hub_#0001", "VID_0483&PID_5720-Port_#0006.Hub_#0001"}));
}

TEST(UsbListing, EqualNamesAreKept)
{
    // Two printers that give the same name (same ids, no location).
    auto fake = std::make_shared<TFakeUsbPlatform>();
    // The nodes do not exist, yet both printers must be listed: making a name does not depend on
    // the node being there.
    auto a = TFakeUsbPlatform::Printer("0483", "5720", "A", "/nonexistent/a");
    auto b = TFakeUsbPlatform::Printer("0483", "5720", "B", "/nonexistent/b");
    // Without a location each name shrinks to its ids, so the two become identical. Dropping
    // duplicates would hide one of the printers from the list.
    a.HasLocation = b.HasLocation = false;
    fake->SetPrinters({a, b});
    TUSBComm usb(nullptr, fake);
    EXPECT_EQ(List(usb), (QStringList{"VID_0483&PID_5720", "VID_0483&PID_5720"}));
}

TEST(UsbListing, OpensTheTestBedNode)
{
    // End to end through udev: list, select, open, and bytes both ways over
    // the test bed's stand-in node.
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    const auto printer = bed.AddPrinter("1-3", "0483", "5720", "PRN0001", 0);
    TUSBComm usb(nullptr, MakeSystemUsbPlatform());
    QByteArray received;
    // Appends instead of assigning, because the reply may arrive split over several blocks.
    usb.OnReceiveData = [&](QObject*, const uint8_t* b, uint16_t n) { received.append(reinterpret_cast<const char*>(b), n); };
    const QStringList names = List(usb);
    ASSERT_EQ(names.size(), 1);
    usb.SelectDevice(names[0]);
    ASSERT_NO_THROW(usb.Open());
    // The controlling side of the pseudo-terminal behind the node; the test plays the printer on
    // it.
    const int master = bed.DevFd(printer.Node);
    ASSERT_GE(master, 0);
    // The second byte is zero, so the expected string below needs its explicit length of 4. Built
    // from the literal alone it would end after the first byte.
    const uint8_t query[] = {0x02, 0x00, 0x10, 0x20};
    ASSERT_TRUE(usb.SendData(query, sizeof query));
    EXPECT_EQ(TPty::ReadSome(master, 4, 5000), std::string("\x02\x00\x10\x20", 4));
    ASSERT_TRUE(TPty::WriteAll(master, "reply"));
    // Arriving blocks are handed over from the reader thread, so the handler has not necessarily
    // run when WriteAll returns; hence the wait.
    EXPECT_TRUE(WaitFor([&] { return received == "reply"; }));
    usb.Close();
}

TEST(UsbListing, NodeHeldByAnotherProgramDoesNotOpen)
{
    TTestBed bed;
    ASSERT_TRUE(bed.Ok());
    bed.AddPrinter("1-3", "0483", "5720", "PRN0001", 0);
    // Two components in one process are enough to play two programs: a flock lock belongs to the
    // open file, so a second open of the same node conflicts even within the process.
    TUSBComm first(nullptr, MakeSystemUsbPlatform());
    TUSBComm second(nullptr, MakeSystemUsbPlatform());
    first.SelectDevice("VID_0483&PID_5720-Port_#0003.Hub_#0001");
    second.SelectDevice("VID_0483&PID_5720-Port_#0003.Hub_#0001");
    ASSERT_NO_THROW(first.Open());
    // The blank at the end belongs to the message.
    EXPECT_EQ(OpenError(second), "Error open USB DEVICE ");
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    // The failed attempt keeps the selection, so the same call succeeds as soon as the first
    // component has let go of the node.
    EXPECT_EQ(OpenError(second), "(opened)");
}

// ---------------------------------------------------------------------------
// Names and their selection

TEST(UsbNames, SelectionTable)
{
    // One name and the ids that must come out of it. The first row shows the steps: the text is
    // cut at "-", leaving "VID_0483&PID_5720", split at "&", and each item loses its first four
    // characters, which gives "0483" and "5720". An item such as "ab" has nothing left after that.
    struct Case {
        const char* name;
        const char* vid;
        const char* pid;
    } cases[] = {
        {"VID_0483&PID_5720-Port_#0001.Hub_#0003", "0483", "5720"},
        {"VID_0483&PID_5720", "0483", "5720"},
        {"VID_1FC9&PID_2016&MI_01-Port_#0002.Hub_#0001", "1FC9", "2016"},  // composite
        {"   VID_0483&PID_5720-Port_#0001.Hub_#0003", "0483", "5720"},     // blanks before
        {"VID_0483&PID_5720 Port_#0001.Hub_#0003", "0483", "5720"},        // a blank instead of "-"
        {"\tVID_0483&PID_5720\t-x", "0483", "5720"},                        // control characters
        {"VID_0483 &PID_5720", "", ""},                                     // the item ends at the blank
        {"\"VID_0483&PID_5720-X\"-Port", "0483", "5720-X"},                 // a quoted item runs to its quote
        {"", "", ""},                                                       // empty name
        {"VID_0483", "", ""},                                               // a single "&" item
        {"-VID_0483&PID_5720", "", ""},                                     // nothing before "-"
        {"ab&cd", "", ""},                                                  // short items lose all
        {"XYZ_12&QRS_34&MI_00", "12", "34"},                                // prefixes are not checked
    };
    // The platform has no printers: selecting only takes the name apart and does not need the
    // device to be listed.
    TUSBComm usb(nullptr, std::make_shared<TFakeUsbPlatform>());
    for (const Case& c : cases) {
        // Rows that expect empty ids would prove nothing on fresh members. Starting from "old"
        // shows that a name that cannot be taken apart clears both ids instead of leaving the
        // previous choice in place.
        usb.Vid = usb.PID = QStringLiteral("old");
        usb.SelectDevice(QString::fromUtf8(c.name));
        EXPECT_EQ(usb.Vid, QString::fromUtf8(c.vid)) << c.name;
        EXPECT_EQ(usb.PID, QString::fromUtf8(c.pid)) << c.name;
    }
}

TEST(UsbNames, IdentityPartOfUnusualPaths)
{
    auto fake = std::make_shared<TFakeUsbPlatform>();
    TUsbPrinterInterface noHash, oneHash, mixed;
    // Without a "#" the whole path becomes the name. With one "#", as in the next path, it is
    // everything behind it; with more, the part between the first two.
    noHash.DevicePath = "usb-vid_1a2b";
    oneHash.DevicePath = "\\\\?\\usb#vid_1a2b&pid_3c4d";
    mixed.DevicePath = "\\\\?\\USB#Vid_1a2b&Pid_3c4d#sErIaL#{x}";
    mixed.HasLocation = true;
    // The location ends at the zero character, so "junk" must not show up in the name. Its case is
    // kept, unlike that of the ids.
    mixed.Location = QStringLiteral("Port_#0001.Hub_#0002") + QChar(0) + "junk";
    fake->SetPrinters({noHash, oneHash, mixed});
    TUSBComm usb(nullptr, fake);
    EXPECT_EQ(List(usb), (QStringList{"USB-VID_1A2B", "VID_1A2B&PID_3C4D", "VID_1A2B&PID_3C4D-Port_#0001.Hub_#0002"}));
}

TEST(UsbNames, LongLocationIsCut)
{
    auto fake = std::make_shared<TFakeUsbPlatform>();
    auto p = TFakeUsbPlatform::Printer("0483", "5720", "S", "/nonexistent");
    // Of the 300 characters 255 remain. The limit applies to the location by itself; the ids and
    // the "-" come on top of it.
    p.Location = QString(300, u'L');
    fake->SetPrinters({p});
    TUSBComm usb(nullptr, fake);
    EXPECT_EQ(List(usb), QStringList{"VID_0483&PID_5720-" + QString(255, u'L')});
}

TEST(UsbNames, FailedListingLeavesTheListAndRaises)
{
    auto fake = std::make_shared<TFakeUsbPlatform>();
    fake->SetListingFails(true);
    TUSBComm usb(nullptr, fake);
    QStringList names{"kept"};
    try {
        usb.ListDevices(names);
        // Reached when nothing was thrown. The check of the message sits in the handler, so
        // without this line a missing exception would go unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const ECommsError& e) {
        EXPECT_EQ(e.Message(), "Failed to open handle to HID device set");
    }
    EXPECT_EQ(names, QStringList{"kept"});
    usb.SelectDevice("VID_0483&PID_5720");
    // Open makes its own listing, so a failure there surfaces with the same message and leaves the
    // port closed.
    EXPECT_EQ(OpenError(usb), "Failed to open handle to HID device set");
    EXPECT_FALSE(usb.IsOpen());
}

// ---------------------------------------------------------------------------
// The product-id match of the open, over pseudo-terminal nodes

class UsbOpenMatch : public ::testing::Test {
protected:
    // Which of the ptys the component opened: the one that receives a byte.
    int OpenedIndex()
    {
        // The byte is read from the pty that got it, so nothing stays behind to mislead the next
        // call. A refused send means no port is open and gives -1.
        const uint8_t probe = 0x5A;
        if (!usb.SendData(&probe, 1)) return -1;
        // The writer thread may need a moment, so the three ptys are polled in turn with short
        // waits instead of blocking on one that may never get anything.
        for (int round = 0; round < 200; ++round)
            for (int i = 0; i < 3; ++i)
                if (TPty::ReadSome(ptys[i].Master(), 1, 10) == "\x5A") return i;
        return -1;
    }

    // The order of these members matters: the component is built from the fake, and being declared
    // last it is destroyed first, while the ptys it may have open still exist.
    std::shared_ptr<TFakeUsbPlatform> fake = std::make_shared<TFakeUsbPlatform>();
    TPty ptys[3];
    TUSBComm usb{nullptr, fake};
};

TEST_F(UsbOpenMatch, EmptyProductIdMatchesNothing)
{
    fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "A", ptys[0].SlavePath())});
    // An empty text is contained in every path, so a plain text search would accept the listed
    // printer. It must count as no choice at all.
    usb.SelectDevice("");
    EXPECT_EQ(usb.PID, "");
    EXPECT_EQ(OpenError(usb), "Error open USB DEVICE ");
    EXPECT_FALSE(usb.IsOpen());
}

TEST_F(UsbOpenMatch, NoPrinterWithTheProductId)
{
    fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "A", ptys[0].SlavePath())});
    // The vendor id and location agree with the listed printer; the last digit of the product id
    // alone decides.
    usb.SelectDevice("VID_0483&PID_5721-Port_#0001.Hub_#0001");
    EXPECT_EQ(OpenError(usb), "Error open USB DEVICE ");
}

TEST_F(UsbOpenMatch, TwoPrintersWithOneProductIdOpenTheFirst)
{
    fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "A", ptys[0].SlavePath(), 1),
                       TFakeUsbPlatform::Printer("0483", "5720", "B", ptys[1].SlavePath(), 2)});
    // The second one is chosen; the location plays no part.
    usb.SelectDevice("VID_0483&PID_5720-Port_#0002.Hub_#0001");
    ASSERT_EQ(OpenError(usb), "(opened)");
    EXPECT_EQ(OpenedIndex(), 0);
}

TEST_F(UsbOpenMatch, HeldPrinterIsPassedOver)
{
    fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "A", ptys[0].SlavePath(), 1),
                       TFakeUsbPlatform::Printer("0483", "5720", "B", ptys[1].SlavePath(), 2)});
    // Another program holds the first one.
    const QByteArray path = ptys[0].SlavePath().toLocal8Bit();
    // A separate open file with its own lock, which the component's attempt on the same node runs
    // into. The descriptor must stay open for as long as the printer should count as held.
    const int other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    usb.SelectDevice("VID_0483&PID_5720-Port_#0001.Hub_#0001");
    ASSERT_EQ(OpenError(usb), "(opened)");
    EXPECT_EQ(OpenedIndex(), 1);
    // Gives up the lock on the second printer; otherwise the test could not take it just below.
    usb.Close();
    // Both held: nothing opens.
    const QByteArray path1 = ptys[1].SlavePath().toLocal8Bit();
    const int other1 = ::open(path1.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(::flock(other1, LOCK_EX | LOCK_NB), 0);
    // The selection made earlier still holds, so this open looks for the same product id and finds
    // both matches taken.
    EXPECT_EQ(OpenError(usb), "Error open USB DEVICE ");
    ::close(other);
    ::close(other1);
}

TEST_F(UsbOpenMatch, MissingNodeIsPassedOver)
{
    // The first match cannot be opened, which must not end the search. The working one uses the
    // third pty, so the result 2 below names the pty, not the position in the list.
    fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "A", "/nonexistent/lp0", 1),
                       TFakeUsbPlatform::Printer("0483", "5720", "B", ptys[2].SlavePath(), 2)});
    usb.SelectDevice("VID_0483&PID_5720");
    ASSERT_EQ(OpenError(usb), "(opened)");
    EXPECT_EQ(OpenedIndex(), 2);
}

// Two printers where the chosen one's product id text also stands elsewhere
// in the other one's device path (as its vendor id, in its serial number):
// only a device's own product id makes it the chosen one. Every choice
// reaches the printer chosen, opened afresh or chosen while the other one
// (or the same one) is open, whichever of them is listed first.
struct TIdPair {
    // Becomes the ending of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* Name;
    const char *Vid0, *Pid0, *Serial0;
    const char *Vid1, *Pid1, *Serial1;
};

// In the first pair, choosing printer 0 looks for "0483", which printer 1 has as its vendor id. A
// search through the whole path would open printer 1 whenever it is listed first.
const TIdPair kIdPairs[] = {
    {"IdsCross", "1234", "0483", "A", "0483", "5720", "B"},
    {"ProductIdInTheOthersSerial", "0483", "5720", "B", "1111", "2222", "SN5720X"},
    {"VendorIdIsTheOthersProductId", "0483", "5720", "B", "5720", "0483", "C"},
};

// Takes the parameter interface alone, because UsbOpenMatch already derives from ::testing::Test;
// TestWithParam would add that base a second time.
class UsbOpenChoice : public UsbOpenMatch, public ::testing::WithParamInterface<TIdPair> {};

TEST_P(UsbOpenChoice, EveryChoiceReachesThePrinterChosen)
{
    const TIdPair& c = GetParam();
    const QString names[2] = {
        QStringLiteral("VID_%1&PID_%2-Port_#0001.Hub_#0001").arg(QLatin1String(c.Vid0), QLatin1String(c.Pid0)),
        QStringLiteral("VID_%1&PID_%2-Port_#0002.Hub_#0001").arg(QLatin1String(c.Vid1), QLatin1String(c.Pid1))};
    // Each printer keeps its pty and port number in both listing orders, so the index from
    // OpenedIndex can be compared directly with the one chosen.
    const TUsbPrinterInterface printers[2] = {
        TFakeUsbPlatform::Printer(c.Vid0, c.Pid0, c.Serial0, ptys[0].SlavePath(), 1),
        TFakeUsbPlatform::Printer(c.Vid1, c.Pid1, c.Serial1, ptys[1].SlavePath(), 2)};
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "second listed first" : "first listed first");
        fake->SetPrinters(reversed ? std::vector{printers[1], printers[0]} : std::vector{printers[0], printers[1]});
        for (const int chosen : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "fresh open of printer " << chosen);
            // Makes this a fresh open; on the first pass nothing is open and the call does
            // nothing.
            usb.Close();
            usb.SelectDevice(names[chosen]);
            ASSERT_EQ(OpenError(usb), "(opened)");
            EXPECT_EQ(OpenedIndex(), chosen);
        }
        // Covers all four combinations, including choosing the printer that is already open. There
        // is no Close before the second Open, so the component itself has to keep or replace the
        // device.
        for (const int open : {0, 1})
            for (const int chosen : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "printer " << chosen << " chosen while " << open << " is open");
                usb.Close();
                usb.SelectDevice(names[open]);
                ASSERT_EQ(OpenError(usb), "(opened)");
                // Confirms the starting point, and also reads the probe byte away, so that it
                // cannot be mistaken for the one sent after the second choice.
                ASSERT_EQ(OpenedIndex(), open);
                usb.SelectDevice(names[chosen]);
                ASSERT_EQ(OpenError(usb), "(opened)");
                EXPECT_EQ(OpenedIndex(), chosen);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, UsbOpenChoice, ::testing::ValuesIn(kIdPairs),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UsbOpenMatch, CompositeNameOpensItsPrinter)
{
    auto p = TFakeUsbPlatform::Printer("1fc9", "2016", "C", ptys[1].SlavePath());
    // Replaces the plain path with one that carries an interface number, so the product id is
    // followed by "&mi_01" instead of "#". The match must find the id's end in both forms.
    p.DevicePath = UsbDevicePath::Make("1fc9", "2016", "01", "C");
    // The composite printer is listed second, so being first in the list cannot explain a match.
    fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "A", ptys[0].SlavePath()), p});
    usb.SelectDevice("VID_1FC9&PID_2016&MI_01-Port_#0001.Hub_#0001");
    ASSERT_EQ(OpenError(usb), "(opened)");
    EXPECT_EQ(OpenedIndex(), 1);
}

TEST_F(UsbOpenMatch, OpenWhileOpenKeepsTheChosenDeviceAndSwitchesToAnother)
{
    fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "A", ptys[0].SlavePath(), 1),
                       TFakeUsbPlatform::Printer("0fe6", "811e", "B", ptys[1].SlavePath(), 2)});
    usb.SelectDevice("VID_0483&PID_5720");
    ASSERT_EQ(OpenError(usb), "(opened)");
    // Taken after the first open, which lists the printers itself. An unchanged count afterwards
    // shows that the second Open returned without another listing, although the name chosen then
    // is spelled differently.
    const int listings = fake->ListCalls();
    // The open device chosen again: kept, returned at once.
    usb.SelectDevice("VID_0483&PID_5720-Port_#0001.Hub_#0001");
    ASSERT_EQ(OpenError(usb), "(opened)");
    EXPECT_EQ(fake->ListCalls(), listings);
    EXPECT_EQ(OpenedIndex(), 0);
    // Another device chosen: it takes the open one's place.
    usb.SelectDevice("VID_0FE6&PID_811E");
    // The name gives "811E" while the device path has "811e", so the comparison must ignore case.
    ASSERT_EQ(OpenError(usb), "(opened)");
    EXPECT_EQ(OpenedIndex(), 1);
}
