// The main window: its controls, link capture, link choice, the hidden
// receive display, the serial-port list and the section MainDefault.
#include "MainTestSupport.h"

#include "Exceptions.h"
#include "IniFile.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

// ---------------------------------------------------------------------------
// The form
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, FormHasTheNamedControlsAndDefaults)
{
    TFrmMain& f = Create();
    EXPECT_EQ(f.objectName(), QStringLiteral("FrmMain"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Lumetra Setting Tool V1.0"));
    EXPECT_EQ(f.size(), QSize(600, 611));
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    // FrmMain and WorkerThread are globals that hold good pointers once Create() returns; later
    // tests call WorkerThread->IsBusy() without a null check of their own.
    EXPECT_EQ(FrmMain, &f);
    EXPECT_NE(WorkerThread, nullptr);

    EXPECT_EQ(W<QGroupBox>("GroupBox1")->title(), QStringLiteral("选择通讯端口"));
    // RadioButton1 to RadioButton4 stand for links 0 to 3. The same numbers index uDef::sTransMode
    // and are stored as TranMode, so the order of the buttons is part of the file format.
    EXPECT_TRUE(W<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(W<QRadioButton>("RadioButton1")->text(), QStringLiteral("串口"));
    EXPECT_EQ(W<QRadioButton>("RadioButton2")->text(), QStringLiteral("网口"));
    EXPECT_EQ(W<QRadioButton>("RadioButton3")->text(), QStringLiteral("USB"));
    EXPECT_EQ(W<QRadioButton>("RadioButton4")->text(), QStringLiteral("并口"));
    EXPECT_TRUE(W<QComboBox>("cbb_Comname")->isEditable());
    auto* baud = W<QComboBox>("cbb_DevBauRate");
    EXPECT_TRUE(baud->isEditable());
    // Eleven rates make index 10 the last one, so the two checks together pin both the length and
    // the end of the list.
    EXPECT_EQ(baud->count(), 11);
    EXPECT_EQ(baud->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(baud->itemText(10), QStringLiteral("921600"));
    EXPECT_EQ(W<QComboBox>("cbb_Check")->currentText(), QStringLiteral("NONE"));
    EXPECT_EQ(W<QLineEdit>("edt_Ipaddress")->text(), QStringLiteral("192.168.1.87"));
    EXPECT_EQ(W<QLineEdit>("edt_Port")->text(), QStringLiteral("5100"));
    // Index -1 is Qt's value for no selection: the USB box starts with nothing chosen.
    EXPECT_EQ(W<QComboBox>("cbb_UsbDeviceList")->currentIndex(), -1);
    EXPECT_NE(W<QComboBox>("cbb_Lpt"), nullptr);
    auto* lang = W<QComboBox>("cbb_Language");
    EXPECT_EQ(lang->count(), 2);
    EXPECT_EQ(lang->currentIndex(), 0);
    EXPECT_EQ(W<QLabel>("lbl_language")->text(), QStringLiteral("选择语言"));
    auto* tran = W<QLabel>("lbl_TranMsg");
    EXPECT_EQ(tran->text(), QStringLiteral("当前选择串口"));
    EXPECT_TRUE(tran->font().bold());
    // QFont::pixelSize() gives -1 for a font set in points, so this also requires the size to be
    // set in pixels.
    EXPECT_EQ(tran->font().pixelSize(), 16);
    EXPECT_EQ(W<QPushButton>("btn_Test")->text(), QStringLiteral("测试通讯"));
    EXPECT_EQ(W<QPushButton>("btn_SetPara")->text(), QStringLiteral("设置参数"));
    EXPECT_EQ(W<QPushButton>("but_bootIn")->text(), QStringLiteral("进入BOOT模式"));
    EXPECT_EQ(W<QPushButton>("but_bootOut")->text(), QStringLiteral("退出BOOT模式"));
    EXPECT_EQ(W<QLabel>("Label1")->text(), QStringLiteral("波特率"));
    EXPECT_EQ(W<QLabel>("Label2")->text(), QStringLiteral("校验"));
    EXPECT_EQ(W<QLabel>("Label3")->text(), QStringLiteral("端口"));
    EXPECT_NE(W<QStatusBar>("StatusBar1"), nullptr);
    EXPECT_GE(W<QLabel>("StatusBar1_Panel0")->minimumWidth(), 150);
    EXPECT_EQ(W<QLabel>("StatusBar1_Panel1")->width(), 50);
    auto* memo = W<QPlainTextEdit>("Memo1");
    // The window has not been shown yet, so isVisible() would be false for every child.
    // isVisibleTo(&f) asks whether the memo would appear if the window did, which is what hidden
    // means here.
    EXPECT_FALSE(memo->isVisibleTo(&f));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Memo1"));
    EXPECT_FALSE(f.BootModeOn());
    EXPECT_EQ(f.Timer1->interval(), 1000);
    // The field holds this value before any capture. Later tests rely on it: finding /dev/ttyS0
    // after a capture means the serial link was left alone.
    EXPECT_EQ(f.FPortName, QStringLiteral("/dev/ttyS0"));
}

TEST_F(MainWindowTest, ParallelBoxListsTheLpDevicesPresent)
{
    // The port number is the device number plus one: lp0 becomes LPT1 and lp2 becomes LPT3. lpx
    // has no number and ttyS0 is no parallel device, so both must be left out. The files have to
    // exist before Create(), as the box is checked straight after it.
    for (const char* n : {"lp0", "lp2", "lpx", "ttyS0"}) ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("dev/") + QLatin1String(n)), {}));
    Create();
    auto* lpt = W<QComboBox>("cbb_Lpt");
    // The missing lp1 leaves no gap: LPT3 sits at index 1. The box index therefore does not give
    // the port number; the text does.
    ASSERT_EQ(lpt->count(), 2);
    EXPECT_EQ(lpt->itemText(0), QStringLiteral("LPT1"));
    EXPECT_EQ(lpt->itemText(1), QStringLiteral("LPT3"));
    EXPECT_EQ(lpt->currentText(), QStringLiteral("LPT1"));
}

// ---------------------------------------------------------------------------
// Link capture
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, SerialCaptureGivesBareNamesTheDevFolder)
{
    TFrmMain& f = Create();
    auto* com = W<QComboBox>("cbb_Comname");
    // A bare name gets /dev/ in front, even one like COM9, while a name with a full path is kept.
    // An empty text stays empty and does not become the bare folder "/dev/".
    const std::pair<const char*, const char*> cases[] = {
        {"ttyS0", "/dev/ttyS0"},          {"ttyUSB1", "/dev/ttyUSB1"},
        {"/dev/ttyACM0", "/dev/ttyACM0"}, {"COM9", "/dev/COM9"},
        {"/tmp/sim/pty", "/tmp/sim/pty"}, {"", ""},
    };
    for (const auto& [typed, captured] : cases) {
        // One window serves all cases, so each capture must replace the one before. For the last
        // case the field still holds /tmp/sim/pty, which shows that an empty text clears it.
        com->setEditText(QString::fromLatin1(typed));
        f.CaptureLinkSettings();
        EXPECT_EQ(f.FPortName, QString::fromLatin1(captured)) << typed;
    }
}

TEST_F(MainWindowTest, SerialCaptureRejectsABaudRateThatIsNoNumber)
{
    TFrmMain& f = Create();
    W<QComboBox>("cbb_Comname")->setEditText(QStringLiteral("ttyUSB3"));
    // The last two characters are capital letters O, not zeros, so the text looks like a rate but
    // does not convert.
    W<QComboBox>("cbb_DevBauRate")->setEditText(QStringLiteral("96OO"));
    try {
        f.CaptureLinkSettings();
        // FAIL() returns from the test, so the check of the port name after the handler runs only
        // when the conversion error was thrown.
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'96OO' is not a valid integer value"));
    }
    // The port name is taken before the rate is checked.
    EXPECT_EQ(f.FPortName, QStringLiteral("/dev/ttyUSB3"));
}

TEST_F(MainWindowTest, OnlyTheChosenLinkIsCaptured)
{
    // Two devices give the parallel box the entries LPT1 and LPT2, so that index 1 can be chosen
    // further down.
    for (const char* n : {"lp0", "lp1"}) ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("dev/") + QLatin1String(n)), {}));
    TFrmMain& f = Create();
    // The Ethernet and serial boxes are both filled before a link is chosen. A capture that took
    // more than the chosen link would then show up in the serial field.
    W<QLineEdit>("edt_Ipaddress")->setText(QStringLiteral("10.1.2.3"));
    W<QLineEdit>("edt_Port")->setText(QStringLiteral("9100"));
    W<QComboBox>("cbb_Comname")->setEditText(QStringLiteral("ttyUSB0"));

    W<QRadioButton>("RadioButton2")->setChecked(true);
    f.CaptureLinkSettings();
    EXPECT_EQ(f.FIPAddress, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(f.FIPPort, 9100);
    EXPECT_EQ(f.FPortName, QStringLiteral("/dev/ttyS0"));  // serial not captured

    // A port that is no number, or is empty, falls back to 5100 instead of keeping the 9100
    // captured before. Unlike a bad baud rate it throws nothing. A leading space is accepted, and
    // $ marks a hexadecimal number, so "$10" gives 16.
    const std::pair<const char*, int> ports[] = {{"abc", 5100}, {"", 5100}, {" 4000", 4000}, {"$10", 16}};
    for (const auto& [text, port] : ports) {
        W<QLineEdit>("edt_Port")->setText(QString::fromLatin1(text));
        f.CaptureLinkSettings();
        EXPECT_EQ(f.FIPPort, port) << text;
    }

    auto* usb = W<QComboBox>("cbb_UsbDeviceList");
    // The second of two devices is chosen, so a capture that took the first entry regardless of
    // the selection would fail.
    f.SetUsbDeviceItems({QStringLiteral("VID_0483&PID_5743-Port_#0001.Hub_#0002"), QStringLiteral("VID_1111&PID_2222")});
    f.SetUsbDeviceIndex(1);
    W<QRadioButton>("RadioButton3")->setChecked(true);
    f.CaptureLinkSettings();
    EXPECT_EQ(f.UsbDevice(), usb->itemText(1));
    EXPECT_EQ(f.FIPPort, 16);  // Ethernet keeps its last capture

    W<QRadioButton>("RadioButton4")->setChecked(true);
    auto* lpt = W<QComboBox>("cbb_Lpt");
    // Index 1 is LPT2, made from lp1, so the captured number is 2. It comes from the text of the
    // entry, as the added entry "LPT" shows next.
    lpt->setCurrentIndex(1);
    f.CaptureLinkSettings();
    EXPECT_EQ(f.LptNo(), 2);
    // "LPT" alone is port 1; an empty box leaves the number alone.
    lpt->addItem(QStringLiteral("LPT"));
    lpt->setCurrentIndex(2);
    f.CaptureLinkSettings();
    EXPECT_EQ(f.LptNo(), 1);
    // The number is brought back to 2 before the box is emptied. Had it stayed at 1, the last
    // check could not tell an untouched number from one reset to port 1.
    lpt->setCurrentIndex(1);
    f.CaptureLinkSettings();
    lpt->setCurrentIndex(-1);
    f.CaptureLinkSettings();
    EXPECT_EQ(f.LptNo(), 2);
}

TEST_F(MainWindowTest, SnapshotCarriesTheCapturedFieldsAndTheBoxes)
{
    TFrmMain& f = Create();
    W<QRadioButton>("RadioButton2")->setChecked(true);
    W<QLineEdit>("edt_Ipaddress")->setText(QStringLiteral("127.0.0.1"));
    W<QLineEdit>("edt_Port")->setText(QStringLiteral("6001"));
    W<QComboBox>("cbb_DevBauRate")->setEditText(QStringLiteral("115200"));
    f.CaptureLinkSettings();
    // Typed after the capture: the snapshot keeps the captured values.
    W<QLineEdit>("edt_Ipaddress")->setText(QStringLiteral("127.0.0.2"));
    // The snapshot takes the address from the captured field and not from the edit box, so a
    // change typed after the capture has no effect until the next CaptureLinkSettings().
    const TLinkSnapshot s = f.TakeLinkSnapshot();
    EXPECT_EQ(s.Kind, TLinkKind::Net);
    EXPECT_EQ(s.BaudText, QStringLiteral("115200"));
    EXPECT_EQ(s.IPAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.IPPort, 6001);
    // Ethernet was the link captured, so the serial port name in the snapshot is still the initial
    // one.
    EXPECT_EQ(s.PortName, QStringLiteral("/dev/ttyS0"));
    f.SetBaudText(QStringLiteral("38400"));
    EXPECT_EQ(W<QComboBox>("cbb_DevBauRate")->currentText(), QStringLiteral("38400"));
}

// ---------------------------------------------------------------------------
// Link choice
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, ClickingALinkButtonClearsThePassedTestAndNamesTheLink)
{
    Create();
    const char* buttons[] = {"RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4"};
    // Button 0 is checked in a new window, and clicking it first would change nothing. Placed
    // last, it is a real change like the others, and it leaves RadioButton1 checked for the step
    // after the loop. LinkConnected is set again in each round so that its clearing can be seen.
    for (int i : {1, 3, 2, 0}) {
        uDef::LinkConnected = true;
        W<QRadioButton>(buttons[i])->click();
        EXPECT_FALSE(uDef::LinkConnected) << i;
        EXPECT_EQ(W<QLabel>("lbl_TranMsg")->text(), uDef::sTransMode[i]) << i;
    }
    // A click on the button that is already checked changes nothing.
    uDef::LinkConnected = true;
    W<QRadioButton>(buttons[0])->click();
    EXPECT_TRUE(uDef::LinkConnected);
    // Checking a button from the program counts as its click.
    W<QRadioButton>(buttons[2])->setChecked(true);
    // The flag was still true after the ignored click above, so it is setChecked() that cleared
    // it. Code that checks a button therefore also drops a passed link test.
    EXPECT_FALSE(uDef::LinkConnected);
    EXPECT_EQ(W<QLabel>("lbl_TranMsg")->text(), uDef::sTransMode[2]);
}

// ---------------------------------------------------------------------------
// Hidden receive display
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, ReceivedBytesAreSplitIntoLines)
{
    // Lines holds what the bytes must add below the text the memo starts with; an empty list means
    // that nothing is added.
    struct TCase {
        QByteArray Bytes;
        QStringList Lines;
    };
    // 0A ends a line and 0D is dropped. 41 42 0D 0A 43 44 gives AB, and the rest without an ending
    // still becomes the line CD. Two 0A give two empty lines and no third, because an ending at
    // the very end opens no further line. 0D 0D 41 0A gives just A.
    const TCase cases[] = {
        {QByteArray::fromHex("41420D0A4344"), {QStringLiteral("AB"), QStringLiteral("CD")}},
        {QByteArray::fromHex("0A0A"), {QString(), QString()}},
        {QByteArray("XYZ"), {QStringLiteral("XYZ")}},
        {QByteArray::fromHex("0D0D410A"), {QStringLiteral("A")}},
        {QByteArray(), {}},
    };
    for (const TCase& c : cases) {
        // A new window for each case brings the memo back to its starting text, so lines from one
        // case cannot reach the next.
        TFrmMain& f = Create();
        auto* memo = W<QPlainTextEdit>("Memo1");
        // The length is a uint16_t, so one call can take at most 65535 bytes.
        f.DumpToMemo(reinterpret_cast<const uint8_t*>(c.Bytes.constData()), uint16_t(c.Bytes.size()));
        QStringList expected{QStringLiteral("Memo1")};
        expected << c.Lines;
        EXPECT_EQ(memo->toPlainText().split(QLatin1Char('\n')), expected) << c.Bytes.toHex().constData();
    }
}

TEST_F(MainWindowTest, EachDeliveryStartsAFreshLine)
{
    TFrmMain& f = Create();
    const uint8_t a[] = {'A', 'B'};
    const uint8_t b[] = {'C', 0x0A};
    // The first delivery has no line ending, yet C must not join AB to form ABC: an unfinished
    // line is not carried over to the next call.
    f.DumpToMemo(a, 2);
    f.DumpToMemo(b, 2);
    EXPECT_EQ(W<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("Memo1\nAB\nC"));
}

// ---------------------------------------------------------------------------
// Serial-port list
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, WithoutSerialPortsTheListOffersTtyS0ToTtyS29AndChoosesNone)
{
    Create();
    auto* com = W<QComboBox>("cbb_Comname");
    // With no port found the box offers 30 fixed names, numbers 0 to 29. They are mere
    // suggestions, so none is selected, whereas a list of ports that were found selects its first.
    ASSERT_EQ(com->count(), 30);
    EXPECT_EQ(com->itemText(0), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(com->itemText(29), QStringLiteral("/dev/ttyS29"));
    EXPECT_EQ(com->currentIndex(), -1);
    EXPECT_EQ(com->currentText(), QString());
}

TEST_F(MainWindowTest, DroppingTheSerialListDownRefillsItAndChoosesTheFirstPort)
{
    SerialPorts = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyACM0")};
    TFrmMain& f = Create();
    f.show();
    auto* com = W<QComboBox>("cbb_Comname");
    EXPECT_EQ(com->count(), 2);
    EXPECT_EQ(com->currentText(), QStringLiteral("/dev/ttyUSB0"));
    // This typed name is there to be lost: the refill selects the first port again, whatever stood
    // in the box.
    com->setEditText(QStringLiteral("ttyS7"));
    SerialPorts << QStringLiteral("/dev/ttyUSB1");
    // The check uses the difference, so listings made while the window was built and shown do not
    // count. Dropping the list down must ask for the ports exactly once.
    const int before = SerialListings;
    com->showPopup();
    com->hidePopup();
    EXPECT_EQ(SerialListings, before + 1);
    EXPECT_EQ(com->count(), 3);
    EXPECT_EQ(com->currentText(), QStringLiteral("/dev/ttyUSB0"));
    f.hide();
}

// ---------------------------------------------------------------------------
// MainDefault
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, MissingSettingsFileGivesTheDefaults)
{
    // LptInterval is global and can hold a value from earlier. Starting from 7 shows that the
    // default of 100 is really written when the file is missing.
    uDef::LptInterval = 7;
    TFrmMain& f = Create();
    EXPECT_EQ(uDef::LptInterval.load(), 100);
    EXPECT_EQ(W<QLineEdit>("edt_Ipaddress")->text(), QStringLiteral("192.168.1.87"));
    EXPECT_EQ(W<QComboBox>("cbb_Language")->currentIndex(), 0);
    EXPECT_TRUE(W<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(f.SettingsFileName(), Root + QStringLiteral("sysconfig.ini"));
    EXPECT_EQ(f.LogFolder(), Root);
}

TEST_F(MainWindowTest, SettingsAreReadIntoTheControls)
{
    struct TCase {
        const char* Text;
        int Interval;
        const char* Ip;
        int Language;
        const char* Radio;
    };
    // Section and key names match in any case. In the second row -5 is raised to 0, the key with
    // an empty address gives an empty box and not the default, language 5 is outside the two
    // entries and selects none, and mode 7 falls back to serial. A missing interval gives 100,
    // language "abc" gives 0 as a missing key does, and -1 is kept as no selection.
    const TCase cases[] = {
        {"[MainDefault]\nLPTInterval=250\nIP Address=10.0.0.5\nLanguage=1\nTranMode=1\n", 250, "10.0.0.5", 1,
         "RadioButton2"},
        {"[maindefault]\nlptinterval=-5\nip address=\nlanguage=5\ntranmode=7\n", 0, "", -1, "RadioButton1"},
        {"[MainDefault]\nTranMode=2\nLanguage=-1\n", 100, "192.168.1.87", -1, "RadioButton3"},
        {"[MainDefault]\nTranMode=3\nLanguage=abc\n", 100, "192.168.1.87", 0, "RadioButton4"},
        {"[MainDefault]\nLPTInterval=2147483647\n", 10000, "192.168.1.87", 0, "RadioButton1"},  // at most 10 s
    };
    for (const TCase& c : cases) {
        // The file must be in place before Create(), since the checks expect its values in the
        // controls as soon as the window exists.
        ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("sysconfig.ini")), QByteArray(c.Text)));
        uDef::LinkConnected = true;
        TFrmMain& f = Create();
        EXPECT_EQ(uDef::LptInterval.load(), c.Interval) << c.Text;
        EXPECT_EQ(W<QLineEdit>("edt_Ipaddress")->text(), QString::fromLatin1(c.Ip)) << c.Text;
        EXPECT_EQ(W<QComboBox>("cbb_Language")->currentIndex(), c.Language) << c.Text;
        auto* radio = W<QRadioButton>(c.Radio);
        EXPECT_TRUE(radio->isChecked()) << c.Text;
        // A button checked from the file counts as clicked.
        const int link = f.CheckedLink();
        EXPECT_EQ(W<QLabel>("lbl_TranMsg")->text(), uDef::sTransMode[link]) << c.Text;
        // Link 0 is left out because RadioButton1 is checked from the start: checking it again is
        // no click, so the flag need not be cleared.
        if (link != 0) {
            EXPECT_FALSE(uDef::LinkConnected) << c.Text;
        }
    }
}

TEST_F(MainWindowTest, SavingWritesThreeKeysAndLeavesEverythingElseAsItWas)
{
    // The comment, the blank lines, the unknown key, the other sections and the spaces in "x = y"
    // are all things that a full rewrite of the file could lose or reformat.
    const QByteArray original =
        "; kept comment\n"
        "[ParaDefault]\n"
        "cbb_Dark=Normal\n"
        "\n"
        "[MainDefault]\n"
        "LPTInterval=50\n"
        "IP Address=10.0.0.5\n"
        "Language=1\n"
        "TranMode=1\n"
        "Other=keep me\n"
        "\n"
        "[Tail]\n"
        "x = y\n";
    ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("sysconfig.ini")), original));
    TFrmMain& f = Create();
    // Each of the three new values differs from what Create() read from the file, so each key must
    // change on disk.
    W<QLineEdit>("edt_Ipaddress")->setText(QStringLiteral("10.0.0.9"));
    W<QRadioButton>("RadioButton4")->click();
    W<QComboBox>("cbb_Language")->setCurrentIndex(0);
    f.SaveMainSettings(f.SettingsFileName());
    QByteArray expected = original;
    // QByteArray::replace() changes every occurrence, so each search text must occur just once in
    // the original. Keep that in mind when adding lines to it.
    expected.replace("IP Address=10.0.0.5", "IP Address=10.0.0.9");
    expected.replace("Language=1", "Language=0");
    expected.replace("TranMode=1", "TranMode=3");
    // Comparing the whole file byte for byte also covers the order of the keys, the spacing and
    // the line ends. LPTInterval stays at 50.
    EXPECT_EQ(ReadFileBytes(f.SettingsFileName()), expected);
}

TEST_F(MainWindowTest, LanguageOutsideTheListIsWrittenBackAsMinusOneAndNoPauseIsAdded)
{
    ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("sysconfig.ini")), "[MainDefault]\nLanguage=5\nTranMode=7\n"));
    TFrmMain& f = Create();
    f.SaveMainSettings(f.SettingsFileName());
    const TIniFile ini(f.SettingsFileName());
    // The default 99 is none of the expected values, so a key that was not written would show.
    // Language 5 selected no entry when read, and that -1 is what gets saved.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MainDefault"), QStringLiteral("Language"), 99), -1);
    // Mode 7 was read as serial, so the save replaces it with 0.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MainDefault"), QStringLiteral("TranMode"), 99), 0);
    // The address was missing from the file; the save adds the default shown in the box.
    EXPECT_EQ(ini.ReadString(QStringLiteral("MainDefault"), QStringLiteral("IP Address"), QString()),
              QStringLiteral("192.168.1.87"));
    // Saving does not add the interval, so a file without it goes on using the default.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("MainDefault"), QStringLiteral("LPTInterval")));
}

TEST_F(MainWindowTest, ClosingSavesTheSettingsAndEndsTheEngine)
{
    TFrmMain& f = Create();
    // Link 1 differs from the default 0, so the value read back below can only come from the save
    // on closing.
    W<QRadioButton>("RadioButton2")->click();
    f.show();
    f.close();
    const TIniFile ini(f.SettingsFileName());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MainDefault"), QStringLiteral("TranMode"), 99), 1);
    // After the close nothing starts a task any more, and nothing fails.
    f.btn_TestClick();
    f.Timer1Timer();
    // The worker object must outlive the close, as this call still goes through the global
    // pointer.
    EXPECT_FALSE(WorkerThread->IsBusy());
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowTest, SettingsFileThatCannotBeWrittenAtCloseIsReportedAndTheCloseGoesOn)
{
    // A folder where the file should be: it can be neither read nor written.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("sysconfig.ini"))));
    TFrmMain& f = Create();
    f.show();
    f.close();
    // One box for the whole run: the failed read in Create() is silent, and only the failed write
    // on closing is reported.
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Kind, TBoxKind::Error);
    EXPECT_TRUE(Boxes.Boxes[0].Text.startsWith(QStringLiteral("Unable to write to"))) << Boxes.Boxes[0].Text.toStdString();
    EXPECT_FALSE(f.isVisible());
}
