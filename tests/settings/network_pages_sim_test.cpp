// The network pages against the printer simulator on a serial pty: the
// packets each button puts on the line.
#include "SimSettingsFixture.h"

#include "AnsiCodec.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <functional>
#include <string>

namespace {

// One row of the table: Setup fills in the form and may be empty, Button is pressed, and the
// packets carrying Command that the simulator received must then match Data one for one. An empty
// Data says that no such packet may go out, while a Data holding one empty entry says that one
// packet without data must.
struct TSimCase {
    const char* Label;
    std::function<void(TFrmPara&)> Setup;
    const char* Button;
    uint16_t Command;
    std::vector<QByteArray> Data;  // the data of each packet, in order
};

// Googletest finds this overload by the argument's type and prints the label in a failure, where
// it would otherwise dump the bytes of the struct.
[[maybe_unused]] void PrintTo(const TSimCase& c, std::ostream* os)
{
    *os << c.Label;
}

QByteArray Zeros(int n)
{
    // Built by count, since a literal of zero bytes would end at the first of them when read as a
    // C string.
    return QByteArray(n, '\0');
}

}  // namespace

using SimPagesFixture = SimSettingsFixture;

class NetworkPagesSimTest : public SimPagesFixture, public ::testing::WithParamInterface<TSimCase> {};

TEST_P(NetworkPagesSimTest, ButtonPutsItsPacketsOnTheLine)
{
    const TSimCase& c = GetParam();
    // Rows that need no input give nullptr, which makes an empty std::function; calling that would
    // throw.
    if (c.Setup) c.Setup(*Form);
    Press(c.Button);
    const auto frames = Sim->FramesWithCommand(c.Command);
    // Has to stop the test on a mismatch, because the loop below indexes c.Data by the number of
    // frames.
    ASSERT_EQ(frames.size(), c.Data.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].Data, c.Data[i]) << i;
        EXPECT_EQ(frames[i].DataLength, c.Data[i].size()) << i;
        EXPECT_TRUE(frames[i].ChecksOk()) << i;
    }
}

// The Bluetooth data is 56 bytes: mode 1, name 20, password 13, second name 20, then one byte each
// for authentication and module type. With only the dual name given, "Abc" and 17 zeros stand in
// both name fields and the password is 13 zeros.
INSTANTIATE_TEST_SUITE_P(
    Buttons, NetworkPagesSimTest,
    ::testing::Values(
        TSimCase{"BluetoothDualNameOnly",
                 [](TFrmPara& f) { SetText(f, "edt_smlyName", QStringLiteral("Abc")); },
                 "btn_SetlyPara",
                 0x83,
                 {QByteArray::fromHex("01") + "Abc" + Zeros(17) + Zeros(13) + "Abc" + Zeros(17) +
                  QByteArray::fromHex("0101")}},
        TSimCase{"BluetoothGbkNameCutBeforeAHalfCharacter",
                 [](TFrmPara& f) {
                     SetAnsiCodePage("GBK");
                     // "A" and ten Chinese characters, 21 bytes, as from the
                     // settings file (the edit stops typing at 20).
                     EditOf(f, "edt_lyName")->setMaxLength(32);
                     // 1 + 9 * 2 = 19 bytes fit the 20-byte field; the tenth character would need
                     // bytes 20 and 21, so it is dropped whole and byte 20 stays zero.
                     SetText(f, "edt_lyName", QStringLiteral("A") + QString(10, QChar(0x4E2D)));
                     // Thirteen digits fill the password field to its end, so the second name
                     // follows with no zero between.
                     SetText(f, "edt_lyPsw", QStringLiteral("1234567890123"));
                 },
                 "btn_SetlyPara",
                 0x83,
                 {QByteArray::fromHex("01") + "A" + QByteArray::fromHex("D6D0").repeated(9) + Zeros(1) +
                  "1234567890123" + "A" + QByteArray::fromHex("D6D0").repeated(9) + Zeros(1) +
                  QByteArray::fromHex("0101")}},
        TSimCase{"MemoOfThreeLinesWithAnEmptyOne",
                 [](TFrmPara& f) {
                     f.findChild<QPlainTextEdit*>(QStringLiteral("mmo_1"))->setPlainText(QStringLiteral("AT+A\n\nAT+C"));
                 },
                 "btn_SendLYTxt",
                 0x87,
                 {QByteArray("AT+A"), QByteArray(), QByteArray("AT+C")}},
        TSimCase{"EmptyMemoSendsNoPacket", nullptr, "btn_SendLYTxt", 0x87, {}},
        TSimCase{"WorkModeHighSpeed",
                 [](TFrmPara& f) {
                     // The memo is filled to show that this button sends its own line and not the
                     // memo's text.
                     f.findChild<QPlainTextEdit*>(QStringLiteral("mmo_1"))->setPlainText(QStringLiteral("AT+X"));
                     f.findChild<QComboBox*>(QStringLiteral("cbb_lyWorkMode"))->setCurrentIndex(0);
                 },
                 "btn_lyWorkMode",
                 0x87,
                 {QByteArray("AT+HSM=2")}},
        TSimCase{"WifiAccessPoint",
                 [](TFrmPara& f) { SetText(f, "edt_GuangboName", QStringLiteral("Shop1")); },
                 "btn_SetAPMode",
                 0x89,
                 {QByteArray::fromHex("05") + "Shop1" + QByteArray::fromHex("00")}},
        TSimCase{"WifiStationDynamic",
                 [](TFrmPara& f) {
                     SetText(f, "edt_SSID", QStringLiteral("Shop"));
                     SetText(f, "edt_StaModePsw", QStringLiteral("pw1"));
                     // With the dynamic address chosen the 12 address bytes are zero and the block
                     // ends in 00, but the port is still sent, low byte first: 9100 is 0x238C and
                     // goes as 8C 23.
                     f.findChild<QRadioButton*>(QStringLiteral("rb_AutoIp"))->click();
                 },
                 "btn_SetSTAMode",
                 0x8A,
                 {QByteArray::fromHex("04") + "Shop" + QByteArray::fromHex("03") + "pw1" +
                  QByteArray::fromHex("0000000000000000000000008C2300")}},
        TSimCase{"WifiStationStatic",
                 [](TFrmPara& f) { SetText(f, "edt_SSID", QStringLiteral("Shop")); },
                 "btn_SetSTAMode",
                 0x8A,
                 {QByteArray::fromHex("04") + "Shop" + QByteArray::fromHex("00") +
                  QByteArray::fromHex("C0A80157FFFFFF00C0A801018C2301")}},
        TSimCase{"WifiOff", nullptr, "btn_CloseWifi", 0x8B, {QByteArray()}},
        TSimCase{"EthernetOn", nullptr, "btn_OpenEthernet", 0x91, {QByteArray::fromHex("01")}},
        TSimCase{"EthernetOff", nullptr, "btn_CloseEthernet", 0x91, {QByteArray::fromHex("00")}},
        TSimCase{"Infrared115200Raw",
                 [](TFrmPara& f) { f.findChild<QComboBox*>(QStringLiteral("cbb_InfraredBaurate"))->setCurrentIndex(4); },
                 "btn_SetInfraredPara",
                 0x84,
                 {QByteArray::fromHex("040100")}}),
    [](const auto& info) { return std::string(info.param.Label); });

// The Ethernet address commands go as raw bytes: two command bytes and the
// block.
struct TRawCase {
    const char* Label;
    // nullptr leaves the page's edits as they are, as in the Mac row.
    const char* Edit;
    const char* Text;
    const char* Button;
    const char* Bytes;
};

[[maybe_unused]] void PrintTo(const TRawCase& c, std::ostream* os)
{
    *os << c.Label;
}

class EthernetRawCaseTest : public SimPagesFixture, public ::testing::WithParamInterface<TRawCase> {};

TEST_P(EthernetRawCaseTest, ButtonSendsItsRawCommand)
{
    const TRawCase& c = GetParam();
    if (c.Edit) SetText(*Form, c.Edit, QString::fromLatin1(c.Text));
    Press(c.Button);
    EXPECT_NE(Form->Panel0Text(), QStringLiteral("Undefined Error"));
    const QByteArray expected = QByteArray::fromHex(c.Bytes);
    // The wait comes first because the bytes arrive over the line after the press. The comparison
    // then takes the whole buffer, so a byte too many fails as well.
    ASSERT_TRUE(Sim->WaitForNonFrameBytes(TSimLink::Serial, int(expected.size()), 3000));
    EXPECT_EQ(Sim->NonFrameBytes(TSimLink::Serial), expected);
}

// The port goes high byte first here, 9100 as 23 8C, the reverse of the Wi-Fi block.
INSTANTIATE_TEST_SUITE_P(
    Commands, EthernetRawCaseTest,
    ::testing::Values(TRawCase{"Ip", "edt_NetIPAddress", "192.168.1.87", "btn_NetWorkSetIP", "1F49C0A80157"},
                      TRawCase{"Mask", "edt_Subnetmask", "255.255.255.0", "btn_Subnetmask", "1F53FFFFFF00"},
                      TRawCase{"Gateway", "edt_gatewayt", "192.168.1.1", "btn_gatewayt", "1F4EC0A80101"},
                      TRawCase{"Mac", nullptr, "", "btn_netgatewayt", "1F4D65666768"},
                      TRawCase{"Port9100", "edt_Netport", "9100", "btn_Netport", "1F50238C"},
                      TRawCase{"Port2", "edt_Netport", "2", "btn_Netport", "1F500002"}),
    [](const auto& info) { return std::string(info.param.Label); });
