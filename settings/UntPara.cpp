#include "UntPara.h"

#include "ui_UntPara.h"

#include "MessageBoxes.h"
#include "CommThread.h"
#include "Exceptions.h"
#include "BasicBlocks.h"
#include "PageTabStyle.h"
#include "ParaSettings.h"
#include "ProgramFolder.h"
#include "SecretStore.h"
#include "WindowMessages.h"
#include "uDef.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QVariant>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>

#include <algorithm>
#include <cstring>

TFrmPara* FrmPara = nullptr;

// ---------------------------------------------------------------------------
// TRadioGroup

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), FLayout(new QGridLayout(this)), FGroup(new QButtonGroup(this))
{
    FGroup->setExclusive(true);
    connect(FGroup, &QButtonGroup::idClicked, this, &TRadioGroup::itemClicked);
}

QStringList TRadioGroup::items() const
{
    QStringList texts;
    for (const QRadioButton* b : FButtons) texts << b->text();
    return texts;
}

void TRadioGroup::setItems(const QStringList& items)
{
    if (items.size() == FButtons.size()) {
        for (int i = 0; i < items.size(); ++i) FButtons[i]->setText(items[i]);
        return;
    }
    const int chosen = itemIndex();
    for (QRadioButton* b : FButtons) {
        FGroup->removeButton(b);
        delete b;
    }
    FButtons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(objectName() + QStringLiteral("_%1").arg(i));
        FGroup->addButton(b, i);
        FButtons << b;
    }
    Relayout();
    if (chosen >= 0 && chosen < FButtons.size()) FButtons[chosen]->setChecked(true);
}

void TRadioGroup::setColumns(int columns)
{
    FColumns = std::max(1, columns);
    Relayout();
}

void TRadioGroup::Relayout()
{
    for (QRadioButton* b : FButtons) FLayout->removeWidget(b);
    for (int i = 0; i < FButtons.size(); ++i) FLayout->addWidget(FButtons[i], i / FColumns, i % FColumns);
}

int TRadioGroup::itemIndex() const
{
    for (int i = 0; i < FButtons.size(); ++i)
        if (FButtons[i]->isChecked()) return i;
    return -1;
}

void TRadioGroup::setItemIndex(int index)
{
    if (FButtons.isEmpty()) return;
    if (index < 0) {
        // An exclusive group cannot uncheck its checked button directly.
        FGroup->setExclusive(false);
        for (QRadioButton* b : FButtons) b->setChecked(false);
        FGroup->setExclusive(true);
        return;
    }
    FButtons[std::min<int>(index, FButtons.size() - 1)]->setChecked(true);
}

QRadioButton* TRadioGroup::button(int index) const
{
    return index >= 0 && index < FButtons.size() ? FButtons[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Lists with an edit field

namespace {

// The text a box shows with no entry chosen (ShowTextWithoutChoice).
constexpr const char* kTextWithoutChoice = "textWithoutChoice";

}  // namespace

int ItemIndex(const QComboBox* box)
{
    if (!box) return -1;
    const QString text = box->currentText();
    const int current = box->currentIndex();
    if (current >= 0 && box->itemText(current) == text) return current;
    if (!box->isEditable()) return current;
    const QVariant shown = box->property(kTextWithoutChoice);
    if (current < 0 && shown.isValid() && shown.toString() == text) return -1;
    return box->findText(text, Qt::MatchFixedString);
}

void ShowTextWithoutChoice(QComboBox* box, const QString& text)
{
    if (!box) return;
    {
        const QSignalBlocker block(box);
        box->setCurrentIndex(-1);
        box->setEditText(text);
    }
    box->setProperty(kTextWithoutChoice, text);
    // Choosing an entry or changing the text ends the unchosen state.
    const QString shown = text;
    auto* ctx = new QObject(box);
    QObject::connect(box, &QComboBox::currentIndexChanged, ctx, [box, ctx](int index) {
        if (index < 0) return;
        box->setProperty(kTextWithoutChoice, QVariant());
        ctx->deleteLater();
    });
    QObject::connect(box, &QComboBox::editTextChanged, ctx, [box, ctx, shown](const QString& now) {
        if (now == shown) return;
        box->setProperty(kTextWithoutChoice, QVariant());
        ctx->deleteLater();
    });
}

void SetItemIndex(QComboBox* box, int index)
{
    if (!box) return;
    if (index >= 0 && index < box->count()) {
        box->setCurrentIndex(index);
        if (box->isEditable()) box->setEditText(box->itemText(index));
    } else {
        box->setCurrentIndex(-1);
        if (box->isEditable()) box->setEditText(QString());
    }
}

namespace {

// Replaces the entries of a list with a text list, entry i taking item i,
// and keeps the chosen entry (or the typed text when none is chosen).
void CopyList(QComboBox* box, const QStringList& items)
{
    const int chosen = ItemIndex(box);
    const QString typed = box->currentText();
    const QSignalBlocker block(box);
    for (int i = 0; i < items.size(); ++i) {
        if (i < box->count()) box->setItemText(i, items[i]);
        else box->addItem(items[i]);
    }
    while (box->count() > items.size()) box->removeItem(box->count() - 1);
    if (chosen >= 0 && chosen < box->count()) {
        SetItemIndex(box, chosen);
    } else {
        box->setCurrentIndex(-1);
        box->setEditText(typed);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TFrmPara::TFrmPara(QWidget* parent) : QMainWindow(parent), ui(new Ui::TFrmPara)
{
    setObjectName(QStringLiteral("FrmPara"));
    ui->setupUi(this);
    auto* tabStyle = new TPageTabStyle;
    tabStyle->setParent(ui->PageControl1->tabBar());
    ui->PageControl1->tabBar()->setStyle(tabStyle);
    setWindowTitle(QStringLiteral("Lumetra Setting Tool"));
    // System menu and minimise box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Closing this window hands over to the main window; it never ends the
    // application by itself.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(604, 668);
    if (QFontDatabase::families().contains(QStringLiteral("Verdana"), Qt::CaseInsensitive)) {
        QFont f = font();
        f.setFamily(QStringLiteral("Verdana"));
        setFont(f);
    }

    // Status bar: panel 0 (250 pixels) for task texts, panel 1 for the
    // download labels.
    FPanel0 = new QLabel(ui->StatusBar1);
    FPanel0->setObjectName(QStringLiteral("StatusBar1_Panel0"));
    FPanel0->setFixedWidth(250);
    FPanel1 = new QLabel(ui->StatusBar1);
    FPanel1->setObjectName(QStringLiteral("StatusBar1_Panel1"));
    FPanel1->setMinimumWidth(50);
    // Failure texts and download labels quote paths and printer replies.
    for (QLabel* panel : {FPanel0, FPanel1}) {
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
    }
    ui->StatusBar1->addWidget(FPanel0, 0);
    ui->StatusBar1->addWidget(FPanel1, 1);

    ShowErrorBox = [this](const QString& text) { ::ShowErrorBox(this, text); };
    ShowMessageBox = [this](const QString& text) { ::ShowMessageBox(this, text); };

    // Each page wires its own controls.
    SetupBasicPage();
    SetupBluetoothPage();
    SetupWifiPage();
    SetupEthernetPage();
    SetupInfraredPage();
    SetupDownloadPage();
    SetupLogoGroup();
    SetupBlackMarkPage();
    SetupProductPage();
    SetupOtherPage();

    HookParamBlock();
}

TFrmPara::~TFrmPara()
{
    delete ui;
}

void TFrmPara::SetEngine(TCommThread* engine)
{
    FEngine = engine;
    HookParamBlock();
}

TCommThread* TFrmPara::Engine() const
{
    return FEngine ? FEngine : WorkerThread;
}

void TFrmPara::HookParamBlock()
{
    TCommThread* engine = Engine();
    // Assigned only while the engine is idle: the worker reads ParamBlock.
    if (!engine || engine == FHookedEngine || engine->IsBusy()) return;
    QPointer<TFrmPara> self(this);
    engine->ParamBlock = [self] { return self ? self->ParamBlock() : QByteArray(); };
    FHookedEngine = engine;
}

QString TFrmPara::SettingsFile() const
{
    if (!SettingsFileName.isEmpty()) return SettingsFileName;
    return ProgramFolders().ConfigDir + QStringLiteral("sysconfig.ini");
}

// ---------------------------------------------------------------------------
// Texts and panels

QByteArray TFrmPara::ParamBlock() const
{
    const int len = std::clamp<int32_t>(FParamLen, 0, static_cast<int32_t>(FParamBuf.size()));
    return QByteArray(reinterpret_cast<const char*>(FParamBuf.data()), len);
}

QString TFrmPara::StatusText() const
{
    TCommThread* engine = Engine();
    return engine ? engine->StatusText(TTextWindow::Para) : QString();
}

QString TFrmPara::ErrorText() const
{
    TCommThread* engine = Engine();
    return engine ? engine->ErrorText(TTextWindow::Para) : QString();
}

QString TFrmPara::Panel0Text() const
{
    return FPanel0->text();
}

QString TFrmPara::Panel1Text() const
{
    return FPanel1->text();
}

void TFrmPara::SetPanel1Text(const QString& text)
{
    FPanel1->setText(text);
}

// ---------------------------------------------------------------------------
// Show and close

void TFrmPara::showEvent(QShowEvent* e)
{
    // A window coming back from the task bar is no new show.
    if (!e->spontaneous() && !FShown) FormShow();
    QMainWindow::showEvent(e);
}

void TFrmPara::closeEvent(QCloseEvent* e)
{
    e->accept();  // the window is hidden, not destroyed
    if (FShown) FormClose();
}

void TFrmPara::CopyTextLists()
{
    using namespace uDef;
    CopyList(ui->cbb_Dark, sDarkDescription);
    ui->rg_lyMode->setItems(sBlueToolthMode);
    ui->rg_lyPswcheck->setItems(sBluePSWCheck);
    CopyList(ui->cbb_lyWorkMode, sBlueToolthWorkMode);
    CopyList(ui->cbb_irdaProtecl, sIrdaProtecl);
    CopyList(ui->cbb_UsbDeviceTpe, sUsbDeviceType);
    CopyList(ui->cbb_PaperType, sPaperType);
    CopyList(ui->cbb_CutPaperType, sCutPaperType);
    CopyList(ui->cbb_Flowcontrol, sFlowControl);
    CopyList(ui->cbb_LcdDark, sLcdDarkDes);
    CopyList(ui->cbb_1, sFeedKeyDes);
    CopyList(ui->cbb_2, sFeedKeyDes);
    CopyList(ui->Cbx_Bluetooth, sBluetoothSeek);
    CopyList(ui->cbb_PrinterOrder, sPrinterOrder);
    CopyList(ui->cbb_PaperSize, sPaperSizeType);
}

void TFrmPara::FormShow()
{
    FShown = true;
    // 1. The current language's list texts, before the stored choices are
    // matched against them.
    CopyTextLists();
    // 2. The remembered values.
    Guarded([this] { LoadParaSettings(SettingsFile()); });
    // 3. Panel 0 starts empty.
    FPanel0->clear();
    // 4. From now on the engine's messages come here.
    HookParamBlock();
    if (TCommThread* engine = Engine()) {
        QObject* previous = engine->NotifyWnd();
        if (previous != this) FPreviousTarget = previous;
        engine->SetNotifyWnd(this);
    }
    // 5. The enabling rules of the Wi-Fi and infrared pages.
    rb_StaticIPClick();
    rb_InfraredClick();
    // 6. Always open on the basic page.
    ui->PageControl1->setCurrentWidget(ui->TabSheet1);

    if (auto* main = qobject_cast<QWidget*>(MainWindow.data())) {
        const QRect over = main->isVisible() ? main->frameGeometry() : main->geometry();
        if (over.isValid()) {
            QRect r(QPoint(0, 0), frameGeometry().size());
            r.moveCenter(over.center());
            move(r.topLeft());
        }
    }
}

void TFrmPara::FormClose()
{
    FShown = false;
    // A logo build still running is stopped: nothing is written, no task starts.
    CancelLogoBuild();
    // 1. Remember the values; a failure is reported and the close goes on.
    Guarded([this] { SaveParaSettings(SettingsFile()); });
    if (TCommThread* engine = Engine()) {
        // 2. The main window is the target again.
        QObject* target = MainWindow ? MainWindow.data() : FPreviousTarget.data();
        if (engine->NotifyWnd() == this) engine->SetNotifyWnd(target);
        // 3. The link is to be opened afresh.
        engine->FOpened.store(false);
    }
    // 4. The next press of the settings button tests the link again.
    uDef::LinkConnected = false;
    // 5. Back to the main window.
    if (OnClosed) OnClosed();
}

void TFrmPara::LoadParaSettings(const QString& fileName)
{
    // The section ParaDefault is read into the controls (ParaSettings); its
    // last step hides the raw firmware button.
    TSecretStore secrets(SecretKeyFolder);
    const ParaSettings::TLoadReport report = ParaSettings::Load(this, fileName, secrets);
    ui->bt_firmware->setVisible(false);
    ui->btn_UpdatePrg->setVisible(true);
    // Stored passwords that did not open are said once, in the window's language.
    const QString message = report.Message();
    if (!message.isEmpty() && ShowMessageBox) ShowMessageBox(message);
}

void TFrmPara::SaveParaSettings(const QString& fileName)
{
    // The controls are written to the section ParaDefault (ParaSettings).
    TSecretStore secrets(SecretKeyFolder);
    ParaSettings::Save(this, fileName, secrets);
}

// ---------------------------------------------------------------------------
// Engine messages

bool TFrmPara::event(QEvent* e)
{
    if (e->type() == TMessageEvent::EventType()) {
        const auto* m = static_cast<TMessageEvent*>(e);
        switch (m->Msg) {
        case UM_STATUSTEXT: WMStatusText(); break;
        case UM_TASKFAILED: WMTaskFailed(static_cast<int>(m->WParam)); break;
        default: break;  // UM_LINKOK, UM_TASKDONE, UM_LINKFAILED change nothing here
        }
        return true;
    }
    return QMainWindow::event(e);
}

void TFrmPara::WMStatusText()
{
    const QString text = StatusText();
    FPanel0->setText(text);
    // The device-parameter success text steps the serial number, so that
    // the next printer gets the next number.
    if (!text.isEmpty() && text == uDef::sMsg9) {
        if (ui->rb_Minus->isChecked()) StepSerialNumber(-1);
        else if (ui->rb_Plus->isChecked()) StepSerialNumber(+1);
    }
}

void TFrmPara::WMTaskFailed(int outcome)
{
    Q_UNUSED(outcome);
    TCommThread* engine = Engine();
    if (!engine) return;
    const QString status = engine->StatusText(TTextWindow::Para);
    const QString error = engine->ErrorText(TTextWindow::Para);
    if (!status.isEmpty()) FPanel0->setText(status);
    if (!error.isEmpty()) FPanel0->setText(error);
    engine->SetWindowTexts(TTextWindow::Para, QString(), QString());
}

void TFrmPara::StepSerialNumber(int step)
{
    Guarded([this, step] {
        const auto next = ParaBlocks::SteppedSerialNumber(ui->edt_DeviceSerialNo->text(), step);
        if (next) ui->edt_DeviceSerialNo->setText(*next);
    });
}

// ---------------------------------------------------------------------------
// Handler pattern

void TFrmPara::Guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Exception& e) {
        if (ShowErrorBox) ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        if (ShowErrorBox) ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (ShowErrorBox) ShowErrorBox(QStringLiteral("Undefined Error"));
    }
}

bool TFrmPara::EngineIdle() const
{
    // A running task owns its inputs: while it runs nothing is written and
    // nothing is started.
    const TCommThread* engine = Engine();
    return engine && !engine->IsBusy();
}

void TFrmPara::CaptureLink()
{
    if (CaptureLinkSettings) CaptureLinkSettings();
}

bool TFrmPara::StartTask(int task, int32_t param1, int32_t param2)
{
    if (StartTaskHook) return StartTaskHook(task, param1, param2);
    TCommThread* engine = Engine();
    return engine && engine->StartTask(task, param1, param2);
}

void TFrmPara::SetParamBlock(const QByteArray& block)
{
    FParamBuf.fill(0);
    const int len = std::min<int>(block.size(), static_cast<int>(FParamBuf.size()));
    if (len > 0) std::memcpy(FParamBuf.data(), block.constData(), static_cast<size_t>(len));
    FParamLen = len;
}
