// Bad input on the settings pages against the printer simulator: a list
// text no entry matches, an address written the way other tools write it,
// digits from an input method, texts longer than their field and the
// all-ones address. What is refused leaves the line silent and names the
// fault; what is taken reaches the printer as typed.
#include "SimSettingsFixture.h"

#include "AnsiCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <functional>
#include <string>

namespace {

using TSetup = std::function<void(TFrmPara&)>;

// The setup keeps the two pointers, not copies of the texts, and runs later in the test body. Both
// must outlive the parameter table, which string literals and kForty do.
TSetup Text(const char* edit, const char* utf8)
{
    return [edit, utf8](TFrmPara& f) { SetText(f, edit, QString::fromUtf8(utf8)); };
}

TSetup ComboText(const char* box, const char* utf8)
{
    // setEditText changes the edit part of the box and picks no entry, so a text outside the list
    // can stand there. The name must be that of a combo box on the form, since findChild gives
    // null for any other.
    return [box, utf8](TFrmPara& f) {
        f.findChild<QComboBox*>(QString::fromLatin1(box))->setEditText(QString::fromUtf8(utf8));
    };
}

// Text in a spin box's edit as an input method commits it, before the box
// corrects it.
TSetup SpinText(const char* spin, const char* utf8)
{
    return [spin, utf8](TFrmPara& f) {
        // The spin box holds its line edit as a child, so the second findChild reaches it. Writing
        // to the edit keeps full-width digits as characters, which setValue with its int could not
        // express.
        f.findChild<QSpinBox*>(QString::fromLatin1(spin))->findChild<QLineEdit*>()->setText(QString::fromUtf8(utf8));
    };
}

// Text committed by an input method: no key press, so the key filters
// never see it.
TSetup Commit(const char* edit, const char* utf8)
{
    return [edit, utf8](TFrmPara& f) {
        QLineEdit* e = EditOf(f, edit);
        // A commit inserts at the cursor, so without clear the new digits would join the value
        // already in the field.
        e->clear();
        e->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(utf8));
        // sendEvent delivers the event before it returns, so the event can live on the stack and
        // the text is in place when the setup ends.
        QCoreApplication::sendEvent(e, &commit);
    };
}

TSetup Dynamic()
{
    // click() emits clicked as a user's click does; setChecked would change the button without
    // that signal.
    return [](TFrmPara& f) { f.findChild<QRadioButton*>(QStringLiteral("rb_AutoIp"))->click(); };
}

TSetup Both(TSetup a, TSetup b)
{
    // Both setups are captured by copy, so temporaries may be passed in. The first finishes before
    // the second starts.
    return [a, b](TFrmPara& f) {
        a(f);
        b(f);
    };
}

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

using InputChecksSimTest = SimSettingsFixture;

// ---------------------------------------------------------------------------
// Refused: nothing reaches the line, one message names the fault.

struct TRefusedInputCase {
    const char* Label;
    TSetup Setup;
    const char* Button;
    // A function and not a string, so the uDef text is read while the test runs and not while the
    // parameter table is built.
    std::function<QString()> Message;  // with the built-in texts
};

// GoogleTest finds this overload through the argument's type and prints the label in place of the
// struct's raw bytes.
[[maybe_unused]] void PrintTo(const TRefusedInputCase& c, std::ostream* os)
{
    *os << c.Label;
}

// The fixture already brings in the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class RefusedInputSimTest : public InputChecksSimTest, public ::testing::WithParamInterface<TRefusedInputCase> {};

TEST_P(RefusedInputSimTest, NothingReachesThePrinterAndTheMessageNamesTheFault)
{
    const TRefusedInputCase& c = GetParam();
    // The byte counts in the TooLong messages depend on the ANSI code page, so it is set before
    // the setup and the click. In GBK each Chinese character of kForty takes two bytes, hence 40.
    SetAnsiCodePage("GBK");
    c.Setup(*Form);
    Click(c.Button);
    // Silence proves something only after a wait: bytes still under way would otherwise be missed
    // by the two checks below.
    PumpFor(100);
    EXPECT_EQ(Sim->Received(TSimLink::Serial).toHex(' '), QByteArray());
    EXPECT_TRUE(Sim->Frames().empty());
    // Comparing the whole list demands exactly one message: none, a second one or a different text
    // all fail.
    EXPECT_EQ(Errors, QStringList{c.Message()});
    EXPECT_NE(Form->Panel0Text(), uDef::sMsg11);
}

namespace {

std::function<QString()> NoEntry(const char* list, const char* text)
{
    return [list, text] { return uDef::Format(uDef::sNoListEntry, {Utf8(list), Utf8(text)}); };
}

std::function<QString()> FontAddress(const char* text)
{
    return [text] { return uDef::Format(uDef::sFontAddressError, {Utf8(text)}); };
}

std::function<QString()> Port(const char* text)
{
    return [text] { return uDef::Format(uDef::sPortRangeError, {Utf8(text)}); };
}

// The message carries the encoded length and the limit, both in bytes: 20 characters are reported
// as 40 against 32.
std::function<QString()> TooLong(const char* field, int bytes)
{
    return [field, bytes] { return uDef::Format(uDef::sTextTooLong, {Utf8(field), QString::number(bytes), "32"}); };
}

// Takes the address of the uDef string and reads it when called. Copying the string here would
// depend on the order in which globals of different source files are initialised.
std::function<QString()> Fixed(const QString* text)
{
    return [text] { return *text; };
}

// 20 Chinese characters: 20 characters for the edit, 40 bytes in GBK.
const char kForty[] = "中文中文中文中文中文中文中文中文中文中文";

TSetup FontFile(const char* address)
{
    return [address](TFrmPara& f) {
        // The font file lies beside the form's settings file and is rewritten by each call. It is
        // a usable file, so in the refused cases the address is the one thing wrong.
        const QString path = QDir(QFileInfo(f.SettingsFileName).path()).filePath(QStringLiteral("font.bin"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(300, 'F'));
        file.close();
        SetText(f, "edt_FontFile", path);
        SetText(f, "edt_FontAddress", QString::fromUtf8(address));
    };
}

}  // namespace

// An empty list text counts as matching no entry too (SwitchesFont). NetGatewayAllOnes types its
// first 255 in full-width digits and still has to end in the gateway message. GoogleTest builds
// the test names from the labels, so these must be unique and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInputSimTest,
    ::testing::Values(
        // "设置全部参数" and the switches button with a list text no entry matches.
        TRefusedInputCase{"AllParamsBaud14400", ComboText("cbb_BauRate", "14400"), "btn_SetAllPara", NoEntry("波特率", "14400")},
        TRefusedInputCase{"AllParamsCodePage", ComboText("cbb_Codepage", "CP999"), "btn_SetAllPara",
                     NoEntry("设置语言", "CP999")},
        TRefusedInputCase{"AllParamsDensity", ComboText("cbb_Dark", "很浓"), "btn_SetAllPara", NoEntry("打印浓度", "很浓")},
        TRefusedInputCase{"AllParamsFont", ComboText("cbb_FontValue", "8x16"), "btn_SetAllPara", NoEntry("字体设置", "8x16")},
        TRefusedInputCase{"SwitchesDensity", ComboText("cbb_Dark", "很浓"), "btn_SetForcepaper", NoEntry("打印浓度", "很浓")},
        TRefusedInputCase{"SwitchesFont", ComboText("cbb_FontValue", ""), "btn_SetForcepaper", NoEntry("字体设置", "")},
        // Font addresses that are not hexadecimal.
        TRefusedInputCase{"FontAddressSuffixH", FontFile("1D0000h"), "btn_UpdateFont", FontAddress("1D0000h")},
        TRefusedInputCase{"FontAddressInnerBlank", FontFile("1D 0000"), "btn_UpdateFont", FontAddress("1D 0000")},
        // Wi-Fi station ports outside 1 to 65535.
        TRefusedInputCase{"WifiPort0", Both(Dynamic(), Text("edt_Port", "0")), "btn_SetSTAMode", Port("0")},
        TRefusedInputCase{"WifiPort65536", Both(Dynamic(), Text("edt_Port", "65536")), "btn_SetSTAMode", Port("65536")},
        TRefusedInputCase{"WifiPort99999", Text("edt_Port", "99999"), "btn_SetSTAMode", Port("99999")},
        // Wi-Fi names and passwords of 40 bytes in GBK.
        TRefusedInputCase{"ApName40Bytes", Text("edt_GuangboName", kForty), "btn_SetAPMode", TooLong("广播名", 40)},
        TRefusedInputCase{"ApPassword40Bytes", Text("edt_APPsw", kForty), "btn_SetAPMode", TooLong("密码", 40)},
        TRefusedInputCase{"Ssid40Bytes", Text("edt_SSID", kForty), "btn_SetSTAMode", TooLong("SSID", 40)},
        TRefusedInputCase{"StationPassword40Bytes", Text("edt_StaModePsw", kForty), "btn_SetSTAMode", TooLong("密码", 40)},
        // 255.255.255.255 at the buttons.
        TRefusedInputCase{"WifiMaskAllOnes", Text("edt_Mask", "255.255.255.255"), "btn_SetSTAMode", Fixed(&uDef::SMaskError)},
        TRefusedInputCase{"WifiIpAllOnes", Text("edt_IPaddress", "255.255.255.255"), "btn_SetSTAMode", Fixed(&uDef::SIPError)},
        TRefusedInputCase{"NetMaskAllOnes", Text("edt_Subnetmask", "255.255.255.255"), "btn_Subnetmask",
                     Fixed(&uDef::SMaskError)},
        TRefusedInputCase{"NetIpAllOnes", Text("edt_NetIPAddress", "255.255.255.255"), "btn_NetWorkSetIP",
                     Fixed(&uDef::SIPError)},
        TRefusedInputCase{"NetGatewayAllOnes", Text("edt_gatewayt", "２５５.255.255.255"), "btn_gatewayt",
                     Fixed(&uDef::sGatewayError)}),
    [](const auto& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------
// Taken: the value as typed reaches the printer.

struct TTypedPacketCase {
    const char* Label;
    TSetup Setup;
    const char* Button;
    uint16_t Command;
    // The complete data part of the frame, compared byte for byte, so padding and trailing zeros
    // have to be written out.
    QByteArray Data;
};

[[maybe_unused]] void PrintTo(const TTypedPacketCase& c, std::ostream* os)
{
    *os << c.Label;
}

class TakenPacketSimTest : public InputChecksSimTest, public ::testing::WithParamInterface<TTypedPacketCase> {};

TEST_P(TakenPacketSimTest, TheTypedValueReachesThePrinter)
{
    const TTypedPacketCase& c = GetParam();
    c.Setup(*Form);
    Click(c.Button);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    const auto frames = Sim->FramesWithCommand(c.Command);
    // ASSERT stops the test here when no frame came, so frames[0] below is not read from an empty
    // container.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Data.toHex(' '), c.Data.toHex(' '));
    EXPECT_TRUE(frames[0].ChecksOk());
}

// Numbers in these frames are little-endian: 1200 is 0x04B0 and goes out as B0040000, 7200 is
// 0x1C20 and goes out as 201C0000, port 9100 is 0x238C and goes out as 8C23. Name and serial
// number each fill 20 bytes, 3 characters and 17 zeros. WifiName32Bytes sits exactly on the limit:
// 16 characters give 32 bytes, so the length byte is 20 in hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakenPacketSimTest,
    ::testing::Values(
        // Basic page: full-width sleep and power-off times (1200 and 7200 s).
        TTypedPacketCase{"SleepTimesFullWidth", Both(SpinText("edt_sleepTime", "１２００"), SpinText("edt_poweroffTime", "７２００")),
                    "btn_SetpoweroffTime", 0x86, QByteArray::fromHex("B0040000201C0000")},
        // Product page: retract time and serial number from an input method.
        TTypedPacketCase{"RetractTimeFullWidth", SpinText("edt_RptTime", "１２"), "btn_SetRptTime", 0x8C,
                    QByteArray::fromHex("0C")},
        TTypedPacketCase{"SerialNumberFullWidth",
                    Both(Text("edt_DeviceName", "ABC"), Text("edt_DeviceSerialNo", "１２３")), "btn_SetDevicePara", 0x85,
                    QByteArray("ABC") + QByteArray(17, '\0') + QByteArray("123") + QByteArray(17, '\0')},
        // Wi-Fi station: the edges of the port range, a full-width port.
        TTypedPacketCase{"WifiPort65535", Both(Dynamic(), Text("edt_Port", "65535")), "btn_SetSTAMode", 0x8A,
                    QByteArray::fromHex("0000") + QByteArray::fromHex("000000000000000000000000FFFF00")},
        TTypedPacketCase{"WifiPort1", Both(Dynamic(), Text("edt_Port", "1")), "btn_SetSTAMode", 0x8A,
                    QByteArray::fromHex("0000") + QByteArray::fromHex("000000000000000000000000010000")},
        TTypedPacketCase{"WifiPortFullWidth", Both(Dynamic(), Text("edt_Port", "９１００")), "btn_SetSTAMode", 0x8A,
                    QByteArray::fromHex("0000") + QByteArray::fromHex("0000000000000000000000008C2300")},
        TTypedPacketCase{"WifiName32Bytes",
                    Both([](TFrmPara&) { SetAnsiCodePage("GBK"); },
                         Text("edt_GuangboName", "中文中文中文中文中文中文中文中文")),
                    "btn_SetAPMode", 0x89,
                    QByteArray::fromHex("20") + QByteArray::fromHex("D6D0CEC4").repeated(8) + QByteArray::fromHex("00")}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(InputChecksSimTest, TheWholeBasicBlockStillGoesOutWhenEveryListHasItsEntry)
{
    SetItemIndex(Form->findChild<QComboBox*>(QStringLiteral("cbb_BauRate")), 7);  // 115200
    Click("btn_SetAllPara");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    const auto frames = Sim->FramesWithCommand(0x88);
    ASSERT_EQ(frames.size(), 1u);
    // The first three data bytes are compared; the rest of the block is left open here.
    EXPECT_EQ(frames[0].Data.left(3).toHex(), QByteArray("0004e4"));
}

// Raw commands: the black-mark values and the Ethernet port typed in
// another script.
struct TTypedRawCase {
    const char* Label;
    TSetup Setup;
    const char* Button;
    // Hexadecimal text of the whole expected byte sequence, not just of the typed value.
    const char* Bytes;
};

[[maybe_unused]] void PrintTo(const TTypedRawCase& c, std::ostream* os)
{
    *os << c.Label;
}

class TakenRawSimTest : public InputChecksSimTest, public ::testing::WithParamInterface<TTypedRawCase> {};

TEST_P(TakenRawSimTest, TheTypedValueReachesThePrinter)
{
    const TTypedRawCase& c = GetParam();
    c.Setup(*Form);
    Click(c.Button);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    const QByteArray expected = QByteArray::fromHex(c.Bytes);
    // Waits up to 3000 ms for as many bytes as expected; a timeout ends the test before the
    // comparison.
    ASSERT_TRUE(Sim->WaitForNonFrameBytes(TSimLink::Serial, int(expected.size()), 3000));
    // The wait above is over as soon as enough bytes are there. This pause lets surplus bytes
    // arrive too, so that the comparison below catches them.
    PumpFor(50);
    EXPECT_EQ(Sim->NonFrameBytes(TSimLink::Serial).toHex(' '), expected.toHex(' '));
}

// The byte order differs between these commands. The black-mark values and the port end in
// big-endian numbers: 1200 as 04B0, 300 as 012C, 9100 as 238C. FeedToCutFullWidth is
// little-endian: 1700 is 0x06A4 and ends in A406. The emptied distance field still sends 0190,
// which is 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakenRawSimTest,
    ::testing::Values(
        TTypedRawCase{"SearchDistanceFullWidth1200", Commit("edt__Black_look_distance", "１２００"), "btn_But_Black_look_dis_set",
                 "1F1B1F8104050604B0"},
        TTypedRawCase{"MarkWidthArabicIndic", Text("edt__Black_width", "٣٠٠"), "btn__Black_width_set", "1F1B1F82040506012C"},
        TTypedRawCase{"FeedToCutFullWidth", Commit("edt_cutter_optocoupler", "１７００"), "btn_1", "1D284604000100A406"},
        TTypedRawCase{"EmptyDistanceKeepsItsDefault", Text("edt__Black_look_distance", ""), "btn_But_Black_look_dis_set",
                 "1F1B1F810405060190"},
        TTypedRawCase{"NetPortFullWidth", Text("edt_Netport", "９１００"), "btn_Netport", "1F50238C"},
        TTypedRawCase{"NetMaskFullWidth", Text("edt_Subnetmask", "２５５.２５５.２５５.０"), "btn_Subnetmask", "1F53FFFFFF00"}),
    [](const auto& info) { return std::string(info.param.Label); });

// Font addresses: a leading 0x reads as hexadecimal, an empty address is 0.
TEST_F(InputChecksSimTest, FontAddressWithALeading0xIsWrittenThereAndAnEmptyOneAt0)
{
    for (const auto& [text, address] : {std::pair{"0x1D0000", 0x1D0000u}, std::pair{"", 0u}}) {
        // Both passes share one simulator, so the records of the first must go before the blocks
        // of the second are counted.
        Sim->ClearRecords();
        FontFile(text)(*Form);
        Click("btn_UpdateFont");
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        EXPECT_EQ(Sim->Memory(address, 300), QByteArray(300, 'F')) << text;
        const auto blocks = Sim->FramesWithCommand(0x35);
        // The 300 bytes travel in two blocks with command 0x35, and the first block carries the
        // start address.
        ASSERT_EQ(blocks.size(), 2u) << text;
        EXPECT_EQ(blocks[0].Param1, address);
    }
}
