// The remembered values of the settings window (section ParaDefault of
// sysconfig.ini): the first show without a file, the order of a written
// section, round trips of every value form through a real file, list
// choices by text in both languages, the Bluetooth command lines, the MAC
// address and the time boxes.
#include "SettingsFixture.h"

#include "FileBytes.h"
#include "IniFile.h"
#include "BasicBlocks.h"
#include "ParaSettings.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <ostream>

// Drives the settings window through a real sysconfig.ini in the test's own folder and checks both
// sides of that trip. A test usually prepares the file or the language first, then Form->show()
// turns the file into control states and Form->close() writes the controls back, after which the
// file is read afresh. Expected states come partly from literals and partly from the key table
// ParaSettings::Keys(), which names the controls and the value form of a key. The text lists in
// uDef are state shared by the window and the tests, so a language has to be chosen before the
// show that is to use it. The tests at the end need no window: they call the digit reader and the
// line splitter directly.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kSection = QStringLiteral("ParaDefault");

// Starts from the path of this source file as the compiler saw it, so the tests need the source
// tree at run time and do not depend on an installed copy. The trailing slash of the folder must
// stay, because the name is appended to it without a separator.
QString ShippedLanguageFile(const char* name)
{
    // tests/settings/ -> app/lang/
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../../app/lang/")) +
           QString::fromLatin1(name);
}

// Puts the text lists of a language file into the text table, the way the
// main window applies a language.
void LoadLanguageLists(const QString& fileName)
{
    // Overwrites the items in place and leaves the list lengths alone. The present item serves as
    // the default for its own key, so a key the language file lacks keeps the text that was there
    // before the call.
    const TIniFile ini(fileName);
    for (const uDef::TListEntry& entry : uDef::TextLists()) {
        QStringList& items = *entry.List;
        const QString section = QString::fromLatin1(entry.Key);
        for (int i = 0; i < items.size(); ++i) items[i] = ini.ReadString(section, QString::number(i), items[i]);
    }
}

enum class TLanguage { BuiltIn, English, Chinese };

// Selects the texts for the next show; BuiltIn loads no file at all.
void UseLanguage(TLanguage language)
{
    // Needed before a file is loaded: a key missing in the file keeps the item already in the
    // table, which would otherwise be the text of the language chosen before.
    uDef::RestoreBuiltInTexts();
    if (language == TLanguage::English) LoadLanguageLists(ShippedLanguageFile("English.lng"));
    if (language == TLanguage::Chinese) LoadLanguageLists(ShippedLanguageFile("Chinese.lng"));
}

// The result also becomes the suffix of the generated test names, where GoogleTest accepts only
// letters, digits and underscores. A new enumerator needs a name of that form.
std::string LanguageName(TLanguage language)
{
    switch (language) {
    case TLanguage::BuiltIn: return "BuiltInTexts";
    case TLanguage::English: return "EnglishFile";
    case TLanguage::Chinese: return "ChineseFile";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TLanguage.
[[maybe_unused]] void PrintTo(TLanguage language, std::ostream* os)
{
    *os << LanguageName(language);
}

// The key names of a section in file order.
QStringList KeyOrder(const QByteArray& file, const QString& section)
{
    // Reads the raw bytes instead of going through TIniFile, so a key written twice appears twice
    // in the result. Trimming also removes the carriage return of a CRLF file.
    QStringList keys;
    bool inSection = false;
    for (const QString& raw : QString::fromUtf8(file).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // The name is what stands between the brackets: in "[ParaDefault]" the closing bracket
            // is at 12, so 11 characters are taken from position 1. Every further header decides
            // anew, which ends the section at the next one.
            inSection = line.mid(1, line.indexOf(u']') - 1).compare(section, Qt::CaseInsensitive) == 0;
        } else if (inSection && line.contains(u'=')) {
            keys << line.left(line.indexOf(u'=')).trimmed();
        }
    }
    return keys;
}

}  // namespace

class ParaSettingsTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        // Set before the first show so that a key, if one is made, lands in the test's folder and
        // not in the configuration folder of the user who runs the tests.
        Form->SecretKeyFolder = Dir.filePath(QStringLiteral("user-config"));
    }
    // The TIniFile lives for this one statement only, so no open object holds older contents when
    // the window reads or writes the same file.
    void Store(const QString& key, const QString& value) { TIniFile(File()).WriteString(kSection, key, value); }
    // The default tells a key that is absent from one stored with an empty value. Comparisons with
    // QString() therefore also prove that the key was written.
    QString Stored(const QString& key) const { return TIniFile(File()).ReadString(kSection, key, QStringLiteral("<missing>")); }
    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    QSpinBox* Spin(const char* name) const { return Find<QSpinBox>(name); }
    // Looks for the common base class, so it serves check boxes and radio buttons alike.
    bool Checked(const char* name) const { return Find<QAbstractButton>(name)->isChecked(); }
    QString MemoText() const { return Find<QPlainTextEdit>("mmo_1")->toPlainText(); }
};

// ---------------------------------------------------------------------------
// First show without a settings file, in each language

class FirstShowTest : public ParaSettingsTest, public ::testing::WithParamInterface<TLanguage> {};

TEST_P(FirstShowTest, GivesEveryDefault)
{
    // Has to come before the show, which puts the texts of the current table into the lists.
    UseLanguage(GetParam());
    Form->show();

    // Index and text are checked separately because an editable list can show a text that is none
    // of its items, in which case the index is -1.
    EXPECT_EQ(ItemIndex(Combo("cbb_BauRate")), 3);
    EXPECT_EQ(Combo("cbb_BauRate")->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(Combo("cbb_Codepage")->currentText(), QStringLiteral("CP437:USA/Standard Europe"));
    EXPECT_EQ(ItemIndex(Combo("cbb_Codepage")), 4);
    EXPECT_EQ(Combo("cbb_FontValue")->currentText(), QStringLiteral("12x24"));
    EXPECT_EQ(ItemIndex(Combo("cbb_Dark")), 1);
    // Compared with the table and not with a literal, so the same line holds for all three
    // languages.
    EXPECT_EQ(Combo("cbb_Dark")->currentText(), uDef::sDarkDescription[1]);
    EXPECT_EQ(Combo("cbb_Forcepaper")->currentText(), QStringLiteral("0X0A"));
    EXPECT_TRUE(Checked("chk_buzzer"));
    EXPECT_TRUE(Checked("chk_CutPaper"));
    EXPECT_FALSE(Checked("chk_Drawer"));
    EXPECT_FALSE(Checked("chk_AutoprintLast"));
    EXPECT_EQ(Spin("edt_sleepTime")->value(), 600);
    EXPECT_EQ(Spin("edt_poweroffTime")->value(), 7200);
    EXPECT_EQ(ItemIndex(Combo("cbb_CutPaperType")), 1);
    EXPECT_EQ(Combo("cbb_CutPaperType")->currentText(), uDef::sCutPaperType[1]);
    EXPECT_EQ(ItemIndex(Combo("cbb_Flowcontrol")), 1);
    EXPECT_EQ(Combo("cbb_Flowcontrol")->currentText(), uDef::sFlowControl[1]);
    EXPECT_TRUE(Checked("rb_StaticIP"));
    EXPECT_TRUE(Checked("rb_Infrared"));
    EXPECT_TRUE(Checked("rb_Plus"));
    EXPECT_FALSE(Checked("rb_Minus"));
    EXPECT_EQ(Edit("edt_DeviceSerialNo")->text(), QString());
    EXPECT_EQ(MemoText(), QString());
    EXPECT_EQ(Edit("edt_WaitTime")->text(), QStringLiteral("5"));
    EXPECT_EQ(Spin("edt_RptTime")->value(), 30);
    EXPECT_EQ(Find<TRadioGroup>("rg_lyMode")->itemIndex(), 1);
    EXPECT_EQ(Find<TRadioGroup>("rg_lyPswcheck")->itemIndex(), 0);
    EXPECT_EQ(ItemIndex(Combo("cbb_irdaProtecl")), 0);
    for (const char* list : {"cbb_lyWorkMode", "cbb_UsbDeviceTpe", "cbb_PrinterOrder", "cbb_PaperType", "Cbx_Bluetooth",
                             "cbb_PaperSize"})
        EXPECT_EQ(ItemIndex(Combo(list)), 1) << list;
    for (const char* list : {"cbb_LcdDark", "cbb_1", "cbb_ProtocolType", "cbb_2"}) EXPECT_EQ(ItemIndex(Combo(list)), 0) << list;
    EXPECT_EQ(Edit("edt_NetWorkPort")->text(), QStringLiteral("1345678"));
    EXPECT_EQ(Edit("edt__Black_look_distance")->text(), QStringLiteral("400"));
    const char* mac[] = {"Edit3", "Edit5", "edt_macaddo", "edt_macaddt", "edt_macaddfr", "edt_macaddfor"};
    const char* macParts[] = {"AB", "CD", "65", "66", "67", "68"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Edit(mac[i])->text(), QString::fromLatin1(macParts[i])) << mac[i];

    // The first close makes the file.
    Form->close();
    // This list is stored by its text, so the file now holds the wording of the language in use.
    // The expected item is the one at index 1, as shown above.
    EXPECT_EQ(Stored(QStringLiteral("Dark")), uDef::sDarkDescription[1]);
    EXPECT_EQ(Stored(QStringLiteral("sleepTime")), QStringLiteral("600"));
    EXPECT_EQ(Stored(QStringLiteral("Flowcontrol")), uDef::sFlowControl[1]);
}

// The parameter is the language alone; the expected defaults are the same index for index in all
// three runs.
INSTANTIATE_TEST_SUITE_P(Languages, FirstShowTest,
                         ::testing::Values(TLanguage::BuiltIn, TLanguage::English, TLanguage::Chinese),
                         [](const ::testing::TestParamInfo<TLanguage>& info) { return LanguageName(info.param); });

TEST_F(ParaSettingsTest, ACloseWritesTheSectionInKeyOrderWithOneLineForTheEthernetAddress)
{
    // Another section stays as it is.
    WriteFile("[MainDefault]\nIP Address=10.0.0.1\n");
    Form->show();
    // Two lines make the close write BlueToolthCmd1 and BlueToolthCmd2, which the expected order
    // has directly after blueCmdCount.
    Find<QPlainTextEdit>("mmo_1")->setPlainText(QStringLiteral("AT+A\nAT+B"));
    Form->close();

    const QStringList expected = QStringLiteral(
        "BaudRate CodePage FontValue Dark ForcePaper buzzer Drawer CutPaper AutoprintLast sleepTime poweroffTime "
        "BlueToolthName MulBlueToolthName BlueToolthPsw BlueToolthType BlueToolthMode BlueToolthCheck "
        "BlueToolthWorkMode blueCmdCount BlueToolthCmd1 BlueToolthCmd2 NetworkName NetworkPsw SSID StaModePsw IpType "
        "IPaddress Maskaddress Gatewayaddress Port NetIPAddress NetWorkPort InfraredType InfraredBaurate irdaProtecl "
        "PrgFile FontFile FontAddress StartAddress ReadLength DeviceName DeviceSerialNo UsbDeviceTpe PrinterOrder "
        "PaperType CutPaperType Flowcontrol RptTime calculate WaitTime BluetoothSEEK PaperSizeType Blacklookdistance "
        "Blackwidth Cutteroptocoupler Printeropto Subnetmask gatewayt MAC Netport LCDDark FeedSwitch ProtocolType "
        "PaperDetect").split(u' ');
    EXPECT_EQ(KeyOrder(FileText(), kSection), expected);
    EXPECT_EQ(FileText().count("NetIPAddress="), 1);
    // The count above finds the spelling NetIPAddress once. Ignoring case, the count must still be
    // one, which rules out a second line written as NetIPaddress.
    EXPECT_EQ(FileText().toLower().count("netipaddress="), 1);
    EXPECT_EQ(KeyOrder(FileText(), QStringLiteral("MainDefault")), QStringList{QStringLiteral("IP Address")});

    // The table lists the keys in the same order, with the second spelling
    // of the Ethernet address before the subnet mask.
    QStringList table;
    // The expected table order is derived from the file order. The numbered command keys are taken
    // out, as the table has no rows for them, and the second spelling is put in, as the table has
    // a row that the close does not write as a line of its own.
    for (const ParaSettings::TKey& k : ParaSettings::Keys()) table << QString::fromLatin1(k.Key);
    QStringList order = expected;
    order.removeAll(QStringLiteral("BlueToolthCmd1"));
    order.removeAll(QStringLiteral("BlueToolthCmd2"));
    order.insert(order.indexOf(QStringLiteral("Subnetmask")), QStringLiteral("NetIPaddress"));
    EXPECT_EQ(table, order);
}

TEST_F(ParaSettingsTest, EveryControlOfTheTableExists)
{
    // Guards against a control renamed in the window but not in the table. Controls has room for
    // the six MAC boxes; the unused places of other keys are null and skipped.
    for (const ParaSettings::TKey& k : ParaSettings::Keys())
        for (const char* name : k.Controls)
            if (name) {
                EXPECT_NE(Find(name), nullptr) << k.Key << " " << name;
            }
}

// ---------------------------------------------------------------------------
// Round trips: a stored value, what the show makes of it, what the close writes

namespace {

// One row is one key taken through a show and a close. A null Stored leaves the key out of the
// file while "" stores it empty, and the two differ: a missing poweroffTime shows 7200, an empty
// sleepTime shows an empty box.
struct TRoundTrip {
    const char* Name;
    const char* Key;
    const char* Stored;  // UTF-8; null: key missing
    const char* Shown;   // the controls' state, see Shown()
    const char* Written;
};

// Prints the row's name in place of the raw bytes that GoogleTest shows for a type it cannot
// print.
void PrintTo(const TRoundTrip& c, std::ostream* os)
{
    *os << c.Name;
}

}  // namespace

class RoundTripTest : public ParaSettingsTest, public ::testing::WithParamInterface<TRoundTrip> {
protected:
    // The state of the controls of a key as one text: a list "index:text",
    // a check box or radio pair "1"/"0" per button, an edit its text, the
    // memo its lines joined by "|", the MAC its six parts joined by "|".
    QString Shown(const ParaSettings::TKey& k) const
    {
        using ParaSettings::TForm;
        // For most forms the first control carries the whole state; the pair and the MAC address
        // look at the others too.
        QWidget* w = Find(k.Controls[0]);
        switch (k.Form) {
        case TForm::Boolean: return Checked(k.Controls[0]) ? QStringLiteral("1") : QStringLiteral("0");
        case TForm::RadioPair:
            // The first digit belongs to the first button. IpType "0" gives "10"; IpType "2"
            // matches neither button and leaves the default "01", so the close writes 1. For
            // calculate, "2" gives "00" and is written back as 2.
            return QStringLiteral("%1%2").arg(int(Checked(k.Controls[0]))).arg(int(Checked(k.Controls[1])));
        // Split by the program's own line rule, so that an empty line at the end is counted the
        // way the close counts it.
        case TForm::LineCount: return ParaSettings::MemoLines(MemoText()).join(u'|');
        case TForm::Mac: {
            QStringList parts;
            for (const char* n : k.Controls) parts << Edit(n)->text();
            return parts.join(u'|');
        }
        // The remaining forms are told apart by the type of the widget, since several forms share
        // one type.
        default: break;
        }
        if (auto* box = qobject_cast<QComboBox*>(w)) return QStringLiteral("%1:%2").arg(ItemIndex(box)).arg(box->currentText());
        if (auto* group = qobject_cast<TRadioGroup*>(w)) return QString::number(group->itemIndex());
        // The text is read and not value(), because a spin box always has a number, even when its
        // text is empty.
        if (auto* spin = qobject_cast<QSpinBox*>(w)) return spin->cleanText();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
        // No row expects this text, so a control of another type makes its row fail instead of
        // passing unnoticed.
        return QStringLiteral("?");
    }
    static const ParaSettings::TKey& KeyOf(const char* name)
    {
        for (const ParaSettings::TKey& k : ParaSettings::Keys())
            if (qstrcmp(k.Key, name) == 0) return k;
        // A row whose key is not in the table fails with the name of that key.
        throw std::runtime_error(name);
    }
};

// What is written may differ from what was stored, because the close writes the state of the
// controls. MAC "ABCD656" is cut into AB, CD, 65 and 6 with two parts left empty; the close pads
// the 6 to two characters and writes "ABCD6506".
TEST_P(RoundTripTest, ShowsAndWritesBack)
{
    const TRoundTrip& c = GetParam();
    if (c.Stored) Store(QString::fromLatin1(c.Key), QString::fromUtf8(c.Stored));
    Form->show();
    EXPECT_EQ(Shown(KeyOf(c.Key)), QString::fromUtf8(c.Shown));
    Form->close();
    EXPECT_EQ(Stored(QString::fromLatin1(c.Key)), QString::fromUtf8(c.Written));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ValueForms, RoundTripTest, ::testing::Values(
    // Lists by text without fallback.
    TRoundTrip{"BaudRateEntry",           "BaudRate", "115200", "7:115200", "115200"},
    TRoundTrip{"BaudRateTypedIsKept",     "BaudRate", "14400", "-1:14400", "14400"},
    TRoundTrip{"BaudRateEmpty",           "BaudRate", "", "-1:", ""},
    TRoundTrip{"CodePageIgnoresCase",     "CodePage", "cp850:latin1;western european", "6:CP850:Latin1;Western European",
                                                      "CP850:Latin1;Western European"},
    TRoundTrip{"ReversedIsTheFirstOfFour", "CodePage", "REVERSED", "15:Reversed", "Reversed"},
    TRoundTrip{"InfraredRateTyped",       "InfraredBaurate", "7", "-1:7", "7"},
    // Lists by text with fallback.
    TRoundTrip{"DarkEntry",               "Dark", "高浓度", "3:高浓度", "高浓度"},
    TRoundTrip{"DarkUnknownFallsBack",    "Dark", "nonsense", "0:微淡", "微淡"},
    TRoundTrip{"DarkEmptyFallsBack",      "Dark", "", "0:微淡", "微淡"},
    TRoundTrip{"FlowControlSoftware",     "Flowcontrol", "软件流控", "0:软件流控", "软件流控"},
    TRoundTrip{"CutTypeEachSheet",        "CutPaperType", "单张切", "3:单张切", "单张切"},
    // Booleans.
    TRoundTrip{"BuzzerOff",               "buzzer", "0", "0", "0"},
    TRoundTrip{"DrawerAnyNonZero",        "Drawer", "5", "1", "1"},
    TRoundTrip{"BuzzerNotANumber",        "buzzer", "yes", "1", "1"},
    // Texts.
    TRoundTrip{"SleepEmpty",              "sleepTime", "", "", ""},
    TRoundTrip{"SleepNumber",             "sleepTime", "1234", "1234", "1234"},
    TRoundTrip{"SleepNotANumberEmpty",    "sleepTime", "soon", "", ""},
    TRoundTrip{"PowerOffMissing",         "poweroffTime", nullptr, "7200", "7200"},
    TRoundTrip{"WaitTimeEmpty",           "WaitTime", "", "", ""},
    TRoundTrip{"SerialNumber",            "DeviceSerialNo", "0099", "0099", "0099"},
    TRoundTrip{"EthernetAddress",         "NetIPAddress", "10.1.2.3", "10.1.2.3", "10.1.2.3"},
    // Indexes.
    TRoundTrip{"ModeIndex",               "BlueToolthMode", "2", "2", "2"},
    TRoundTrip{"ModeBelowZeroNone",       "BlueToolthMode", "-1", "-1", "-1"},
    TRoundTrip{"ModeBeyondLastIsLast",    "BlueToolthMode", "9", "2", "2"},
    TRoundTrip{"ModeNotANumber",          "BlueToolthMode", "x", "1", "1"},
    TRoundTrip{"LcdDarkIndex",            "LCDDark", "5", "5:浓度等级6", "5"},
    TRoundTrip{"LcdDarkOutsideNone",      "LCDDark", "99", "-1:", "-1"},
    TRoundTrip{"ProtocolHexIndex",        "ProtocolType", "$1", "1:CPCL", "1"},
    // Radio pairs.
    TRoundTrip{"IpTypeAutomatic",         "IpType", "0", "10", "0"},
    TRoundTrip{"IpTypeTwoChangesNothing", "IpType", "2", "01", "1"},
    TRoundTrip{"InfraredOff",             "InfraredType", "0", "10", "0"},
    TRoundTrip{"InfraredTwoChangesNothing", "InfraredType", "2", "01", "1"},
    TRoundTrip{"CalculateMinus",          "calculate", "0", "10", "0"},
    TRoundTrip{"CalculateTwoKeepsNoStep", "calculate", "2", "00", "2"},
    // MAC.
    TRoundTrip{"MacFull",                 "MAC", "00112233AABB", "00|11|22|33|AA|BB", "00112233AABB"},
    TRoundTrip{"MacShortLeavesLaterEmpty", "MAC", "ABCD656", "AB|CD|65|6||", "ABCD6506"}
), [](const ::testing::TestParamInfo<TRoundTrip>& info) { return std::string(info.param.Name); });
// clang-format on

TEST_F(ParaSettingsTest, ListIndexTextsFollowTheLanguage)
{
    // LCDDark holds an index: its text is the current language's.
    Store(QStringLiteral("LCDDark"), QStringLiteral("2"));
    // Index 2 is the third item, and the texts count from 1, hence "Density level 3".
    UseLanguage(TLanguage::English);
    Form->show();
    EXPECT_EQ(Combo("cbb_LcdDark")->currentText(), QStringLiteral("Density level 3"));
}

TEST_F(ParaSettingsTest, AChoiceStoredInOneLanguageFallsBackInAnotherWhoseTextsDiffer)
{
    // Dark is stored as text, unlike LCDDark, so it can be found again only while the list
    // contains that wording.
    Store(QStringLiteral("Dark"), QStringLiteral("高浓度"));
    UseLanguage(TLanguage::Chinese);
    Form->show();
    EXPECT_EQ(ItemIndex(Combo("cbb_Dark")), 3);
    Form->close();
    EXPECT_EQ(Stored(QStringLiteral("Dark")), QStringLiteral("高浓度"));

    UseLanguage(TLanguage::English);
    Form->show();
    // The Chinese text is not in the English list, so the first item is taken. This differs from a
    // missing key, for which the first show gives index 1.
    EXPECT_EQ(ItemIndex(Combo("cbb_Dark")), 0);
    EXPECT_EQ(Combo("cbb_Dark")->currentText(), QStringLiteral("Light"));
    Form->close();
    // The fallback is written like a choice made by hand, so the earlier choice is no longer in
    // the file.
    EXPECT_EQ(Stored(QStringLiteral("Dark")), QStringLiteral("Light"));
}

TEST_F(ParaSettingsTest, AnEnglishChoiceComesBackWithoutRegardToCase)
{
    // The text is matched without regard to case, but the box then shows the list's own spelling
    // and not the stored one.
    Store(QStringLiteral("CutPaperType"), QStringLiteral("CUT EACH SHEET"));
    UseLanguage(TLanguage::English);
    Form->show();
    EXPECT_EQ(ItemIndex(Combo("cbb_CutPaperType")), 3);
    EXPECT_EQ(Combo("cbb_CutPaperType")->currentText(), QStringLiteral("Cut each sheet"));
}

TEST_F(ParaSettingsTest, TheMacPartsKeepTheirPlacesWithAOneCharacterPart)
{
    Form->show();
    Edit("edt_macaddo")->setText(QStringLiteral("5"));
    Edit("edt_macaddfor")->setText(QStringLiteral("a"));
    Form->close();
    // The parts are joined without separators and later cut every two characters, so each short
    // one needs its leading zero. Unpadded, AB CD 5 66 67 a would join to "ABCD56667a" and come
    // back as AB, CD, 56, 66, 7a. The letter keeps its case.
    EXPECT_EQ(Stored(QStringLiteral("MAC")), QStringLiteral("ABCD0566670a"));

    Form->show();
    EXPECT_EQ(Edit("edt_macaddo")->text(), QStringLiteral("05"));
    EXPECT_EQ(Edit("edt_macaddt")->text(), QStringLiteral("66"));
    EXPECT_EQ(Edit("edt_macaddfr")->text(), QStringLiteral("67"));
    EXPECT_EQ(Edit("edt_macaddfor")->text(), QStringLiteral("0a"));
}

TEST_F(ParaSettingsTest, ATypedBaudRateSurvivesTwoRounds)
{
    Form->show();
    // Puts a text into the edit line without selecting an item, as typing does.
    Combo("cbb_BauRate")->setEditText(QStringLiteral("14400"));
    Form->close();
    // A show and close with nothing touched: the rate must also survive being loaded and saved
    // when it is not in the list.
    ShowAndClose();
    Form->show();
    EXPECT_EQ(Combo("cbb_BauRate")->currentText(), QStringLiteral("14400"));
    EXPECT_EQ(ItemIndex(Combo("cbb_BauRate")), -1);
}

// ---------------------------------------------------------------------------
// Bluetooth command lines

TEST_F(ParaSettingsTest, ASecondShorterSaveLeavesTheOlderLinesIgnored)
{
    Form->show();
    Find<QPlainTextEdit>("mmo_1")->setPlainText(QStringLiteral("AT+NAME\n\nAT+PIN"));
    Form->close();
    EXPECT_EQ(Stored(QStringLiteral("blueCmdCount")), QStringLiteral("3"));
    // The empty middle line has a key of its own with an empty value; a missing key would read as
    // "<missing>".
    EXPECT_EQ(Stored(QStringLiteral("BlueToolthCmd2")), QString());

    Form->show();
    EXPECT_EQ(MemoText(), QStringLiteral("AT+NAME\n\nAT+PIN"));
    Find<QPlainTextEdit>("mmo_1")->setPlainText(QStringLiteral("AT+RESET"));
    Form->close();
    EXPECT_EQ(Stored(QStringLiteral("blueCmdCount")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("BlueToolthCmd1")), QStringLiteral("AT+RESET"));
    // A save writes only the keys of the lines it has, so this one is left over from the longer
    // save. The count of 1 keeps the next show from reading it.
    EXPECT_EQ(Stored(QStringLiteral("BlueToolthCmd3")), QStringLiteral("AT+PIN"));

    Form->show();
    EXPECT_EQ(MemoText(), QStringLiteral("AT+RESET"));
}

TEST_F(ParaSettingsTest, EmptyLinesAtTheEndAreLines)
{
    Form->show();
    Find<QPlainTextEdit>("mmo_1")->setPlainText(QStringLiteral("A\n\n"));
    Form->close();
    // A line break ends a line and does not open another one: "A" and its break are the first
    // line, the second break alone is the empty second line, and no third follows.
    EXPECT_EQ(Stored(QStringLiteral("blueCmdCount")), QStringLiteral("2"));
    Form->show();
    EXPECT_EQ(ParaSettings::MemoLines(MemoText()), (QStringList{QStringLiteral("A"), QString()}));
}

TEST_F(ParaSettingsTest, AHugeLineCountShowsTheWindowAtOnce)
{
    // The count still fits a signed 32-bit integer, so it is the limit on lines that is tested
    // here and not a failed conversion.
    WriteFile("[ParaDefault]\nblueCmdCount=2000000000\nBlueToolthCmd1=AT+A\nBlueToolthCmd2=AT+B\n");
    QElapsedTimer t;
    t.start();
    Form->show();
    // A generous bound: building an entry for each of the two billion lines would take far longer.
    EXPECT_LT(t.elapsed(), 1000);
    // The count is cut to the limit; the lines without a key are empty.
    QStringList expected{QStringLiteral("AT+A"), QStringLiteral("AT+B")};
    while (expected.size() < ParaSettings::MaxCommandLines) expected << QString();
    EXPECT_EQ(ParaSettings::MemoLines(MemoText()), expected);
    Form->close();
    // The close counts the lines in the memo, so the excessive number is replaced in the file by
    // the limit.
    EXPECT_EQ(Stored(QStringLiteral("blueCmdCount")), QString::number(ParaSettings::MaxCommandLines));
}

// A hand-edited file may skip line keys: each missing one is an empty line,
// and the count stays as the file has it.
TEST_F(ParaSettingsTest, AMissingCommandLineKeyIsAnEmptyLine)
{
    struct TCase {
        const char* File;
        QStringList Lines;
    };
    const TCase cases[] = {
        {"blueCmdCount=3\nBlueToolthCmd1=AT+A\nBlueToolthCmd3=AT+C\n", {"AT+A", "", "AT+C"}},
        {"blueCmdCount=3\nBlueToolthCmd1=AT+A\nBlueToolthCmd2=AT+B\n", {"AT+A", "AT+B", ""}},
        {"blueCmdCount=2\nBlueToolthCmd2=AT+B\n", {"", "AT+B"}},
        {"blueCmdCount=2\n", {"", ""}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        // Each case begins with a file of its own, so command keys written by the previous close
        // cannot fill its gaps.
        WriteFile(QByteArray("[ParaDefault]\n") + c.File);
        Form->show();
        EXPECT_EQ(ParaSettings::MemoLines(MemoText()), c.Lines);
        Form->close();
        EXPECT_EQ(Stored(QStringLiteral("blueCmdCount")), QString::number(c.Lines.size()));
        // The close fills the gaps in the file: a key that was missing now exists with an empty
        // value. The keys count from 1, the list from 0.
        for (int i = 0; i < c.Lines.size(); ++i)
            EXPECT_EQ(Stored(QStringLiteral("BlueToolthCmd%1").arg(i + 1)), c.Lines[i]) << i + 1;
    }
}

TEST_F(ParaSettingsTest, NoMoreThanAThousandLinesAreRead)
{
    QByteArray text = "[ParaDefault]\nblueCmdCount=1005\n";
    // All 1005 keys exist and have a text, so the reading can end only because of the limit and
    // not for want of keys.
    for (int i = 1; i <= 1005; ++i) text += "BlueToolthCmd" + QByteArray::number(i) + "=L" + QByteArray::number(i) + "\n";
    WriteFile(text);
    Form->show();
    const QStringList lines = ParaSettings::MemoLines(MemoText());
    // An assertion that ends the test, because last() must not be called on an empty list.
    ASSERT_EQ(lines.size(), ParaSettings::MaxCommandLines);
    EXPECT_EQ(lines.last(), QStringLiteral("L1000"));
}

TEST_F(ParaSettingsTest, ANegativeLineCountGivesAnEmptyMemo)
{
    WriteFile("[ParaDefault]\nblueCmdCount=-3\nBlueToolthCmd1=AT\n");
    // Text from before the show proves that the memo is really cleared; without it, an untouched
    // memo would pass as well.
    Find<QPlainTextEdit>("mmo_1")->setPlainText(QStringLiteral("old"));
    Form->show();
    EXPECT_EQ(MemoText(), QString());
}

// ---------------------------------------------------------------------------
// The time boxes

TEST_F(ParaSettingsTest, AnEmptyStoredSleepTimeSendsTheFallbackAlsoAfterTheBoxLostFocus)
{
    // Stored empty and not left out: a missing key would show the default of 600.
    Store(QStringLiteral("sleepTime"), QString());
    Store(QStringLiteral("poweroffTime"), QString());
    Form->show();
    RecordStarts();
    EXPECT_EQ(Spin("edt_sleepTime")->cleanText(), QString());

    // Focus in and out, as a technician tabbing through the page.
    for (const char* name : {"edt_sleepTime", "edt_poweroffTime"}) {
        // A standard spin box puts its last valid value back when editing ends with an empty text.
        // These boxes must stay empty, or the block sent below would carry that old value.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(Spin(name), &in);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(Spin(name), &out);
    }
    EXPECT_EQ(Spin("edt_sleepTime")->cleanText(), QString());
    Click("btn_SetpoweroffTime");
    ASSERT_EQ(Starts.size(), 1u);
    // Two 32-bit numbers, lowest byte first, the sleep time before the power-off time: E8 03 is
    // 0x03E8 and B8 0B is 0x0BB8. These fallbacks for an empty box are not the defaults for a
    // missing key, 600 and 7200.
    EXPECT_EQ(Starts[0].Block, Hex("E8030000B80B0000"));  // 1000 and 3000 seconds
    Form->close();
    // The fallback goes to the printer only; the file keeps the empty value.
    EXPECT_EQ(Stored(QStringLiteral("sleepTime")), QString());
}

TEST_F(ParaSettingsTest, ABoxEmptiedByHandStaysEmptyOnEnterAndFocusLoss)
{
    Form->show();
    RecordStarts();
    auto* sleep = Spin("edt_sleepTime");
    auto* power = Spin("edt_poweroffTime");
    // The box must begin with a number other than the fallback of 1000, so that the block shows
    // which of the two was sent.
    ASSERT_EQ(sleep->value(), 600);
    // The inner edit is changed directly, since passing a number to setValue would not leave the
    // box empty.
    sleep->findChild<QLineEdit*>()->setText(QString());  // every digit deleted
    power->findChild<QLineEdit*>()->setText(QString());
    // One box gets the Return key and the other loses focus, so both ways of ending an edit are
    // covered.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(sleep, &enter);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(power, &out);
    EXPECT_EQ(sleep->cleanText(), QString());
    EXPECT_EQ(power->cleanText(), QString());
    Click("btn_SetAllPara");
    ASSERT_EQ(Starts.size(), 1u);
    // The two times are the last eight bytes of the block that holds all parameters; what stands
    // before them is not checked here.
    EXPECT_EQ(Starts[0].Block.right(8), Hex("E8030000B80B0000"));

    // A typed value still counts after the box lost focus.
    sleep->findChild<QLineEdit*>()->setText(QStringLiteral("45"));
    QCoreApplication::sendEvent(sleep, &out);
    EXPECT_EQ(sleep->cleanText(), QStringLiteral("45"));
}

TEST_F(ParaSettingsTest, TimeBoxesInAnArabicLocaleSendAndStoreTheShownValue)
{
    for (const char* name : {"edt_sleepTime", "edt_poweroffTime"}) Spin(name)->setLocale(QLocale(QLocale::Arabic, QLocale::Egypt));
    Store(QStringLiteral("sleepTime"), QStringLiteral("600"));
    Store(QStringLiteral("poweroffTime"), QStringLiteral("7200"));
    Form->show();
    RecordStarts();
    // A check on the test itself: if the locale showed plain ASCII digits, the rest would prove
    // nothing.
    ASSERT_NE(Spin("edt_sleepTime")->cleanText(), QStringLiteral("600")) << "the locale shows other digits";
    Click("btn_SetpoweroffTime");
    ASSERT_EQ(Starts.size(), 1u);
    // 0x0258 is 600 and 0x1C20 is 7200, so the shown digits were understood and no fallback was
    // sent.
    EXPECT_EQ(Starts[0].Block, Hex("58020000201C0000"));  // 600 and 7200 seconds
    Form->close();
    // The file gets ASCII digits whatever the box shows, which keeps it readable under another
    // locale.
    EXPECT_EQ(Stored(QStringLiteral("sleepTime")), QStringLiteral("600"));
    EXPECT_EQ(Stored(QStringLiteral("poweroffTime")), QStringLiteral("7200"));
}

namespace {

struct TDigitCase {
    const char* Name;
    QString Text;
    int32_t Seconds;
};

void PrintTo(const TDigitCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Tests a plain function, so it does without the window fixture.
class TimeDigitsTest : public ::testing::TestWithParam<TDigitCase> {};

}  // namespace

TEST_P(TimeDigitsTest, ReadsTheDigitsOfAnyScript)
{
    // None of the rows with a number expects 1000, so the result shows whether the text was read
    // or the fallback taken.
    EXPECT_EQ(ParaBlocks::TimeSeconds(GetParam().Text, 1000), GetParam().Seconds);
}

// A digit counts by its decimal value, whatever its script, and scripts may be mixed: "1" followed
// by an Arabic-Indic zero is 10. Unicode gives superscript two a digit value but does not class it
// as a decimal digit, so that row expects the fallback.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TimeDigitsTest,
    ::testing::Values(TDigitCase{"Ascii", QStringLiteral("600"), 600},
                      TDigitCase{"ArabicIndic", QStringLiteral("\u0666\u0660\u0660"), 600},
                      TDigitCase{"Persian", QStringLiteral("\u06F7\u06F2\u06F0\u06F0"), 7200},
                      TDigitCase{"Devanagari", QStringLiteral("\u0967\u0968"), 12},
                      TDigitCase{"FullWidth", QStringLiteral("\uFF13\uFF10"), 30},
                      TDigitCase{"Mixed", QStringLiteral("1\u0660"), 10},
                      TDigitCase{"Empty", QString(), 1000},
                      TDigitCase{"LoneSign", QStringLiteral("-"), 1000},
                      TDigitCase{"ArabicLetter", QStringLiteral("\u0628"), 1000},
                      TDigitCase{"SuperscriptIsNoDigit", QStringLiteral("\u00B2"), 1000}),
    [](const ::testing::TestParamInfo<TDigitCase>& info) { return std::string(info.param.Name); });

TEST(MemoLinesTest, CountsLinesLikeALineList)
{
    using ParaSettings::MemoLines;
    using ParaSettings::MemoText;
    // An empty text has no lines, so a single empty line needs a line break to be told apart from
    // it.
    EXPECT_EQ(MemoLines(QString()), QStringList());
    EXPECT_EQ(MemoLines(QStringLiteral("a")), QStringList{QStringLiteral("a")});
    EXPECT_EQ(MemoLines(QStringLiteral("a\n")), QStringList{QStringLiteral("a")});
    // A carriage return with its line feed is one break and leaves no character behind; the empty
    // line in the middle is kept.
    EXPECT_EQ(MemoLines(QStringLiteral("a\r\n\nb")), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // MemoText must be the exact inverse of MemoLines, or lines would get lost between file and
    // memo. The hard cases are empty last lines: for "a" and an empty line the text needs two
    // breaks, as one break gives back "a" alone.
    for (const QStringList& lines : {QStringList{}, QStringList{QString()}, QStringList{QStringLiteral("a"), QString()},
                                     QStringList{QString(), QStringLiteral("b")}})
        EXPECT_EQ(MemoLines(MemoText(lines)), lines) << lines.join(u'|').toStdString();
}
