#pragma once
// The main window: link choice and link settings, the link test, the
// language choice, boot mode, and the way into the settings window. It owns
// the engine (WorkerThread) and gives it the link settings through
// ILinkHost.
#include "CommThread.h"
#include "PrintSpooler.h"
#include "ProgramFolder.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Ui {
class TFrmMain;
}
class QLabel;
class QTimer;
class TFrmPara;

// What the main window takes from its surroundings; tests replace it.
struct TMainOptions {
    QString SpoolerServer;                          // empty: the system's print spooler
    QString LptDevDir = QStringLiteral("/dev");     // where the parallel devices lp* live
    int BootTimerMs = 1000;                         // boot-mode timer interval
    std::function<QStringList()> SerialPorts;       // empty: the system's serial ports
};

class TFrmMain : public QMainWindow, public ILinkHost {
    Q_OBJECT
public:
    explicit TFrmMain(const TProgramFolders& folders = ProgramFolders(), TEngineOptions engineOptions = {},
                      TMainOptions options = {}, QWidget* parent = nullptr);
    ~TFrmMain() override;

    // ---- link capture and the printer-port table (also used by the settings window)
    void CaptureLinkSettings();
    void LoadPrinterPorts();
    // The first printer holding the chosen parallel port with jobs in its
    // queue, or null (also when the parallel link is not chosen).
    const TPrinterPort* FindPortConflict() const;
    static QString PortConflictText(const QString& port, const QString& printerName);
    // Reloads the table and runs the check; on a hit shows its text and
    // returns true. A spooler failure raises EOSError.
    bool CheckPortConflict();

    // ---- settings file section MainDefault
    void LoadMainSettings(const QString& fileName);
    void SaveMainSettings(const QString& fileName);
    QString SettingsFileName() const { return FExeDir + QStringLiteral("sysconfig.ini"); }

    // ---- port lists and texts
    void LoadComPorts();
    void ApplyLanguage(int index);
    // Shows the settings window's close as a return to this window.
    void AttachSettingsWindow(TFrmPara* para);

    // ---- event handlers (each shows what escapes it in the error box)
    void FormShow();
    void FormClose();
    // Ends the engine before the windows go (closing, or the end of the
    // program's event loop).
    void EndEngine();
    void btn_TestClick();
    void btn_SetParaClick();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void cbb_ComnameDropDown();
    void cbb_LanguageChange();
    void but_bootInClick();
    void but_bootOutClick();
    void Timer1Timer();

    // ---- engine messages
    void WMLinkOk();
    void WMStatusText();
    void WMLinkFailed();

    // Boot mode is on exactly while the timer runs.
    bool BootModeOn() const;
    QTimer* Timer1 = nullptr;

    // ---- link fields (written in the main thread by the capture)
    QString FPortName;
    QString FIPAddress;
    int32_t FIPPort = 0;
    std::atomic<int32_t> FLptNo{0};
    QString CapturedUsbDevice();

    QString FExeDir;  // folder of sysconfig.ini, with trailing separator
    TProgramFolders FFolders;

    std::vector<TPrinterPort> FPrinterPorts;
    int32_t FPrinterPortCount = 0;

    // ---- ILinkHost
    TLinkSnapshot TakeLinkSnapshot() override;
    QString UsbDevice() override;
    int LptNo() override;
    void SetUsbDevice(const QString& name) override;
    QString LogFolder() override;
    void DumpToMemo(const uint8_t* data, uint16_t len) override;
    void SetBaudText(const QString& text) override;
    QStringList UsbDeviceItems() override;
    void SetUsbDeviceItems(const QStringList& items) override;
    int UsbDeviceIndex() override;
    void SetUsbDeviceIndex(int index) override;
    QString UsbDeviceText() override;
    void SetUsbDeviceText(const QString& text) override;
    bool SettingsWindowExists() override;
    void SetPanel1Text(const QString& text) override;
    void ShowClockMessage(const QString& text) override;

    // Index of the checked link radio button: 0 serial, 1 Ethernet, 2 USB, 3 parallel.
    int CheckedLink() const;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowTransMode(int item);
    void SetLocked(bool locked);
    bool EngineUsable() const;
    void ApplyLanguageToWindow(QWidget* window, const class TIniFile& ini);

    Ui::TFrmMain* ui;
    QLabel* FStatusPanel0 = nullptr;
    QLabel* FStatusPanel1 = nullptr;
    TMainOptions FOptions;
    TPrintSpooler FSpooler;
    TCommThread* FEngine = nullptr;
    bool FEngineEnded = false;
    // Set when the window closes: the engine's last messages of a task still
    // running then are handled, but open no box.
    bool FClosing = false;

    std::mutex FUsbLock;
    QString FUsbDevice;
};

extern TFrmMain* FrmMain;
