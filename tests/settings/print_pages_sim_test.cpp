// The black-mark, product and other pages against the printer simulator on
// a serial pty: the raw bytes and the packets each button puts on the line.
#include "SimSettingsFixture.h"
#include "BmpFixture.h"

#include "AnsiCodec.h"
#include "BlackMarkBlocks.h"
#include "OtherBlocks.h"

#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <functional>
#include <string>

namespace {

// Both widgets are looked up by object name and used at once, so they must exist on the form. The
// tick decides whether the same text goes out as hex digits or as characters.
void SetMemo(TFrmPara& f, const QString& text, bool hex)
{
    f.findChild<QPlainTextEdit*>(QStringLiteral("mmo_SendData"))->setPlainText(text);
    f.findChild<QCheckBox*>(QStringLiteral("chk_HexFlag"))->setChecked(hex);
}

// Builds a local date and time from plain calendar fields, so the fields read back as given
// whatever the time zone of the machine.
QDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

}  // namespace

using PrintPagesSimFixture = SimSettingsFixture;

// ---------------------------------------------------------------------------
// Raw commands: the bytes outside any packet frame

struct TPrintRawCase {
    const char* Label;
    // May be empty: nullptr in the table gives an empty function, which the test body checks for
    // before calling. Such a case runs with the form as the fixture leaves it.
    std::function<void(TFrmPara&)> Setup;
    const char* Button;
    // Hex digits of the whole expected output. Some rows split the literal in two, which the
    // compiler joins again; the break separates the fixed head from the bytes that vary.
    const char* Bytes;
};

// GoogleTest finds this overload through the parameter's type, so it must stay in the same
// namespace as the struct. With it a failing case is reported by its label instead of a dump of
// the object.
[[maybe_unused]] void PrintTo(const TPrintRawCase& c, std::ostream* os)
{
    *os << c.Label;
}

class PrintPagesRawTest : public PrintPagesSimFixture, public ::testing::WithParamInterface<TPrintRawCase> {};

// Each row prepares the form, presses one button and compares everything that arrived outside
// packet frames. The comparison is exact, so a missing byte, an extra one or a wrong order all
// fail.
TEST_P(PrintPagesRawTest, ButtonWritesItsRawCommand)
{
    const TPrintRawCase& c = GetParam();
    if (c.Setup) c.Setup(*Form);
    Press(c.Button);
    const QByteArray expected = QByteArray::fromHex(c.Bytes);
    // A fatal check, because comparing an incomplete command would only add a confusing second
    // failure.
    ASSERT_TRUE(Sim->WaitForNonFrameBytes(TSimLink::Serial, int(expected.size()), 3000));
    // The wait above is for the expected count only. Pumping a little longer gives surplus bytes
    // time to arrive, so that the comparison below can catch them.
    PumpFor(50);
    EXPECT_EQ(Sim->NonFrameBytes(TSimLink::Serial).toHex(' '), expected.toHex(' '));
}

namespace {

// The lambda keeps the two pointers, not copies of the text, and runs long after the table is
// built. Pass string literals, which live as long as the program; a temporary buffer would be gone
// by then.
std::function<void(TFrmPara&)> Text(const char* edit, const char* text)
{
    return [edit, text](TFrmPara& f) { SetText(f, edit, QString::fromLatin1(text)); };
}

// An index of -1 stands for a box with no entry selected; the tables use it to pin down what a
// button sends then.
std::function<void(TFrmPara&)> Entry(const char* box, int index)
{
    return [box, index](TFrmPara& f) { Choose(f, box, index); };
}

}  // namespace

// Byte order by example: a distance of 1234 is 0x04D2 and ends in 04 D2, while a feed of 1700 is
// 0x06A4 and ends in A4 06. Values above 255 are needed to tell the two orders apart. The label
// becomes part of the test name, so it must be unique in the table and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PrintPagesRawTest,
    ::testing::Values(
        // Black-mark page: distance and width high byte first, the feed to
        // the cut low byte first; text that is no number sends the default.
        TPrintRawCase{"BlackMarkModeOn", nullptr, "btn__Set_black_mode", "1F1B1F8004050644"},
        TPrintRawCase{"BlackMarkModeOff", nullptr, "btn__Cance_black_mark", "1F1B1F8004050666"},
        TPrintRawCase{"SearchDistance400", Text("edt__Black_look_distance", "400"), "btn_But_Black_look_dis_set",
                 "1F1B1F810405060190"},
        TPrintRawCase{"SearchDistance1234", Text("edt__Black_look_distance", "1234"), "btn_But_Black_look_dis_set",
                 "1F1B1F8104050604D2"},
        TPrintRawCase{"SearchDistanceEmptyIs400", Text("edt__Black_look_distance", ""), "btn_But_Black_look_dis_set",
                 "1F1B1F810405060190"},
        TPrintRawCase{"SearchDistanceNoNumberIs400", Text("edt__Black_look_distance", "4x"),
                 "btn_But_Black_look_dis_set", "1F1B1F810405060190"},
        TPrintRawCase{"MarkWidth40", Text("edt__Black_width", "40"), "btn__Black_width_set", "1F1B1F820405060028"},
        TPrintRawCase{"MarkWidth300", Text("edt__Black_width", "300"), "btn__Black_width_set", "1F1B1F82040506012C"},
        TPrintRawCase{"MarkWidthEmptyIs40", Text("edt__Black_width", ""), "btn__Black_width_set", "1F1B1F820405060028"},
        TPrintRawCase{"FeedToCut40", Text("edt_cutter_optocoupler", "40"), "btn_1", "1D284604000100" "2800"},
        TPrintRawCase{"FeedToCut1700", Text("edt_cutter_optocoupler", "1700"), "btn_1", "1D284604000100" "A406"},
        TPrintRawCase{"FeedToCut9999", Text("edt_cutter_optocoupler", "9999"), "btn_1", "1D284604000100" "0F27"},
        TPrintRawCase{"FeedToCutEmptyIs40", Text("edt_cutter_optocoupler", ""), "btn_1", "1D284604000100" "2800"},
        TPrintRawCase{"FindMark", nullptr, "btn_3", "0C"},
        TPrintRawCase{"FindMarkAndCut", nullptr, "btn_4", "0C1B69"},
        // Product page: device options, Bluetooth hiding, feed key.
        TPrintRawCase{"UsbPrinterClass", Entry("cbb_UsbDeviceTpe", 1), "btn_SetUsbDeviceType", "125501"},
        TPrintRawCase{"UsbVirtualSerial", Entry("cbb_UsbDeviceTpe", 0), "btn_SetUsbDeviceType", "125500"},
        TPrintRawCase{"PaperTypeBlackMark", Entry("cbb_PaperType", 3), "btn_SetPaperType", "1F4103"},
        TPrintRawCase{"PrintOrderReversed", Entry("cbb_PrinterOrder", 0), "btn_SetPrinterOrder", "1B7BF1"},
        TPrintRawCase{"PrintOrderNormal", Entry("cbb_PrinterOrder", 1), "btn_SetPrinterOrder", "1B7BF0"},
        TPrintRawCase{"BluetoothHidingOn", Entry("Cbx_Bluetooth", 0), "btn_bluetooth", "8E01"},
        TPrintRawCase{"BluetoothHidingOff", Entry("Cbx_Bluetooth", 1), "btn_bluetooth", "8E00"},
        TPrintRawCase{"FeedKeyOn", Entry("cbb_1", 1), "btn_SetFeedKey", "1B6335F0"},
        TPrintRawCase{"FeedKeyOff", Entry("cbb_1", 0), "btn_SetFeedKey", "1B6335F1"},
        TPrintRawCase{"FeedKeyNoEntryIsOff", Entry("cbb_1", -1), "btn_SetFeedKey", "1B6335F1"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(PrintPagesSimFixture, TestTicketGoesOutWholeAsItsFixedBytes)
{
    Press("btn_5");
    ASSERT_TRUE(Sim->WaitForNonFrameBytes(TSimLink::Serial, BlackMarkBlocks::TestTicketSize, 3000));
    PumpFor(50);
    const QByteArray sent = Sim->NonFrameBytes(TSimLink::Serial);
    // The size is written out as a number besides the constant used for the wait, so a change of
    // the ticket's length has to be made here knowingly.
    ASSERT_EQ(sent.size(), 235);
    EXPECT_EQ(sent.left(8).toHex(), QByteArray("1b401b61011b2100"));
    EXPECT_EQ(sent.right(3).toHex(), QByteArray("0c1b69"));
    // The GBK line, whatever the code page of the moment.
    EXPECT_TRUE(sent.contains(QByteArray::fromHex("1B3900BBB6D3ADCAB9D3C3BADAB1EAB9A6C4DC0D0A")));
    // This compares with the program's own block, so it proves only that the transfer is complete
    // and unaltered. The literal checks above are what tie down the content.
    EXPECT_EQ(sent, BlackMarkBlocks::TestTicket());
}

// ---------------------------------------------------------------------------
// Packets: the data of each frame with the button's command

struct TPrintPacketCase {
    const char* Label;
    std::function<void(TFrmPara&)> Setup;
    const char* Button;
    // Selects the frames to look at; frames with another command are not counted by the test.
    uint16_t Command;
    // The payload alone, without the framing around it. It may be empty and may contain zero
    // bytes, hence a byte array rather than a C string.
    QByteArray Data;
};

[[maybe_unused]] void PrintTo(const TPrintPacketCase& c, std::ostream* os)
{
    *os << c.Label;
}

class PrintPagesPacketTest : public PrintPagesSimFixture, public ::testing::WithParamInterface<TPrintPacketCase> {};

// Unlike the raw test there is no wait after the press, so the packet must have reached the
// simulator by the time Press returns.
TEST_P(PrintPagesPacketTest, ButtonSendsItsPacket)
{
    const TPrintPacketCase& c = GetParam();
    if (c.Setup) c.Setup(*Form);
    Press(c.Button);
    const auto frames = Sim->FramesWithCommand(c.Command);
    // Exactly one frame: a button that sends twice fails as surely as one that sends nothing. The
    // check is fatal because the lines below index the first frame.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Data.toHex(' '), c.Data.toHex(' '));
    // The length field carried by the frame is checked separately from the data actually received.
    EXPECT_EQ(frames[0].DataLength, c.Data.size());
    EXPECT_TRUE(frames[0].ChecksOk());
}

namespace {

QByteArray H(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// The outer lambda delays the change of clock until the case runs; the inner one then returns the
// same moment on every call, which makes the bytes predictable. The form is not needed.
std::function<void(TFrmPara&)> Clock(QDateTime moment)
{
    return [moment](TFrmPara&) { OtherBlocks::SetClockSource([moment] { return moment; }); };
}

// With hex on, white space and line breaks are dropped and the digits are paired from the left. A
// lone last digit becomes a byte of its own: 1B4 gives 1B 04.
std::function<void(TFrmPara&)> Memo(const char* text, bool hex)
{
    return [text, hex](TFrmPara& f) { SetMemo(f, QString::fromUtf8(text), hex); };
}

}  // namespace

// The clock rows carry two decimal digits per byte: 15 December 2026, 07:05:09 gives 92, then 26
// 12 15, weekday 02, then 07 05 09. Weekdays run from Monday as 01 to Sunday as 07. Protocol,
// paper jam and paper size send the index itself, so no entry (-1) becomes FF. Print speed and
// density send the index plus one: index 7 gives 08, and for speed no entry gives 00.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PrintPagesPacketTest,
    ::testing::Values(
        // Other page: sub-commands of packet 0x92.
        TPrintPacketCase{"ProtocolEsc", Entry("cbb_ProtocolType", 0), "btn_SetProtocol", 0x92, H("8200")},
        TPrintPacketCase{"ProtocolTspl", Entry("cbb_ProtocolType", 2), "btn_SetProtocol", 0x92, H("8202")},
        TPrintPacketCase{"ProtocolNoEntry", Entry("cbb_ProtocolType", -1), "btn_SetProtocol", 0x92, H("82FF")},
        TPrintPacketCase{"PaperJamOn", Entry("cbb_2", 1), "btn_6", 0x92, H("8401")},
        TPrintPacketCase{"PaperJamOff", Entry("cbb_2", 0), "btn_6", 0x92, H("8400")},
        TPrintPacketCase{"PaperJamNoEntry", Entry("cbb_2", -1), "btn_6", 0x92, H("84FF")},
        TPrintPacketCase{"PrintSpeedFirstEntryAtStart", nullptr, "btn_SetPrintSpeed", 0x92, H("8301")},
        TPrintPacketCase{"PrintSpeed8", Entry("cbb_PrintSpeed", 7), "btn_SetPrintSpeed", 0x92, H("8308")},
        TPrintPacketCase{"PrintSpeedNoEntry", Entry("cbb_PrintSpeed", -1), "btn_SetPrintSpeed", 0x92, H("8300")},
        TPrintPacketCase{"ClockTuesdayMorning", Clock(At(2026, 12, 15, 7, 5, 9)), "btn_SetTime", 0x92,
                    H("9226121502070509")},
        TPrintPacketCase{"ClockSundayNight", Clock(At(2026, 12, 20, 23, 59, 59)), "btn_SetTime", 0x92,
                    H("9226122007235959")},
        TPrintPacketCase{"ClockMondayNewYear", Clock(At(2029, 1, 1, 0, 0, 0)), "btn_SetTime", 0x92,
                    H("9229010101000000")},
        TPrintPacketCase{"ClockRead", Entry("cbb_ProtocolType", -1), "btn_GetTime", 0x92, H("93")},
        // Product page.
        TPrintPacketCase{"DeviceBlock",
                    [](TFrmPara& f) {
                        // Both fields are 20 bytes wide and filled up with zeros: 3 + 17 for the
                        // name and again for the number, 40 bytes in all.
                        SetText(f, "edt_DeviceName", QStringLiteral("ABC"));
                        SetText(f, "edt_DeviceSerialNo", QStringLiteral("123"));
                    },
                    "btn_SetDevicePara", 0x85,
                    QByteArray("ABC") + QByteArray(17, '\0') + QByteArray("123") + QByteArray(17, '\0')},
        TPrintPacketCase{"DeviceBlockFull",
                    [](TFrmPara& f) {
                        // Twenty characters fill each field to its last byte, so no zero separates
                        // the name from the number.
                        SetText(f, "edt_DeviceName", QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
                        SetText(f, "edt_DeviceSerialNo", QStringLiteral("12345678901234567890"));
                        // Twenty digits lie beyond the automatic step's range:
                        // no step direction, so the success leaves the text.
                        for (const char* name : {"rb_Minus", "rb_Plus"}) {
                            auto* rb = f.findChild<QRadioButton*>(QString::fromLatin1(name));
                            // Qt does not let the checked button of an exclusive group be
                            // unchecked, so exclusivity has to go first.
                            rb->setAutoExclusive(false);
                            rb->setChecked(false);
                        }
                    },
                    "btn_SetDevicePara", 0x85, QByteArray("ABCDEFGHIJKLMNOPQRST12345678901234567890")},
        TPrintPacketCase{"DeviceBlockGbkNameCutBeforeAHalfCharacter",
                    [](TFrmPara& f) {
                        // The name's length in bytes depends on the code page; in GBK each of the
                        // Chinese characters below takes two.
                        SetAnsiCodePage("GBK");
                        // A line edit cuts text at its own maximum length. With room to spare
                        // here, the cut under test is the one made on the encoded bytes.
                        EditOf(f, "edt_DeviceName")->setMaxLength(32);
                        // One byte for the A plus ten times two makes 21, one more than the field
                        // holds. Nine whole characters reach byte 19; the tenth would be split, so
                        // it is left out and a zero fills byte 20.
                        SetText(f, "edt_DeviceName", QStringLiteral("A") + QString(10, QChar(0x4E2D)));
                        SetText(f, "edt_DeviceSerialNo", QStringLiteral("7"));
                    },
                    "btn_SetDevicePara", 0x85,
                    QByteArray("A") + H("D6D0").repeated(9) + QByteArray(1, '\0') + QByteArray("7") +
                        QByteArray(19, '\0')},
        TPrintPacketCase{"RetractTime30", nullptr, "btn_SetRptTime", 0x8C, H("1E")},
        TPrintPacketCase{"RetractTime255",
                    [](TFrmPara& f) { f.findChild<QSpinBox*>(QStringLiteral("edt_RptTime"))->setValue(255); },
                    "btn_SetRptTime", 0x8C, H("FF")},
        TPrintPacketCase{"PaperSize4Inch", Entry("cbb_PaperSize", 2), "btn_SetPaperSize", 0x90, H("02")},
        TPrintPacketCase{"PaperSizeNoEntry", Entry("cbb_PaperSize", -1), "btn_SetPaperSize", 0x90, H("FF")},
        TPrintPacketCase{"DensityLevel1", Entry("cbb_LcdDark", 0), "btn_SetLcdDark", 0x92, H("8001")},
        TPrintPacketCase{"DensityLevel8", Entry("cbb_LcdDark", 7), "btn_SetLcdDark", 0x92, H("8008")},
        TPrintPacketCase{"CustomHexPairs", Memo("1B40", true), "btn_SendData", 0x92, H("1B40")},
        TPrintPacketCase{"CustomHexOddLastDigit", Memo("1B4", true), "btn_SendData", 0x92, H("1B04")},
        TPrintPacketCase{"CustomHexLinesJoined", Memo("  1B\n40\t\n", true), "btn_SendData", 0x92, H("1B40")},
        TPrintPacketCase{"CustomText", Memo("AB", false), "btn_SendData", 0x92, H("4142")},
        TPrintPacketCase{"CustomEmptyMemo", Memo("", true), "btn_SendData", 0x92, QByteArray()}),
    [](const auto& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------
// The NV-LOGO group end to end: the files reach the printer, the print
// command carries the selected numbers.

class LogoGroupSimTest : public PrintPagesSimFixture {
protected:
    void SetUp() override
    {
        // Must come first: the lines below already use the form that the base fixture provides.
        PrintPagesSimFixture::SetUp();
        Form->ImageFolder = Dir.path();
        List = Form->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        ASSERT_NE(List, nullptr);
    }
    // Writes a 24-bit picture, white with a black diagonal, and returns its path. The write is
    // checked with EXPECT because the fatal form cannot be used in a function that returns a
    // value.
    QString Bmp(const char* name, int w, int h)
    {
        const QString path = Dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(BmpFixture::Write(path, BmpFixture::Make(w, h, 24, {}, [](int x, int y) {
                                          return x == y ? 0u : 0xFFFFFFu;
                                      })));
        return path;
    }
    // The order of the waits matters. While the files are still being built the engine may be idle
    // because nothing has been handed to it yet, so its idle state means something only after the
    // build has ended. The last pump lets queued events arrive before the errors are read.
    void PressAndWaitForBuild(const char* button)
    {
        Form->findChild<QAbstractButton*>(QString::fromLatin1(button))->click();
        ASSERT_TRUE(PumpUntil([this] { return !Form->LogoBuildRunning(); }, 20000));
        ASSERT_TRUE(PumpUntil([this] { return !Engine->IsBusy(); }, 20000));
        Pump();
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(QStringLiteral("; ")).toStdString();
    }
    // A file that cannot be opened reads as empty, which the size checks in the tests then report.
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QListWidget* List = nullptr;
};

TEST_F(LogoGroupSimTest, TheLogoFileIsWrittenIntoPrinterMemoryAt0x1CF000)
{
    List->addItem(Bmp("a.bmp", 10, 10));
    List->addItem(Bmp("b.bmp", 20, 9));
    PressAndWaitForBuild("btn_DownLogo");
    const QByteArray file = ReadAll(Dir.filePath(QStringLiteral("1.bin")));
    // After the first 4096 bytes come the images, with both sides rounded up to a multiple of 8
    // dots. 10 by 10 becomes 16 by 16, or 2 x 16 = 32 bytes; 20 by 9 becomes 24 by 16, or 3 x 16 =
    // 48 bytes.
    ASSERT_EQ(file.size(), 4096 + 32 + 48);
    EXPECT_EQ(Sim->Memory(0x1CF000, int(file.size())).toHex(), file.toHex());
}

TEST_F(LogoGroupSimTest, TheNvImageFileGoesOutRaw)
{
    List->addItem(Bmp("a.bmp", 10, 10));
    PressAndWaitForBuild("btn_EpsonDn");
    const QByteArray file = ReadAll(Dir.filePath(QStringLiteral("2.bin")));
    // Seven bytes precede the 32 data bytes of the 10 by 10 image. Checking the size first also
    // keeps a missing file from matching an empty line.
    ASSERT_EQ(file.size(), 3 + 4 + 32);
    ASSERT_TRUE(Sim->WaitForNonFrameBytes(TSimLink::Serial, int(file.size()), 3000));
    EXPECT_EQ(Sim->NonFrameBytes(TSimLink::Serial).toHex(), file.toHex());
}

// Logo numbers count from 1, so rows 0 and 2 are sent as 01 and 03, in list order and with the
// unselected row skipped.
TEST_F(LogoGroupSimTest, PrintSendsOneCommandPerSelectedLogo)
{
    // Bare names with no files behind them are enough, since printing uses only the positions in
    // the list.
    for (const char* name : {"a", "b", "c"}) List->addItem(QString::fromLatin1(name));
    List->item(0)->setSelected(true);
    // The list must allow multiple selection; otherwise this would clear the first row.
    List->item(2)->setSelected(true);
    Press("btn_PrintLogo");
    // Two commands of four bytes each.
    ASSERT_TRUE(Sim->WaitForNonFrameBytes(TSimLink::Serial, 8, 3000));
    EXPECT_EQ(Sim->NonFrameBytes(TSimLink::Serial).toHex(' '), QByteArray("1c 70 01 00 1c 70 03 00"));
}
