#pragma once
// The settings window: nine pages of printer settings. Each button fills the
// inputs of one engine task (the parameter block, the data stream, the
// download lists ...) and starts it; the result comes back as engine
// messages and is shown in the status bar.
//
// The window is shown and hidden, never destroyed, while the program runs.
// From its show to its close it is the engine's message target.
#include <QGroupBox>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "BasicBlocks.h"
#include "LogoFiles.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QGridLayout;
class QLabel;
class QRadioButton;
class TCommThread;
namespace ProductBlocks {
enum class TDeviceOption : int32_t;
}

namespace Ui {
class TFrmPara;
}

// A group of radio buttons chosen by position, like a radio group: the
// items are texts, the choice is an index (-1 for none).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int columns READ columns WRITE setColumns)
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex)
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QStringList items() const;
    // Same count: the texts change and the choice stays; otherwise the
    // buttons are rebuilt and the choice is kept when it still exists.
    void setItems(const QStringList& items);
    int columns() const { return FColumns; }
    void setColumns(int columns);
    int itemIndex() const;
    // Below 0 chooses none; beyond the last item chooses the last.
    void setItemIndex(int index);
    QRadioButton* button(int index) const;
    int count() const { return static_cast<int>(FButtons.size()); }

signals:
    void itemClicked(int index);

private:
    void Relayout();

    QGridLayout* FLayout;
    QButtonGroup* FGroup;
    QList<QRadioButton*> FButtons;
    int FColumns = 1;
};

// The chosen entry of a list with an edit field: the current entry when the
// edit shows its text, else the first entry whose text equals the edit
// text (compared without case), else -1 (a typed text that is no entry).
int ItemIndex(const QComboBox* box);
// Chooses entry index; an index outside the entries chooses none and
// empties the edit field.
void SetItemIndex(QComboBox* box, int index);
// Shows text in the edit field with no entry chosen. Until an entry is
// chosen or the text changes, the box counts as having no chosen entry,
// even when the text equals an entry.
void ShowTextWithoutChoice(QComboBox* box, const QString& text);

// Key filters of the edits: a rejected key becomes character 0.
// Backspace and 0 to 9 pass the number filter; the address filter lets "."
// through as well.
void NumberKeyFilter(QChar& key);
void AddressKeyFilter(QChar& key);

// A field as a message names it: the current caption of its label (so it
// follows the language) without the colon it ends in.
QString FieldName(const QLabel* label);

class TFrmPara : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmPara(QWidget* parent = nullptr);
    ~TFrmPara() override;

    // ---- hooks set by the main window ------------------------------------
    // Called when the window closes: the main window shows itself again.
    std::function<void()> OnClosed;
    // The main window's link capture (TFrmMain::CaptureLinkSettings); it may
    // raise EConvertError for a baud-rate text that is not a number.
    std::function<void()> CaptureLinkSettings;
    // The engine's message target while this window is closed, and the
    // window this one is centred over. When not set, the target found at
    // show time is given back at close.
    QPointer<QObject> MainWindow;
    // The engine; when not set, the global WorkerThread.
    void SetEngine(TCommThread* engine);
    TCommThread* Engine() const;
    // Path of sysconfig.ini; when empty, the program's config folder.
    QString SettingsFileName;
    // Folder of the per-user key that protects the stored passwords; when
    // empty, the per-user configuration folder.
    QString SecretKeyFolder;

    // ---- seams --------------------------------------------------------------
    // The application's error box (conversion failures and other failures of
    // a handler) and the plain message box. Default: the application's boxes
    // (MessageBoxes.h).
    std::function<void(const QString&)> ShowErrorBox;
    std::function<void(const QString&)> ShowMessageBox;
    // When set, task starts go here instead of to the engine (tests).
    std::function<bool(int task, int32_t param1, int32_t param2)> StartTaskHook;

    // ---- state readable by the engine and the tests ------------------------
    // The parameter block: bytes 0 .. FParamLen-1 of FParamBuf.
    QByteArray ParamBlock() const;
    const std::array<uint8_t, 4096>& ParamBuf() const { return FParamBuf; }
    int32_t ParamLen() const { return FParamLen; }
    // Status and failure texts of this window, kept by the engine.
    QString StatusText() const;
    QString ErrorText() const;
    // Status bar panels.
    QString Panel0Text() const;
    QString Panel1Text() const;
    void SetPanel1Text(const QString& text);

    // ---- window events -------------------------------------------------------
    void FormShow();
    void FormClose();
    void WMStatusText();
    void WMTaskFailed(int outcome);

    // ---- settings file section ParaDefault --------------------------------
    void LoadParaSettings(const QString& fileName);
    void SaveParaSettings(const QString& fileName);

    // ---- basic page ---------------------------------------------------------
    void btn_SetBauRateClick();
    void btn_SetCodepageClick();
    void btn_SetResetClick();
    void btn_SetForcepaperClick();
    void btn_SetpoweroffTimeClick();
    void btn_SetAllParaClick();
    void btn_flowcontrolClick();
    // Digit filters for the two time boxes (bound to no control: the spin
    // boxes keep their own input rules). A rejected key becomes 0.
    void edt_sleepTimeKeyPress(QChar& key);
    void edt_poweroffTimeKeyPress(QChar& key);

    // ---- Bluetooth page -------------------------------------------------------
    void btn_SetlyParaClick();
    void btn_SendLYTxtClick();
    void btn_lyWorkModeClick();
    void edt_lyTypeKeyPress(QChar& key);

    // ---- Wi-Fi page ------------------------------------------------------------
    void btn_SetAPModeClick();
    void btn_SetSTAModeClick();
    void btn_CloseWifiClick();
    void rb_StaticIPClick();
    void edt_IPaddressKeyPress(QChar& key);
    void edt_MaskKeyPress(QChar& key);
    void edt_GatewayKeyPress(QChar& key);
    void edt_PortKeyPress(QChar& key);
    // Address exit checks of the edit being left: a text that is no address
    // shows the edit's message and gives the focus back to it. False then.
    // edt_IPaddressExit serves the Ethernet page's IP edit as well.
    bool edt_IPaddressExit(QLineEdit* sender);
    bool edt_MaskExit(QLineEdit* sender);
    bool edt_GatewayExit(QLineEdit* sender);

    // ---- Ethernet page ---------------------------------------------------------
    void btn_NetWorkSetIPClick();
    void btn_SubnetmaskClick();
    void btn_gatewaytClick();
    void btn_netgatewaytClick();
    void btn_NetportClick();
    void btn_OpenEthernetClick();
    void btn_CloseEthernetClick();
    bool edt_SubnetmaskExit(QLineEdit* sender);
    void edt_NetIPAddressKeyPress(QChar& key);
    void edt_SubnetmaskKeyPress(QChar& key);
    void edt_gatewaytKeyPress(QChar& key);
    void edt_NetportKeyPress(QChar& key);

    // ---- Infrared page ---------------------------------------------------------
    void btn_SetInfraredParaClick();
    void rb_InfraredClick();

    // ---- Download page: firmware, fonts and memory read-back ---------------
    // Set by the main window: reloads the printer-port table and runs the
    // parallel-port conflict check; on a hit it shows the warning and returns
    // true. It may raise the spooler's EOSError. Not set: no conflict.
    std::function<bool()> CheckPortConflict;
    // The window's open dialog (shared by the firmware, font and logo browse
    // buttons) and its save dialog (memory read-back). Each returns the
    // chosen file's full path, or an empty text when cancelled. filterIndex
    // counts from 1 (1 binary files, 2 BMP files); an empty title shows the
    // platform's default title. Defaults: the desktop's file dialogs with the
    // filters below; tests replace them.
    std::function<QString(const QString& title, int filterIndex)> OpenDialog1;
    std::function<QString()> SaveDialog1;
    // The open dialog keeps the title that a browse button gave it last;
    // a caller without a title of its own (the logo list) runs it this way.
    QString ExecuteOpenDialog1(int filterIndex);
    QString OpenDialog1Title() const { return FOpenDialog1Title; }
    // The dialogs' filters, in the desktop dialog's form.
    static QStringList OpenDialog1Filters();
    static QString SaveDialog1Filter();
    // The model tag of a firmware image: the 8 bytes at offset 0x3000 read as
    // text up to the first zero byte, ASCII letters upper-cased; empty for an
    // image of 12288 bytes or fewer. An image that ends inside the tag
    // raises an error.
    static QString FirmwareModelTag(const QByteArray& image);

    void btn_OpenPrgClick();
    void btn_OpenFontClick();
    void btn_UpdatePrgClick();
    void bt_firmwareClick();
    void btn_UpdateFontClick();
    void btn_ReadFontClick();
    // Digit filter of the wait-time box: only 0 to 9 and Backspace pass; a
    // rejected key becomes 0 and is discarded.
    void edt_WaitTimeKeyPress(QChar& key);

    // ---- Download page: the NV-LOGO group ----------------------------------
    // Folder of 1.bin and 2.bin; when empty, the program's state folder.
    QString ImageFolder;
    void btn_OpenLogoClick();
    void btn_DeleteLogoClick();
    void btn_DownLogoClick();
    void btn_EpsonDnClick();
    void btn_PrintLogoClick();
    // True while 1.bin or 2.bin is being built; the group's buttons are
    // refused until the build has ended.
    bool LogoBuildRunning() const;
    // ---- (end of the download page) -----------------------------------------

    // ---- Black-mark page -------------------------------------------------------
    void btn__Set_black_modeClick();
    void btn__Cance_black_markClick();
    void btn_But_Black_look_dis_setClick();
    void btn__Black_width_setClick();
    void btn_1Click();
    void btn_3Click();
    void btn_4Click();
    void btn_5Click();
    void edt__Black_look_distanceKeyPress(QChar& key);
    // Serves edt__Black_width, edt_cutter_optocoupler and edt_2.
    void edt__Black_widthKeyPress(QChar& key);

    // ---- Product page ------------------------------------------------------------
    void btn_SetDeviceParaClick();
    void edt_DeviceSerialNoKeyPress(QChar& key);
    void btn_minusClick();
    void btn_PlusClick();
    void btn_SetUsbDeviceTypeClick();
    void btn_SetPaperTypeClick();
    void btn_SetPrinterOrderClick();
    void btn_SetRptTimeClick();
    void btn_bluetoothClick();
    void btn_SetPaperSizeClick();
    void btn_SetLcdDarkClick();
    void btn_SetFeedKeyClick();
    void btn_SendDataClick();
    void btn_ClearClick();

    // ---- Other page --------------------------------------------------------------
    void btn_SetProtocolClick();
    void btn_6Click();
    void btn_SetPrintSpeedClick();
    void btn_SetTimeClick();
    void btn_GetTimeClick();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Each page wires its own controls.
    void SetupBasicPage();
    void SetupBluetoothPage();
    void SetupWifiPage();
    void SetupEthernetPage();
    void SetupInfraredPage();
    void SetupDownloadPage();
    void SetupLogoGroup();
    void SetupBlackMarkPage();
    void SetupProductPage();
    void SetupOtherPage();
    // The NV-LOGO group: builds one image file off the main thread and, when
    // it is whole and within the size limit, starts its download.
    enum class TLogoTarget { Logo, Nv };
    void StartLogoBuild(TLogoTarget target);
    void LogoBuildDone(TLogoTarget target, const QString& file, const LogoFiles::TBuildResult& result);
    // Stops a running build; its file is not written and no task starts.
    void CancelLogoBuild();
    QString ImageFile(const QString& name) const;

    // What one page handler hands to the engine for its task.
    struct TTaskInput {
        std::optional<QByteArray> Block;   // the parameter block, for tasks that read one
        std::optional<QStringList> Lines;  // the engine's FAddressList, for tasks that read it
        int32_t Param1 = 0;
        int32_t Param2 = 0;
        // Other inputs (data stream, download lists, file name, labels),
        // written after the capture, just before the start.
        std::function<void(TCommThread&)> Write;

        static TTaskInput WithBlock(QByteArray block)
        {
            TTaskInput in;
            in.Block = std::move(block);
            return in;
        }
        static TTaskInput WithLines(QStringList lines)
        {
            TTaskInput in;
            in.Lines = std::move(lines);
            return in;
        }
        static TTaskInput WithParam1(int32_t param1)
        {
            TTaskInput in;
            in.Param1 = param1;
            return in;
        }
        static TTaskInput WithParams(int32_t param1, int32_t param2)
        {
            TTaskInput in;
            in.Param1 = param1;
            in.Param2 = param2;
            return in;
        }
        // The bytes become the engine's data stream (packet 0x92's data).
        static TTaskInput WithStream(QByteArray bytes);
    };
    // Task 50's two arguments for a device option and the entry chosen in its
    // list; with no entry chosen nothing starts.
    static std::optional<TTaskInput> DeviceOptionInput(ProductBlocks::TDeviceOption option, const QComboBox* box);
    enum class TCapture { LastCapture, Capture };
    using TTaskBuilder = std::function<std::optional<TTaskInput>()>;
    // The handler pattern of every page button that starts a task. While the
    // engine is busy nothing happens. build gathers the inputs from the page
    // (nullopt: the handler stops without a word; a conversion failure: the
    // error box); then the link settings are captured when asked, the inputs
    // are written and the task starts. A failure anywhere before the start
    // leaves every task input as it was.
    void RunPageTask(int task, TCapture capture, const TTaskBuilder& build);
    // A task without inputs.
    void RunPageTask(int task, TCapture capture);
    // Runs check when edit loses the focus to another control of this window
    // (not to another window, a menu or the check's own message box). When
    // the check fails, a mouse press that moved the focus is swallowed, so
    // the button it was meant for does nothing.
    void InstallExitCheck(QLineEdit* edit, std::function<bool(QLineEdit*)> check);
    // The shared address exit check: false after showing message.
    bool CheckAddressOnExit(QLineEdit* edit, const QString& message);
    // The Ethernet page's address buttons: parse the edit and start task.
    void RunNetAddressTask(int task, const QLineEdit* edit);

    // Runs a handler body; a failure it lets through goes to the error box.
    void Guarded(const std::function<void()>& body);
    // True when a task can be started now (an engine exists and is idle).
    bool EngineIdle() const;
    void CaptureLink();
    bool StartTask(int task, int32_t param1, int32_t param2);
    // Clears all 4096 bytes, copies block from byte 0 and sets FParamLen.
    void SetParamBlock(const QByteArray& block);
    void HookParamBlock();
    void CopyTextLists();
    void StepSerialNumber(int step);
    QString SettingsFile() const;
    // The basic page's values as its blocks need them.
    ParaBlocks::TBasicValues BasicValues() const;
    // Download page: the firmware steps shared by both firmware buttons
    // (wait time, image, model tag, label); nullopt when the handler stops.
    std::optional<TTaskInput> PrepareFirmware(bool readModelTag);
    // Runs filter on the character of every key pressed in edit; a key that
    // filter turns into 0 is discarded.
    static void InstallKeyFilter(QWidget* edit, std::function<void(QChar&)> filter);
    // The desktop's file dialogs behind OpenDialog1 and SaveDialog1.
    static QString DesktopOpenDialog(QWidget* parent, const QString& title, int filterIndex);
    static QString DesktopSaveDialog(QWidget* parent);

    Ui::TFrmPara* ui;
    QLabel* FPanel0 = nullptr;
    QLabel* FPanel1 = nullptr;
    TCommThread* FEngine = nullptr;
    TCommThread* FHookedEngine = nullptr;
    QPointer<QObject> FPreviousTarget;
    bool FShown = false;

    // The parameter block and the logo build fields.
    std::array<uint8_t, 4096> FParamBuf{};
    int32_t FParamLen = 0;
    std::array<uint8_t, 4096> FLogoIndex{};
    int32_t FLogoIndexPos = 0;
    int32_t FLogoDataAddr = 0;
    int32_t FLogoDataBase = 0;
    int32_t FLogoIndexAddr = 0;
    int32_t FMaxImageKB = 0;

    // Download page: the open dialog's last title.
    QString FOpenDialog1Title;
    // The running build of 1.bin or 2.bin (owned by this window), if any.
    QPointer<QObject> FLogoBuild;
};

extern TFrmPara* FrmPara;
