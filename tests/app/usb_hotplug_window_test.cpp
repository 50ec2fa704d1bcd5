// USB hot plug against the real main window and settings window, with a
// USB layer whose printers and events the test sets: a second printer
// arriving reopens the remembered one; the last one leaving clears the box.
#include "MainTestSupport.h"
#include "UntPara.h"
#include "FakeUsbPlatform.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test's USB layer: the printers change and the event arrives at once.
class TTestUsbPlatform : public TFakeUsbPlatform {
public:
    void Plug(std::vector<TUsbPrinterInterface> printers, TUsbHotPlugAction action)
    {
        SetPrinters(std::move(printers));
        Signal(action);
    }
};

// Whether this process holds the node open.
bool HeldOpen(const QString& node)
{
    const QString target = QFileInfo(node).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) return true;
    return false;
}

class UsbHotPlugWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Usb = std::make_shared<TTestUsbPlatform>();
        Engine.UsbPlatform = Usb;
        // FIFOs stand in for the printer nodes: they open read-write and
        // show in /proc/self/fd while open.
        for (const char* name : {"lp0", "lp1"}) ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QString::fromLatin1(name))).constData(), 0600), 0);
        First = Printer(QStringLiteral("0483"), QStringLiteral("5743"), Path(QStringLiteral("lp0")), 1);
        Second = Printer(QStringLiteral("1fc9"), QStringLiteral("2016"), Path(QStringLiteral("lp1")), 2);
    }
    void TearDown() override
    {
        FrmPara = nullptr;
        MainWindowTest::TearDown();
    }

    static TUsbPrinterInterface Printer(const QString& vid, const QString& pid, const QString& node, int port)
    {
        TUsbPrinterInterface p;
        p.DevicePath = UsbDevicePath::Make(vid, pid, QString(), QStringLiteral("6&1a2b&0&%1").arg(port));
        p.HasLocation = true;
        p.Location = UsbDevicePath::Location(port, 1);
        p.DevNode = node;
        return p;
    }
    static QStringList Items(QComboBox* box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    }

    std::shared_ptr<TTestUsbPlatform> Usb;
    TUsbPrinterInterface First, Second;
};

TEST_F(UsbHotPlugWindowTest, SecondPrinterReopensTheRememberedOneAndRemovalClearsTheBox)
{
    Usb->SetPrinters({First});
    TFrmMain& f = Create();
    TFrmPara para;
    FrmPara = &para;
    f.AttachSettingsWindow(&para);
    f.show();
    auto* box = W<QComboBox>("cbb_UsbDeviceList");
    ASSERT_EQ(box->count(), 1);
    const QString firstName = box->itemText(0);
    EXPECT_TRUE(firstName.startsWith(QStringLiteral("VID_0483&PID_5743-"))) << firstName.toStdString();
    // The user picks the USB link: the first printer is remembered.
    W<QRadioButton>("RadioButton3")->setChecked(true);
    f.CaptureLinkSettings();
    ASSERT_EQ(f.UsbDevice(), firstName);

    // The second printer arrives and is listed first.
    Usb->Plug({Second, First}, TUsbHotPlugAction::Arrival);
    ASSERT_TRUE(WaitFor([&] { return box->count() == 2 && HeldOpen(First.DevNode); }))
        << Items(box).join(u',').toStdString();
    EXPECT_TRUE(Items(box)[0].startsWith(QStringLiteral("VID_1FC9&PID_2016-")));
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->currentText(), firstName);
    EXPECT_EQ(f.UsbDevice(), firstName);
    EXPECT_FALSE(HeldOpen(Second.DevNode));
    auto* panel0 = W<QLabel>("StatusBar1_Panel0");
    EXPECT_TRUE(WaitFor([&] { return panel0->text() == uDef::sMsg4; })) << panel0->text().toStdString();

    // Both leave: the box is emptied, nothing stays open, the name is kept.
    Usb->Plug({}, TUsbHotPlugAction::Removal);
    ASSERT_TRUE(WaitFor([&] { return box->count() == 0; }));
    EXPECT_EQ(box->currentText(), QString());
    EXPECT_FALSE(HeldOpen(First.DevNode));
    EXPECT_EQ(f.UsbDevice(), firstName);
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Texts().join(u'|').toStdString();
    f.hide();
}

}  // namespace
