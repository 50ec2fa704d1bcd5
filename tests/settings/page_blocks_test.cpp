// The byte blocks of the Bluetooth, Wi-Fi, Ethernet and infrared pages and
// the address parser the address edits share.
#include "AddressText.h"
#include "AnsiCodec.h"
#include "BluetoothBlocks.h"
#include "EthernetBlocks.h"
#include "Exceptions.h"
#include "InfraredBlocks.h"
#include "WifiBlocks.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

QByteArray Hex(const char* text)
{
    // fromHex skips characters that are not hex digits, so a mistyped digit in an expected value
    // shortens it instead of being reported.
    return QByteArray::fromHex(QByteArray(text));
}

// A readable test-case name from a label: letters and digits kept, the
// rest becomes "_".
std::string CaseName(const char* label)
{
    std::string out;
    // The cast keeps bytes above 127 from reaching std::isalnum as negative numbers, for which it
    // is undefined.
    for (const char* p = label; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

// Restores the process code page after a test that chose one.
class CodePageGuard {
public:
    explicit CodePageGuard(const QByteArray& page) { SetAnsiCodePage(page); }
    // Runs also when a failed ASSERT leaves the test early, so the chosen page cannot leak into
    // later tests.
    ~CodePageGuard() { SetAnsiCodePage(QByteArray()); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Address parser

struct TAddressCase {
    const char* Label;
    const char* Text;
    // Decides which of the next two fields counts: Bytes for None, BadPart for the other faults.
    AddressText::TPartFault Fault;
    const char* Bytes;    // hex, for a good address
    const char* BadPart;  // for a bad one
};

[[maybe_unused]] void PrintTo(const TAddressCase& c, std::ostream* os)
{
    *os << c.Label;
}

class AddressTextTest : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(AddressTextTest, ParsesFourDecimalPartsOnly)
{
    const TAddressCase& c = GetParam();
    const auto a = AddressText::ParseDotted(QString::fromUtf8(c.Text));
    EXPECT_EQ(a.Fault, c.Fault);
    // The short form of the parser must agree with the detailed one: it has a value exactly when
    // there is no fault.
    EXPECT_EQ(AddressText::ParseIpv4(QString::fromUtf8(c.Text)).has_value(), c.Fault == AddressText::TPartFault::None);
    if (a.Ok()) {
        // The bytes stand in the order of the text, first part first, so they can go into a block
        // unchanged.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(a.Bytes.data()), 4), Hex(c.Bytes));
    } else {
        EXPECT_EQ(a.BadPart, QString::fromUtf8(c.BadPart));
    }
}

using F = AddressText::TPartFault;
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressTextTest,
    ::testing::Values(TAddressCase{"Typical", "192.168.1.87", F::None, "C0A80157", ""},
                      TAddressCase{"Zeros", "0.0.0.0", F::None, "00000000", ""},
                      // The sockets library's parser takes it for no address.
                      TAddressCase{"AllOnesIsNoAddress", "255.255.255.255", F::AllOnes, "", "255.255.255.255"},
                      TAddressCase{"AllOnesButOne", "255.255.255.254", F::None, "FFFFFFFE", ""},
                      // Digits from an input method count as their ASCII digits.
                      TAddressCase{"FullWidthDigits", "１９２.１６８.1.８７", F::None, "C0A80157", ""},
                      TAddressCase{"ArabicIndicDigits", "١٠.٠.٠.١", F::None, "0A000001", ""},
                      TAddressCase{"FullWidthPartAbove255NamedAsTyped", "1.2.３００.4", F::OutOfRange, "", "３００"},
                      TAddressCase{"FullWidthDotIsNoDot", "1．2.3.4", F::NotANumber, "", "1．2"},
                      TAddressCase{"ThreePartsIsNoShortForm", "192.168.1", F::NotANumber, "", ""},
                      TAddressCase{"OctalLookingPart", "010.0.0.1", F::OutOfRange, "", "010"},
                      TAddressCase{"HexPart", "0x10.0.0.1", F::NotANumber, "", "0x10"},
                      TAddressCase{"PartAbove255StopsAtThatPart", "255.255.256.0", F::OutOfRange, "", "256"},
                      TAddressCase{"FivePartsLeaveADotInTheFourth", "1.2.3.4.5", F::NotANumber, "", "4.5"},
                      TAddressCase{"DoubledDot", "1..2.3", F::NotANumber, "", ""},
                      TAddressCase{"Empty", "", F::NotANumber, "", ""},
                      TAddressCase{"Blank", "1.2.3. 4", F::NotANumber, "", " 4"},
                      TAddressCase{"Sign", "1.2.+3.4", F::NotANumber, "", "+3"},
                      TAddressCase{"FourDigits", "1.2.3.0004", F::OutOfRange, "", "0004"}),
    [](const auto& info) { return CaseName(info.param.Label); });

// ---------------------------------------------------------------------------
// Bluetooth

namespace {

// Builds values that pass every check once a name is given: the type is a valid number, and the
// mode and check items keep the defaults of the struct. A test can then spoil one value at a time.
BluetoothBlocks::TBluetoothValues Bluetooth(const char* name, const char* dual, const char* psw = "")
{
    BluetoothBlocks::TBluetoothValues v;
    v.Name = QString::fromUtf8(name);
    v.DualName = QString::fromUtf8(dual);
    v.Password = QString::fromUtf8(psw);
    v.TypeText = QStringLiteral("1");
    return v;
}

}  // namespace

TEST(BluetoothBlocks, EitherNameFillsBothFieldsWhenTheOtherIsEmpty)
{
    for (const auto& v : {Bluetooth("", "Abc"), Bluetooth("Abc", "")}) {
        const auto b = BluetoothBlocks::ParamsBlock(v);
        ASSERT_TRUE(b);
        // 1 + 20 + 13 + 20 + 2. The offsets used in these tests follow from it: mode at 0, name at
        // 1, password at 21, second name at 34, check at 54, type at 55.
        ASSERT_EQ(b->size(), 56);
        EXPECT_EQ(b->mid(1, 20), QByteArray("Abc") + QByteArray(17, '\0'));
        EXPECT_EQ(b->mid(34, 20), QByteArray("Abc") + QByteArray(17, '\0'));
        EXPECT_EQ(b->mid(21, 13), QByteArray(13, '\0'));
    }
    // With no name at all there is nothing to copy from, and no block is made.
    EXPECT_FALSE(BluetoothBlocks::ParamsBlock(Bluetooth("", "")));
}

TEST(BluetoothBlocks, FullFieldsHaveNoTerminatorAndLongerTextsAreCut)
{
    const auto b = BluetoothBlocks::ParamsBlock(
        Bluetooth("ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrstuvwxyz", "1234567890123456"));
    ASSERT_TRUE(b);
    // A name of exactly 20 bytes leaves no room for a closing zero, so a reader has to go by the
    // field width.
    EXPECT_EQ(b->mid(1, 20), QByteArray("ABCDEFGHIJKLMNOPQRST"));
    // Sixteen digits were given and the last three are cut; the next field still begins at offset
    // 34.
    EXPECT_EQ(b->mid(21, 13), QByteArray("1234567890123"));
    EXPECT_EQ(b->mid(34, 20), QByteArray("abcdefghijklmnopqrst"));
    EXPECT_EQ(b->at(0), 1);    // mode item 1
    EXPECT_EQ(b->at(54), 1);   // authentication item 0
    EXPECT_EQ(b->at(55), 1);   // module type
}

// One item index is tried in both radio groups, since the same index stands for different codes in
// them.
struct TRadioCase {
    int Item;
    int Mode;   // -1: no block
    int Check;  // -1: no block
};

[[maybe_unused]] void PrintTo(const TRadioCase& c, std::ostream* os)
{
    *os << "item " << c.Item;
}

class BluetoothRadioTest : public ::testing::TestWithParam<TRadioCase> {};

TEST_P(BluetoothRadioTest, RadioItemsGiveTheirCodes)
{
    const auto c = GetParam();
    auto v = Bluetooth("N", "");
    v.ModeItem = c.Item;
    const auto byMode = BluetoothBlocks::ParamsBlock(v);
    ASSERT_EQ(byMode.has_value(), c.Mode >= 0);
    if (byMode) {
        // at() returns a char, which may be signed; the cast makes the comparison one of byte
        // values.
        EXPECT_EQ(uint8_t(byMode->at(0)), c.Mode);
    }
    // Back to a valid mode, so that only the check item can refuse the block in the second half.
    v.ModeItem = 1;
    v.CheckItem = c.Item;
    const auto byCheck = BluetoothBlocks::ParamsBlock(v);
    ASSERT_EQ(byCheck.has_value(), c.Check >= 0);
    if (byCheck) {
        EXPECT_EQ(uint8_t(byCheck->at(54)), c.Check);
    }
}

// Mode items 0, 1, 2 send 0, 1, 3, and check items 0, 1, 2 send 1, 2, 0, so neither code can be
// had from the index by simply adding to it.
INSTANTIATE_TEST_SUITE_P(Items, BluetoothRadioTest,
                         ::testing::Values(TRadioCase{0, 0, 1}, TRadioCase{1, 1, 2}, TRadioCase{2, 3, 0},
                                           TRadioCase{-1, -1, -1}),
                         [](const auto& info) {
                             // The minus sign of -1 is not allowed in a test name.
                             return info.param.Item < 0 ? std::string("NoItem")
                                                        : "Item" + std::to_string(info.param.Item);
                         });

TEST(BluetoothBlocks, ModuleTypeSendsItsLowByteAndNoNumberFails)
{
    auto v = Bluetooth("N", "");
    v.TypeText = QStringLiteral("300");
    EXPECT_EQ(uint8_t(BluetoothBlocks::ParamsBlock(v)->at(55)), 0x2C);
    // Digits from an input method are digits; the message names the text
    // as typed.
    v.TypeText = QStringLiteral("３００");
    EXPECT_EQ(uint8_t(BluetoothBlocks::ParamsBlock(v)->at(55)), 0x2C);
    for (const char* bad : {"", "1a", "３x"}) {
        v.TypeText = QString::fromUtf8(bad);
        try {
            BluetoothBlocks::ParamsBlock(v);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(v.TypeText));
        }
    }
}

TEST(BluetoothBlocks, ADoubleByteNameIsCutBeforeTheCharacterThatDoesNotFit)
{
    const CodePageGuard gbk("GBK");
    // "A" and ten Chinese characters: 21 bytes in GBK.
    const QString name = QStringLiteral("A") + QString(10, QChar(0x4E2D));
    // Checks the premise: under another code page the length would differ and the cut below would
    // not fall inside a character.
    ASSERT_EQ(StringToAnsi(name).size(), 21);
    const auto b = BluetoothBlocks::ParamsBlock(Bluetooth(name.toUtf8().constData(), ""));
    ASSERT_TRUE(b);
    const QByteArray field = b->mid(1, 20);
    // 1 + 9 * 2 = 19 bytes. Half of the tenth character would still fit into byte 20, but a lone
    // lead byte would join with whatever follows it, so a zero stands there.
    EXPECT_EQ(field.left(19), StringToAnsi(QStringLiteral("A") + QString(9, QChar(0x4E2D))));
    EXPECT_EQ(field.at(19), '\0');
    EXPECT_EQ(b->mid(34, 20), field);
}

TEST(BluetoothBlocks, ALoneHighSurrogateIsNotPairedWithTheNextPair)
{
    const CodePageGuard cp1252("CP1252");
    // A lone high surrogate, then a whole pair: two characters, "??" in
    // CP1252, and the name is cut after 20 bytes as its whole text is.
    const QString name = QString(QChar(0xD800)) + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(30, u'A');
    const QByteArray whole = StringToAnsi(name);
    // One question mark for the lone surrogate and one for the whole pair. Taking the lone one
    // together with the next high surrogate would split the pair and change this count.
    ASSERT_EQ(whole.left(3), QByteArray("??A"));
    BluetoothBlocks::TBluetoothValues v = Bluetooth("", "");
    // Set directly, because a lone surrogate would not survive the way through UTF-8 that the
    // helper takes.
    v.Name = name;
    const auto b = BluetoothBlocks::ParamsBlock(v);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->mid(1, 20), whole.left(20));
}

TEST(BluetoothBlocks, MemoLinesKeepEmptyLinesButNoTrailingOne)
{
    using BluetoothBlocks::CommandLines;
    // An empty memo has no lines, so it gives no commands rather than one empty command.
    EXPECT_EQ(CommandLines(QString()), QStringList());
    EXPECT_EQ(CommandLines(QStringLiteral("AT+A\n\nAT+C")), (QStringList{"AT+A", "", "AT+C"}));
    // Both kinds of line end are split the same way, and the one at the end of the text adds no
    // line.
    EXPECT_EQ(CommandLines(QStringLiteral("AT+A\r\nAT+B\n")), (QStringList{"AT+A", "AT+B"}));
    // A single line end does close one line, an empty one, which is kept.
    EXPECT_EQ(CommandLines(QStringLiteral("\n")), QStringList{QString()});
}

TEST(BluetoothBlocks, WorkModeLines)
{
    EXPECT_EQ(BluetoothBlocks::WorkModeLine(0), QStringLiteral("AT+HSM=2"));
    EXPECT_EQ(BluetoothBlocks::WorkModeLine(1), QStringLiteral("AT+HSM=0"));
    EXPECT_FALSE(BluetoothBlocks::WorkModeLine(-1));
    // The list has two entries, so 2 is the first index past its end.
    EXPECT_FALSE(BluetoothBlocks::WorkModeLine(2));
}

// ---------------------------------------------------------------------------
// Wi-Fi

TEST(WifiBlocks, AccessPointBlockIsLengthsAndTexts)
{
    EXPECT_EQ(WifiBlocks::ApBlock(QStringLiteral("Shop1"), QString()).Block, Hex("05") + "Shop1" + Hex("00"));
    EXPECT_EQ(WifiBlocks::ApBlock(QString(), QString()).Block, Hex("0000"));
    EXPECT_EQ(WifiBlocks::ApBlock(QStringLiteral("ab"), QStringLiteral("xyz")).Block,
              Hex("02") + "ab" + Hex("03") + "xyz");
    EXPECT_EQ(WifiBlocks::ApBlock(QString(32, u'n'), QString(32, u'p')).Block,
              Hex("20") + QByteArray(32, 'n') + Hex("20") + QByteArray(32, 'p'));
}

// A name or password of more than 32 bytes in the code page is refused, not
// cut: 20 Chinese characters are 40 bytes in GBK though only 20 characters.
TEST(WifiBlocks, TextsLongerThan32BytesAreRefusedWithTheirLength)
{
    SetAnsiCodePage("GBK");
    const QString chinese20(20, QChar(0x4E2D));
    struct {
        QString Name, Password;
        WifiBlocks::TTextField TooLong;
        int Bytes;
    } const cases[] = {
        {chinese20, QString(), WifiBlocks::TTextField::Name, 40},
        {QStringLiteral("Shop"), chinese20, WifiBlocks::TTextField::Password, 40},
        {QString(33, u'n'), QString(40, u'p'), WifiBlocks::TTextField::Name, 33},
        {QString(16, QChar(0x4E2D)), QString(16, QChar(0x4E2D)), WifiBlocks::TTextField::None, 0},
    };
    for (const auto& c : cases) {
        const auto ap = WifiBlocks::ApBlock(c.Name, c.Password);
        WifiBlocks::TStationValues v;
        v.Ssid = c.Name;
        v.Password = c.Password;
        v.PortText = QStringLiteral("9100");
        v.StaticIp = false;
        const auto sta = WifiBlocks::StationBlock(v);
        EXPECT_EQ(ap.TooLong, c.TooLong) << c.Bytes;
        EXPECT_EQ(sta.TooLong, c.TooLong) << c.Bytes;
        EXPECT_EQ(ap.TextBytes, c.Bytes);
        EXPECT_EQ(sta.TextBytes, c.Bytes);
        EXPECT_EQ(ap.Block.isEmpty(), c.TooLong != WifiBlocks::TTextField::None);
        EXPECT_EQ(sta.Ok(), c.TooLong == WifiBlocks::TTextField::None);
    }
    SetAnsiCodePage(QByteArray());
}

struct TStationCase {
    const char* Label;
    bool Static;
    const char* Ip;
    const char* Mask;
    const char* Gateway;
    const char* Port;
    // For a value other than None the block must stay empty, and Tail is not read.
    WifiBlocks::TStationField Bad;
    const char* Tail;  // hex of the 15 bytes after the texts
};

[[maybe_unused]] void PrintTo(const TStationCase& c, std::ostream* os)
{
    *os << c.Label;
}

class WifiStationTest : public ::testing::TestWithParam<TStationCase> {};

TEST_P(WifiStationTest, StationBlock)
{
    const auto& c = GetParam();
    WifiBlocks::TStationValues v;
    v.Ssid = QStringLiteral("Shop");
    v.Password = QStringLiteral("pw1");
    v.StaticIp = c.Static;
    v.Ip = QString::fromUtf8(c.Ip);
    v.Mask = QString::fromUtf8(c.Mask);
    v.Gateway = QString::fromUtf8(c.Gateway);
    v.PortText = QString::fromUtf8(c.Port);
    const auto b = WifiBlocks::StationBlock(v);
    EXPECT_EQ(b.BadAddress, c.Bad);
    if (c.Bad != WifiBlocks::TStationField::None) {
        EXPECT_TRUE(b.Block.isEmpty());
        return;
    }
    ASSERT_EQ(b.Block.size(), 4 + 3 + 17);
    EXPECT_EQ(b.Block.left(9), Hex("04") + "Shop" + Hex("03") + "pw1");
    EXPECT_EQ(b.Block.mid(9), Hex(c.Tail));
}

using SF = WifiBlocks::TStationField;
INSTANTIATE_TEST_SUITE_P(
    Cases, WifiStationTest,
    ::testing::Values(
        TStationCase{"DynamicSendsNoAddresses", false, "192.168.1", "x", "", "9100", SF::None,
                     "000000000000000000000000" "8C23" "00"},
        TStationCase{"StaticBuiltInAddresses", true, "192.168.1.87", "255.255.255.0", "192.168.1.1", "9100",
                     SF::None, "C0A80157" "FFFFFF00" "C0A80101" "8C23" "01"},
        TStationCase{"Port1", false, "", "", "", "1", SF::None, "000000000000000000000000" "0100" "00"},
        TStationCase{"Port65535", false, "", "", "", "65535", SF::None, "000000000000000000000000" "FFFF" "00"},
        TStationCase{"FullWidthPort", false, "", "", "", "９１００", SF::None, "000000000000000000000000" "8C23" "00"},
        TStationCase{"ShortIpIsRefused", true, "192.168.1", "255.255.255.0", "192.168.1.1", "9100", SF::Ip, ""},
        TStationCase{"OctalMaskIsRefused", true, "192.168.1.87", "255.255.255.00", "192.168.1.1", "9100", SF::Mask,
                     ""},
        TStationCase{"BadGatewayIsRefused", true, "192.168.1.87", "255.255.255.0", "192.168.1.256", "9100",
                     SF::Gateway, ""},
        TStationCase{"AllOnesMaskIsRefused", true, "192.168.1.87", "255.255.255.255", "192.168.1.1", "9100",
                     SF::Mask, ""}),
    [](const auto& info) { return CaseName(info.param.Label); });

// The printer would take the low 16 bits of a larger port, a port nobody
// typed; port 0 is no port.
TEST(WifiBlocks, PortOutsideOneTo65535IsRefusedBeforeTheAddresses)
{
    for (const char* port : {"0", "65536", "99999", "-1", "70000"}) {
        WifiBlocks::TStationValues v;
        v.StaticIp = true;
        v.Ip = QStringLiteral("bad");
        v.PortText = QString::fromLatin1(port);
        const auto b = WifiBlocks::StationBlock(v);
        EXPECT_TRUE(b.BadPort) << port;
        EXPECT_FALSE(b.Ok()) << port;
        EXPECT_EQ(b.BadAddress, WifiBlocks::TStationField::None) << port;
    }
}

TEST(WifiBlocks, PortThatIsNoNumberFailsBeforeTheAddressesAreLookedAt)
{
    WifiBlocks::TStationValues v;
    // Static mode is needed here: only then would the bad address be looked at, and the exception
    // shows that the port comes first.
    v.StaticIp = true;
    v.Ip = QStringLiteral("bad");
    v.PortText = QStringLiteral("91a");
    EXPECT_THROW(WifiBlocks::StationBlock(v), EConvertError);
}

// ---------------------------------------------------------------------------
// Ethernet

TEST(EthernetBlocks, AddressAndSwitchBlocks)
{
    EXPECT_EQ(EthernetBlocks::AddressBlock({192, 168, 1, 87}), Hex("C0A80157"));
    EXPECT_EQ(EthernetBlocks::SwitchBlock(true), Hex("01"));
    EXPECT_EQ(EthernetBlocks::SwitchBlock(false), Hex("00"));
}

TEST(EthernetBlocks, MacBytesAreHexOfOneOrTwoDigits)
{
    EXPECT_EQ(EthernetBlocks::MacBlock({"65", "66", "67", "68"}), Hex("65666768"));
    EXPECT_EQ(EthernetBlocks::MacBlock({"a", "fF", "0", "C9"}), Hex("0AFF00C9"));
    // A full-width digit is a digit; a full-width letter is no hexadecimal digit.
    EXPECT_EQ(EthernetBlocks::MacBlock({QStringLiteral("６5"), "66", "67", QStringLiteral("６８")}), Hex("65666768"));
    EXPECT_THROW(EthernetBlocks::MacBlock({"65", "66", QStringLiteral("６Ｆ"), "68"}), EConvertError);
    for (const char* bad : {"G1", "", "123", "-1", " 1", "x"}) {
        try {
            EthernetBlocks::MacBlock({"65", QString::fromLatin1(bad), "67", "68"});
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(QLatin1String(bad)));
        }
    }
}

struct TPortCase {
    const char* Text;
    const char* Block;  // nullptr: nothing sent
};

[[maybe_unused]] void PrintTo(const TPortCase& c, std::ostream* os)
{
    *os << "port " << c.Text;
}

class EthernetPortTest : public ::testing::TestWithParam<TPortCase> {};

TEST_P(EthernetPortTest, PortGoesHighByteFirstWithinItsLimits)
{
    const auto b = EthernetBlocks::PortBlock(QString::fromLatin1(GetParam().Text));
    ASSERT_EQ(b.has_value(), GetParam().Block != nullptr);
    if (b) {
        EXPECT_EQ(*b, Hex(GetParam().Block));
    }
}

// 2 and 65535 are the ends of the accepted range, and 1 and 65536 lie just outside it. Outside the
// range there is no block and no exception, whereas the Wi-Fi port keeps its low bits instead.
INSTANTIATE_TEST_SUITE_P(Limits, EthernetPortTest,
                         ::testing::Values(TPortCase{"9100", "238C"}, TPortCase{"2", "0002"},
                                           TPortCase{"65535", "FFFF"}, TPortCase{"1", nullptr},
                                           TPortCase{"0", nullptr}, TPortCase{"65536", nullptr}),
                         [](const auto& info) { return std::string("Port") + info.param.Text; });

TEST(EthernetBlocks, PortThatIsNoNumberFails)
{
    // No number at all is a different failure from a number out of range: it throws, so the page
    // can show the conversion error.
    EXPECT_THROW(EthernetBlocks::PortBlock(QString()), EConvertError);
}

// ---------------------------------------------------------------------------
// Infrared

TEST(InfraredBlocks, RateOnAndProtocol)
{
    // The bytes are the rate entry, 01 for on, and the protocol entry.
    EXPECT_EQ(InfraredBlocks::InfraredBlock(4, true, 0), Hex("040100"));
    // Switched off, the rate and protocol are still sent, so both must be chosen even then.
    EXPECT_EQ(InfraredBlocks::InfraredBlock(2, false, 1), Hex("020001"));
    // A missing choice in either list gives no block, so -1 never goes out as a byte.
    EXPECT_FALSE(InfraredBlocks::InfraredBlock(-1, true, 0));
    EXPECT_FALSE(InfraredBlocks::InfraredBlock(0, true, -1));
}
