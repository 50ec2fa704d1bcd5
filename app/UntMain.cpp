#include "UntMain.h"

#include "IniFile.h"
#include "IntConv.h"
#include "MessageBoxes.h"
#include "ParallelPort.h"
#include "UntPara.h"
#include "uDef.h"
#include "ui_UntMain.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSerialPortInfo>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTranslator>

TFrmMain* FrmMain = nullptr;
// WorkerThread (the one engine object) is defined with the engine itself, so
// that the engine links without this window.

namespace {

const QString kMainSection = QStringLiteral("MainDefault");

// The hidden receive display keeps at most this many lines; nothing reads it
// back, so older lines are dropped rather than letting it grow without end.
constexpr int kMemoMaxLines = 10000;

}  // namespace

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

TFrmMain::TFrmMain(const TProgramFolders& folders, TEngineOptions engineOptions, TMainOptions options,
                   QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::TFrmMain),
      FOptions(std::move(options)),
      FSpooler(FOptions.SpoolerServer)
{
    ui->setupUi(this);
    FrmMain = this;

    // Title bar with system menu and minimise box, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    if (QFontDatabase::hasFamily(QStringLiteral("Verdana"))) {
        QFont f(QStringLiteral("Verdana"));
        f.setPointSizeF(QApplication::font().pointSizeF());
        setFont(f);
    }
    QFont tranFont = font();
    tranFont.setBold(true);
    tranFont.setPixelSize(16);
    ui->lbl_TranMsg->setFont(tranFont);

    // Status bar: panel 0 (engine status texts) and panel 1.
    FStatusPanel0 = new QLabel(ui->StatusBar1);
    FStatusPanel0->setObjectName(QStringLiteral("StatusBar1_Panel0"));
    FStatusPanel0->setMinimumWidth(150);
    FStatusPanel1 = new QLabel(ui->StatusBar1);
    FStatusPanel1->setObjectName(QStringLiteral("StatusBar1_Panel1"));
    FStatusPanel1->setFixedWidth(50);
    for (QLabel* panel : {FStatusPanel0, FStatusPanel1}) {
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);  // status texts quote replies and names
    }
    ui->StatusBar1->addWidget(FStatusPanel0);
    ui->StatusBar1->addWidget(FStatusPanel1);

    ui->Memo1->setMaximumBlockCount(kMemoMaxLines);

    // Parallel ports present.
    ui->cbb_Lpt->addItems(TnrLPT::ListPorts(FOptions.LptDevDir));
    if (ui->cbb_Lpt->count() > 0) ui->cbb_Lpt->setCurrentIndex(0);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(FOptions.BootTimerMs);

    resize(600, 611);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    // A link button's click event comes with each change to checked, whether
    // the user or the program checks it (not for a click on the checked one).
    // The other handlers run on user actions only, as the controls' events do.
    connect(ui->RadioButton1, &QAbstractButton::toggled, this, [this](bool on) { if (on) RadioButton1Click(); });
    connect(ui->RadioButton2, &QAbstractButton::toggled, this, [this](bool on) { if (on) RadioButton2Click(); });
    connect(ui->RadioButton3, &QAbstractButton::toggled, this, [this](bool on) { if (on) RadioButton3Click(); });
    connect(ui->RadioButton4, &QAbstractButton::toggled, this, [this](bool on) { if (on) RadioButton4Click(); });
    connect(ui->btn_Test, &QAbstractButton::clicked, this, [this] { btn_TestClick(); });
    connect(ui->btn_SetPara, &QAbstractButton::clicked, this, [this] { btn_SetParaClick(); });
    connect(ui->but_bootIn, &QAbstractButton::clicked, this, [this] { but_bootInClick(); });
    connect(ui->but_bootOut, &QAbstractButton::clicked, this, [this] { but_bootOutClick(); });
    connect(ui->cbb_Language, &QComboBox::activated, this, [this](int) { cbb_LanguageChange(); });
    connect(ui->cbb_Lpt, &QComboBox::activated, this, [this](int) { FormShow(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    ui->cbb_Comname->OnDropDown = [this] { cbb_ComnameDropDown(); };

    // FormCreate.
    FPortName = QStringLiteral("/dev/ttyS0");
    FFolders = folders;
    FExeDir = folders.ConfigDir;
    LoadMainSettings(SettingsFileName());
    FEngine = new TCommThread(this, this, std::move(engineOptions));
    WorkerThread = FEngine;
    LoadComPorts();
}

TFrmMain::~TFrmMain()
{
    // The engine goes first: its worker may still deliver messages here.
    FClosing = true;
    delete FEngine;
    if (WorkerThread == FEngine) WorkerThread = nullptr;
    FEngine = nullptr;
    if (FrmMain == this) FrmMain = nullptr;
    delete ui;
}

bool TFrmMain::EngineUsable() const
{
    return FEngine && !FEngineEnded;
}

int TFrmMain::CheckedLink() const
{
    if (ui->RadioButton1->isChecked()) return 0;
    if (ui->RadioButton2->isChecked()) return 1;
    if (ui->RadioButton3->isChecked()) return 2;
    if (ui->RadioButton4->isChecked()) return 3;
    return -1;
}

void TFrmMain::ShowTransMode(int item)
{
    // Only the main thread writes the table, and this is the main thread.
    ui->lbl_TranMsg->setText(uDef::sTransMode.value(item));
}

void TFrmMain::AttachSettingsWindow(TFrmPara* para)
{
    if (!para) return;
    para->OnClosed = [this] {
        uDef::LinkConnected = false;
        show();
    };
    para->CaptureLinkSettings = [this] { CaptureLinkSettings(); };
    para->CheckPortConflict = [this] { return CheckPortConflict(); };
    para->MainWindow = this;
    para->SetEngine(FEngine);
    para->SettingsFileName = SettingsFileName();
    para->ShowErrorBox = [para](const QString& text) { ::ShowErrorBox(para, text); };
    para->ShowMessageBox = [para](const QString& text) { ::ShowMessageBox(para, text); };
}

// ---------------------------------------------------------------------------
// Show and close
// ---------------------------------------------------------------------------

void TFrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // A window restored from the task bar gets a spontaneous show: that is
    // no new showing of the form.
    if (!e->spontaneous()) FormShow();
}

void TFrmMain::FormShow()
{
    // A spooler failure is reported and the window still comes up complete.
    RunGuarded(this, [this] { LoadPrinterPorts(); });
    RunGuarded(this, [this] {
        ApplyLanguage(ui->cbb_Language->currentIndex());
        if (ui->cbb_UsbDeviceList->count() > 0) ui->cbb_UsbDeviceList->setCurrentIndex(0);
        ShowTransMode(CheckedLink());
        if (const TPrinterPort* hit = FindPortConflict())
            ShowMessageBox(this, PortConflictText(ui->cbb_Lpt->currentText(), hit->PrinterName));
    });
}

void TFrmMain::closeEvent(QCloseEvent* e)
{
    e->accept();
    FormClose();
}

void TFrmMain::FormClose()
{
    // A settings file that cannot be written is reported; closing goes on.
    RunGuarded(this, [this] { SaveMainSettings(SettingsFileName()); });
    EndEngine();
    QCoreApplication::quit();
}

void TFrmMain::EndEngine()
{
    // A task still running finishes first; what it reports from here on
    // opens no box, the windows are about to go.
    FClosing = true;
    if (EngineUsable()) {
        Timer1->stop();
        FEngine->Destroy();
        FEngineEnded = true;
    }
}

// ---------------------------------------------------------------------------
// Link choice, capture and test
// ---------------------------------------------------------------------------

void TFrmMain::CaptureLinkSettings()
{
    if (ui->RadioButton1->isChecked()) {
        QString port = ui->cbb_Comname->currentText();
        // A bare device name ("ttyUSB1") lives under /dev.
        if (!port.isEmpty() && !port.contains(QLatin1Char('/'))) port.prepend(QStringLiteral("/dev/"));
        FPortName = port;
        // The engine takes the rate from the box at the task start; here it is checked.
        StrToInt(ui->cbb_DevBauRate->currentText());
    } else if (ui->RadioButton2->isChecked()) {
        FIPAddress = ui->edt_Ipaddress->text();
        FIPPort = StrToIntDef(ui->edt_Port->text(), 5100);
    } else if (ui->RadioButton3->isChecked()) {
        std::lock_guard<std::mutex> lock(FUsbLock);
        FUsbDevice = ui->cbb_UsbDeviceList->currentText();
    } else if (ui->RadioButton4->isChecked()) {
        const QString lpt = ui->cbb_Lpt->currentText();
        if (!lpt.isEmpty()) FLptNo.store(StrToIntDef(lpt.mid(3), 1));
    }
}

QString TFrmMain::CapturedUsbDevice()
{
    std::lock_guard<std::mutex> lock(FUsbLock);
    return FUsbDevice;
}

void TFrmMain::RadioButton1Click()
{
    uDef::LinkConnected = false;
    ShowTransMode(0);
}

void TFrmMain::RadioButton2Click()
{
    uDef::LinkConnected = false;
    ShowTransMode(1);
}

void TFrmMain::RadioButton3Click()
{
    uDef::LinkConnected = false;
    ShowTransMode(2);
}

void TFrmMain::RadioButton4Click()
{
    uDef::LinkConnected = false;
    ShowTransMode(3);
}

void TFrmMain::btn_TestClick()
{
    RunGuarded(this, [this] {
        if (CheckPortConflict()) return;
        if (!EngineUsable() || FEngine->IsBusy()) return;
        uDef::LinkTestCounter = -1;
        uDef::LinkConnected = false;
        FEngine->FOpened = false;
        CaptureLinkSettings();
        if (!FEngine->FOpened) FEngine->StartTask(ctTestConnection, 0, 0);
    });
}

void TFrmMain::btn_SetParaClick()
{
    RunGuarded(this, [this] {
        if (CheckPortConflict()) return;
        // From here on every failure is swallowed: a failed test has shown
        // its own box, anything else leaves the settings window closed.
        try {
            uDef::LinkTestCounter = 1;
            if (!uDef::LinkConnected && EngineUsable()) {
                CaptureLinkSettings();
                FEngine->StartTask(ctTestConnection, 0, 0);
                // 20 sleeps of 50 ms; the answer is handled in the message
                // processing after each of the first 19.
                while (!uDef::LinkConnected) {
                    ++uDef::LinkTestCounter;
                    QThread::msleep(50);
                    if (uDef::LinkTestCounter > 20) break;
                    QCoreApplication::processEvents();
                }
            }
            // The window may have been closed during the wait.
            if (FEngineEnded) return;
            if (uDef::LinkConnected) {
                SaveMainSettings(SettingsFileName());
                if (FrmPara) {
                    hide();
                    FrmPara->show();
                }
            }
        } catch (...) {
        }
    });
}

// ---------------------------------------------------------------------------
// Engine messages
// ---------------------------------------------------------------------------

bool TFrmMain::event(QEvent* e)
{
    if (e->type() == TMessageEvent::EventType()) {
        const auto* m = static_cast<TMessageEvent*>(e);
        switch (m->Msg) {
        case UM_LINKOK: WMLinkOk(); break;
        case UM_STATUSTEXT: WMStatusText(); break;
        case UM_LINKFAILED: WMLinkFailed(); break;
        default: break;  // the main window handles no task outcome
        }
        return true;
    }
    return QMainWindow::event(e);
}

void TFrmMain::WMLinkOk()
{
    RunGuarded(this, [this] {
        uDef::LinkConnected = true;
        if (uDef::LinkTestCounter < 0 && !FClosing) ShowMessageBox(this, uDef::sConnectOKstr);
    });
}

void TFrmMain::WMLinkFailed()
{
    RunGuarded(this, [this] {
        uDef::LinkConnected = false;
        if (!FClosing) ShowMessageBox(this, uDef::sConnectErrorstr);
    });
}

void TFrmMain::WMStatusText()
{
    RunGuarded(this, [this] {
        if (FEngine) FStatusPanel0->setText(FEngine->StatusText(TTextWindow::Main));
    });
}

// ---------------------------------------------------------------------------
// Received data while idle
// ---------------------------------------------------------------------------

void TFrmMain::DumpToMemo(const uint8_t* data, uint16_t len)
{
    QString line;
    for (uint16_t i = 0; i < len; ++i) {
        const uint8_t b = data[i];
        if (b == 0x0A) {
            ui->Memo1->appendPlainText(line);
            line.clear();
        } else if (b != 0x0D) {
            line += QChar(char16_t(b));
        }
    }
    if (!line.isEmpty()) ui->Memo1->appendPlainText(line);
}

// ---------------------------------------------------------------------------
// Boot mode
// ---------------------------------------------------------------------------

bool TFrmMain::BootModeOn() const
{
    return Timer1->isActive();
}

void TFrmMain::SetLocked(bool locked)
{
    QWidget* const controls[] = {ui->GroupBox1,     ui->RadioButton1,      ui->RadioButton2, ui->RadioButton3,
                                 ui->RadioButton4,  ui->cbb_Comname,       ui->cbb_DevBauRate, ui->cbb_Check,
                                 ui->edt_Ipaddress, ui->edt_Port,          ui->cbb_UsbDeviceList, ui->cbb_Lpt,
                                 ui->cbb_Language,  ui->btn_Test,          ui->btn_SetPara};
    for (QWidget* w : controls) w->setEnabled(!locked);
}

void TFrmMain::but_bootInClick()
{
    RunGuarded(this, [this] {
        CaptureLinkSettings();
        SetLocked(true);
        if (!Timer1->isActive()) Timer1->start();
    });
}

void TFrmMain::but_bootOutClick()
{
    RunGuarded(this, [this] {
        SetLocked(false);
        Timer1->stop();
        // Raw capture off (once a running handshake has ended); the marker
        // and the serial port stay as they are.
        if (FEngine) FEngine->EndBootMode();
    });
}

void TFrmMain::Timer1Timer()
{
    RunGuarded(this, [this] {
        // The marker and the serial port are touched only while no task runs.
        if (!EngineUsable() || FEngine->IsBusy()) return;
        if (FEngine->BootReply() == QStringLiteral("151")) {
            but_bootOutClick();
            if (FEngine->FComm) FEngine->FComm->Close();
            FEngine->FOpened = false;
            FEngine->SetBootReply(QString());
        } else {
            FEngine->StartTask(ctBootHandshake, 0, 0);
        }
    });
}

// ---------------------------------------------------------------------------
// Printer-port table and the port-conflict check
// ---------------------------------------------------------------------------

void TFrmMain::LoadPrinterPorts()
{
    FPrinterPorts.clear();
    FPrinterPortCount = 0;
    try {
        FSpooler.ReadPrinterPorts(FPrinterPorts);
    } catch (...) {
        FPrinterPortCount = int32_t(FPrinterPorts.size());
        throw;
    }
    FPrinterPortCount = int32_t(FPrinterPorts.size());
}

const TPrinterPort* TFrmMain::FindPortConflict() const
{
    if (!ui->RadioButton4->isChecked()) return nullptr;
    const QString port = ui->cbb_Lpt->currentText();
    if (port.isEmpty()) return nullptr;
    for (int i = 0; i < FPrinterPortCount && i < int(FPrinterPorts.size()); ++i) {
        const TPrinterPort& p = FPrinterPorts[size_t(i)];
        if (p.PortName.contains(port, Qt::CaseSensitive) && p.HasJobs) return &p;
    }
    return nullptr;
}

QString TFrmMain::PortConflictText(const QString& port, const QString& printerName)
{
    return QStringLiteral("端口") + port + QStringLiteral("已经被驱动") + printerName + QStringLiteral("占用");
}

bool TFrmMain::CheckPortConflict()
{
    LoadPrinterPorts();
    const TPrinterPort* hit = FindPortConflict();
    if (!hit) return false;
    ShowMessageBox(this, PortConflictText(ui->cbb_Lpt->currentText(), hit->PrinterName));
    return true;
}

// ---------------------------------------------------------------------------
// Serial-port list
// ---------------------------------------------------------------------------

void TFrmMain::LoadComPorts()
{
    QComboBox* box = ui->cbb_Comname;
    box->clear();
    box->clearEditText();
    QStringList ports;
    if (FOptions.SerialPorts) {
        ports = FOptions.SerialPorts();
    } else {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) ports << info.systemLocation();
    }
    ports.removeAll(QString());
    if (!ports.isEmpty()) {
        box->addItems(ports);
        box->setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < 30; ++i) box->addItem(QStringLiteral("/dev/ttyS%1").arg(i));
    box->setCurrentIndex(-1);
    box->clearEditText();
}

void TFrmMain::cbb_ComnameDropDown()
{
    RunGuarded(this, [this] { LoadComPorts(); });
}

// ---------------------------------------------------------------------------
// Settings file section MainDefault
// ---------------------------------------------------------------------------

void TFrmMain::LoadMainSettings(const QString& fileName)
{
    const TIniFile ini(fileName);
    // A negative pause would mean no pause at all; a pause of more than
    // 10 s after each packet is a typing error that would hang every task.
    uDef::LptInterval = std::clamp(ini.ReadInteger(kMainSection, QStringLiteral("LPTInterval"), 100), 0, 10000);
    ui->edt_Ipaddress->setText(ini.ReadString(kMainSection, QStringLiteral("IP Address"), QStringLiteral("192.168.1.87")));
    const int language = ini.ReadInteger(kMainSection, QStringLiteral("Language"), 0);
    ui->cbb_Language->setCurrentIndex(language >= 0 && language < ui->cbb_Language->count() ? language : -1);
    // Checking a button that was not checked counts as its click (toggled).
    switch (ini.ReadInteger(kMainSection, QStringLiteral("TranMode"), 0)) {
    case 0: ui->RadioButton1->setChecked(true); break;
    case 1: ui->RadioButton2->setChecked(true); break;
    case 2: ui->RadioButton3->setChecked(true); break;
    case 3: ui->RadioButton4->setChecked(true); break;
    default: break;  // the form's choice stays
    }
}

void TFrmMain::SaveMainSettings(const QString& fileName)
{
    TIniFile ini(fileName);
    ini.WriteString(kMainSection, QStringLiteral("IP Address"), ui->edt_Ipaddress->text());
    ini.WriteInteger(kMainSection, QStringLiteral("Language"), ui->cbb_Language->currentIndex());
    int mode = 0;
    if (ui->RadioButton1->isChecked()) mode = 0;
    else if (ui->RadioButton2->isChecked()) mode = 1;
    else if (ui->RadioButton3->isChecked()) mode = 2;
    else if (ui->RadioButton4->isChecked()) mode = 3;
    ini.WriteInteger(kMainSection, QStringLiteral("TranMode"), mode);
}

// ---------------------------------------------------------------------------
// Language
// ---------------------------------------------------------------------------

namespace {

// The tab page that a widget is, with its tab widget and index.
QTabWidget* TabOfPage(QWidget* w, int& index)
{
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    if (!stack) return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    if (!tabs) return nullptr;
    index = tabs->indexOf(w);
    return index >= 0 ? tabs : nullptr;
}

// The text that a control displays, and whether it has one at all.
bool DisplayedText(QWidget* w, QString& text)
{
    int tab = -1;
    if (QTabWidget* tabs = TabOfPage(w, tab)) {
        text = tabs->tabText(tab);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        text = button->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        text = group->title();
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        text = edit->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        text = combo->currentText();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        text = plain->toPlainText();
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        text = rich->toPlainText();
    } else {
        return false;
    }
    return true;
}

void SetDisplayedText(QWidget* w, const QString& text)
{
    int tab = -1;
    if (QTabWidget* tabs = TabOfPage(w, tab)) {
        tabs->setTabText(tab, text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->isEditable()) {
            combo->setEditText(text);
        } else {
            // A pick list shows only its items: choose the item with that text.
            const int i = combo->findText(text, Qt::MatchExactly);
            if (i >= 0) combo->setCurrentIndex(i);
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        plain->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        rich->setPlainText(text);
    }
}

// Qt's own texts (message-box buttons, file-dialog labels) follow the chosen
// language: Qt's Simplified Chinese catalogue for Chinese, none for English.
// A missing catalogue leaves them in English.
void ApplyQtTranslation(bool chinese)
{
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (!chinese || !QCoreApplication::instance()) return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

}  // namespace

void TFrmMain::ApplyLanguageToWindow(QWidget* window, const TIniFile& ini)
{
    const QString section = window->objectName();
    if (section.isEmpty()) return;
    if (!window->windowTitle().isEmpty())
        window->setWindowTitle(ini.ReadString(section, QStringLiteral("Caption"), window->windowTitle()));
    // Every control on the window at any depth, in creation order. Qt's own
    // inner widgets (qt_* names, unnamed parts) have no keys.
    const QList<QWidget*> controls = window->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;
        QString text;
        if (DisplayedText(w, text) && !text.isEmpty()) {
            const QString fresh = ini.ReadString(section, name + QStringLiteral(".Caption"), text);
            if (fresh != text) SetDisplayedText(w, fresh);
        }
        const QString hint = w->toolTip();
        if (!hint.isEmpty()) w->setToolTip(ini.ReadString(section, name + QStringLiteral(".Hint"), hint));
    }
}

void TFrmMain::ApplyLanguage(int index)
{
    const QString fileName =
        FindLanguageFile(FFolders, index == 1 ? QStringLiteral("English.lng") : QStringLiteral("Chinese.lng"));
    // Only read, so an installed language file may be a link.
    const TIniFile ini(fileName, TIniFile::TAccess::ReadOnly);

    QList<QWidget*> windows{this};
    QWidget* para = FrmPara;
    if (!para) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("FrmPara")) para = top;
    }
    if (para && para != this) windows << para;
    for (QWidget* w : windows) ApplyLanguageToWindow(w, ini);

    // The text table: read everything first, then write it under the lock
    // that the engine's readers take.
    std::vector<QStringList> lists;
    for (const uDef::TListEntry& entry : uDef::TextLists()) {
        QStringList items = *entry.List;
        const QString section = QString::fromLatin1(entry.Key);
        for (int i = 0; i < items.size(); ++i) items[i] = ini.ReadString(section, QString::number(i), items[i]);
        lists.push_back(std::move(items));
    }
    std::vector<QString> messages;
    for (const uDef::TMessageText& m : uDef::MessageTexts())
        messages.push_back(ini.ReadString(QStringLiteral("String"), QString::fromLatin1(m.Key), *m.Text));

    std::lock_guard<std::mutex> lock(uDef::TableLock());
    for (size_t i = 0; i < lists.size(); ++i) *uDef::TextLists()[i].List = std::move(lists[i]);
    for (size_t i = 0; i < messages.size(); ++i) *uDef::MessageTexts()[i].Text = std::move(messages[i]);

    ApplyQtTranslation(index != 1);
}

void TFrmMain::cbb_LanguageChange()
{
    RunGuarded(this, [this] {
        ApplyLanguage(ui->cbb_Language->currentIndex());
        ShowTransMode(CheckedLink());
    });
}

// ---------------------------------------------------------------------------
// ILinkHost
// ---------------------------------------------------------------------------

TLinkSnapshot TFrmMain::TakeLinkSnapshot()
{
    TLinkSnapshot s;
    if (ui->RadioButton2->isChecked()) s.Kind = TLinkKind::Net;
    else if (ui->RadioButton4->isChecked()) s.Kind = TLinkKind::LPT;
    else if (ui->RadioButton3->isChecked()) s.Kind = TLinkKind::USB;
    else s.Kind = TLinkKind::Serial;
    s.BaudText = ui->cbb_DevBauRate->currentText();
    s.PortName = FPortName;
    s.IPAddress = FIPAddress;
    s.IPPort = FIPPort;
    return s;
}

QString TFrmMain::UsbDevice()
{
    return CapturedUsbDevice();
}

int TFrmMain::LptNo()
{
    return FLptNo.load();
}

void TFrmMain::SetUsbDevice(const QString& name)
{
    std::lock_guard<std::mutex> lock(FUsbLock);
    FUsbDevice = name;
}

QString TFrmMain::LogFolder()
{
    return FFolders.StateDir;
}

void TFrmMain::SetBaudText(const QString& text)
{
    ui->cbb_DevBauRate->setEditText(text);
}

QStringList TFrmMain::UsbDeviceItems()
{
    QStringList items;
    for (int i = 0; i < ui->cbb_UsbDeviceList->count(); ++i) items << ui->cbb_UsbDeviceList->itemText(i);
    return items;
}

void TFrmMain::SetUsbDeviceItems(const QStringList& items)
{
    ui->cbb_UsbDeviceList->clear();
    ui->cbb_UsbDeviceList->addItems(items);
    ui->cbb_UsbDeviceList->setCurrentIndex(-1);
}

int TFrmMain::UsbDeviceIndex()
{
    return ui->cbb_UsbDeviceList->currentIndex();
}

void TFrmMain::SetUsbDeviceIndex(int index)
{
    ui->cbb_UsbDeviceList->setCurrentIndex(index >= 0 && index < ui->cbb_UsbDeviceList->count() ? index : -1);
}

QString TFrmMain::UsbDeviceText()
{
    return ui->cbb_UsbDeviceList->currentText();
}

void TFrmMain::SetUsbDeviceText(const QString& text)
{
    // A pick list shows one of its items, or nothing.
    SetUsbDeviceIndex(ui->cbb_UsbDeviceList->findText(text, Qt::MatchExactly));
}

bool TFrmMain::SettingsWindowExists()
{
    return FrmPara != nullptr;
}

void TFrmMain::SetPanel1Text(const QString& text)
{
    if (FrmPara) FrmPara->SetPanel1Text(text);
}

void TFrmMain::ShowClockMessage(const QString& text)
{
    if (MessageBoxHook()) {
        MessageBoxHook()(TBoxKind::Message, text);
        return;
    }
    // Owned by the window that receives the engine's messages (the settings
    // window while it is shown).
    QWidget* owner = FEngine ? qobject_cast<QWidget*>(FEngine->NotifyWnd()) : nullptr;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Info"), text, QMessageBox::Ok, owner ? owner : this);
    // The printer's reply as it came: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
