#pragma once
// The printer task engine: one worker thread that carries out one task at a
// time on the chosen link (serial, Ethernet/UDP, USB, parallel), logs the
// byte exchange and reports to the window that is its message target.
//
// The engine touches no widget. It reaches the main window only through
// ILinkHost (the link snapshot at a task start, the captured USB device and
// parallel port number, the USB device box, the idle receive display) and
// reaches both windows through posted and sent messages.
#include "Exceptions.h"
#include "ExchangeLog.h"
#include "Link.h"
#include "ParallelPort.h"
#include "Protocol.h"
#include "SerialComm.h"
#include "SyncEvent.h"
#include "UdpClient.h"
#include "WindowMessages.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TUSBComm;

// Task codes; 0 means idle.
enum TCommTask : int32_t {
    ctNone = 0,
    ctTestConnection = 1,
    ctReadMemory = 2,
    ctDownloadFont = 3,
    ctUpdateFirmware = 4,
    ctSetIp = 5,
    ctSetCodePage = 6,
    ctDownloadLogo = 7,
    ctSetBaudRate = 8,
    ctSetDeviceSwitchesAlt = 9,
    ctRestoreDefaults = 10,
    ctSetBluetoothParams = 11,
    ctSetWifiIp = 12,
    ctCloseWifi = 13,
    ctSetInfraredParams = 14,
    ctSetDeviceParams = 15,
    ctReadMemoryToFile = 16,
    ctPrintNvLogos = 17,
    ctSetSleepPowerOffTime = 18,
    ctSetAllParams = 19,
    ctSetDeviceSwitches = 20,
    ctSetWifiAp = 21,
    ctSendBluetoothCommands = 22,
    ctSetDeviceOption = 23,
    ctSetReceiptRecycleTime = 24,
    ctUpdateFirmwareRaw = 25,
    ctRaw8DOff = 26,
    ctBluetoothHideOff = 27,
    ctBootHandshake = 28,
    ctRaw8DOn = 29,
    ctBluetoothHideOn = 30,
    ctSetBlackMarkMode = 31,
    ctCancelBlackMark = 32,
    ctSetBlackMarkSearchDistance = 33,
    ctSetBlackMarkWidth = 34,
    ctSetPrintStartPosition = 35,
    ctFindBlackMark = 36,
    ctSetNetSubnetMask = 37,
    ctSetNetGateway = 38,
    ctSetNetPort = 39,
    ctSetNetMac = 40,
    ctSetNetIp = 41,
    ctSetSoftwareFlowControl = 42,
    ctSetHardwareFlowControl = 43,
    ctFindBlackMarkAndCut = 44,
    ctPrintTestPage = 45,
    ctDownloadNvBitImage = 46,
    ctSetPaperSize = 47,
    ctSetEthernetSwitch = 48,
    ctSendStreamCommand = 49,
    ctEnableFeedKey = 50,
    ctDisableFeedKey = 51,
    ctGetClock = 52,
};
constexpr int ctFirstTask = 1;
constexpr int ctLastTask = 52;

// Engine messages to the target window.
enum : int {
    UM_LINKOK = 1024,      // sent
    UM_STATUSTEXT = 1025,  // posted
    UM_TASKDONE = 1026,    // sent
    UM_TASKFAILED = 1027,  // posted, WParam = outcome code
    UM_LINKFAILED = 1028,  // sent
};

// Outcome codes.
enum : int32_t { ecSuccess = 0, ecFailedWithText = 1, ecUndefined = 2 };

class ECommunicationException : public Exception {
public:
    using Exception::Exception;
};
class ESetBaudRateException : public Exception {
public:
    using Exception::Exception;
};

// The link choice and link fields taken in one step at a task start.
struct TLinkSnapshot {
    TLinkKind Kind = TLinkKind::Serial;
    QString BaudText;   // text of the baud-rate box
    QString PortName;   // captured serial port name
    QString IPAddress;  // captured printer IP address
    int IPPort = 0;     // captured printer UDP port
};

// What the engine needs of the main window.
class ILinkHost {
public:
    virtual ~ILinkHost() = default;
    // Main thread, when a start is accepted.
    virtual TLinkSnapshot TakeLinkSnapshot() = 0;
    // Any thread: the captured USB device name and parallel port number.
    virtual QString UsbDevice() = 0;
    virtual int LptNo() = 0;
    // Main thread: remember a USB device name (hot plug, when none is remembered).
    virtual void SetUsbDevice(const QString& name) = 0;
    // Folder of debug.log (with trailing separator); read once at creation.
    virtual QString LogFolder() = 0;
    // Main thread: bytes that arrived while no task runs.
    virtual void DumpToMemo(const uint8_t* data, uint16_t len) = 0;
    // Main thread: the baud-rate box follows a new printer rate.
    virtual void SetBaudText(const QString& text) = 0;
    // Main thread: the USB device box.
    virtual QStringList UsbDeviceItems() = 0;
    virtual void SetUsbDeviceItems(const QStringList& items) = 0;
    virtual int UsbDeviceIndex() = 0;
    virtual void SetUsbDeviceIndex(int index) = 0;
    virtual QString UsbDeviceText() = 0;
    virtual void SetUsbDeviceText(const QString& text) = 0;
    // Main thread: whether the settings window exists.
    virtual bool SettingsWindowExists() = 0;
    // Main thread: panel 1 of the settings window's status bar.
    virtual void SetPanel1Text(const QString& text) = 0;
    // Main thread: the clock read from the printer, shown in a message box.
    virtual void ShowClockMessage(const QString& text) = 0;
};

// The two windows whose status and failure texts the engine writes.
enum class TTextWindow { Main, Para };

// Construction options; tests shorten the protocol's waits with TimeScale
// and inject the clock used by the 70 ms rule.
struct TEngineOptions {
    double TimeScale = 1.0;
    // The shortest wait for a reply, whatever the scale: a shortened wait
    // must still leave time for the reply of a busy machine.
    int MinReplyWaitMs = 0;
    std::function<int64_t()> NowMs;           // monotonic milliseconds; default steady clock
    std::shared_ptr<class IUsbPlatform> UsbPlatform;  // null: the system's USB layer
};

class TCommThread {
public:
    TCommThread(ILinkHost* host, QObject* notifyWnd, TEngineOptions options = {});
    ~TCommThread();  // Destroy
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    // Main thread. False when busy or the code is not 1 to 52.
    bool StartTask(int task, int32_t param1, int32_t param2);
    bool IsBusy() const { return FTask.load() != ctNone; }
    int CurrentTask() const { return FTask.load(); }

    // Message target: the main window, or the settings window while shown.
    void SetNotifyWnd(QObject* wnd) { FNotifyWnd.store(wnd); }
    QObject* NotifyWnd() const { return FNotifyWnd.load(); }
    TWindowMessenger& Messenger() { return *FMessenger; }

    // The status and failure texts of the two windows, under the text lock.
    QString StatusText(TTextWindow w);
    QString ErrorText(TTextWindow w);
    void SetWindowTexts(TTextWindow w, const QString& status, const QString& error);

    // Task inputs (written by the windows only while the engine is idle).
    QString FFileName;
    QByteArray FDataStream;
    QString FLogoNumbers;
    int32_t FLogoNumber = 0;
    QStringList FFileList, FKindList, FCommandList, FAddressList;
    // The settings window's parameter block, read by the tasks that send it.
    std::function<QByteArray()> ParamBlock;

    // Link state shared with the windows.
    std::atomic<bool> FOpened{false};
    std::atomic<int32_t> FRawReceive{0};
    std::atomic<bool> FIgnoreTimeout{false};
    QString BootReply();
    void SetBootReply(const QString& reply);

    // Link objects.
    TComm* FComm = nullptr;
    TUSBComm* FUSBComm = nullptr;

    // Receive handlers (main thread).
    void CommReceiveData(QObject* sender, const uint8_t* buffer, uint16_t len);
    void USBCommReceiveData(QObject* sender, const uint8_t* buffer, uint16_t len);
    void CommSendDataEmpty(QObject*) {}
    // Hot-plug handlers (main thread).
    void USBCommArrival(QObject* sender);
    void USBCommRemove(QObject* sender);
    void USBCommSendDataEmpty(QObject* sender);

    // The log of the current (or last) task.
    QStringList LogLines();

    // Ends the worker: a running task is finished first; sent messages keep
    // being delivered while waiting. Called by the destructor too.
    void Destroy();

    // Log and texts (worker thread, and the main thread's handlers).
    void AddLog(const QString& line);
    void LogHexDump(const uint8_t* data, int len);
    void LogStamped(const QString& prefix);  // prefix + time stamp
    void SetErrorText(const QString& text);
    void SetStatus(const QString& text, int32_t done, int32_t total, bool toPanel);
    void SetProgressKB(const QString& text, int32_t done, int32_t total, bool toPanel);

    // Task handlers (worker thread), named by the task catalogue.
    void TestConnection();
    void NotBuilt();
    // Setting packets, raw commands and the boot handshake
    void SetIp();
    void SetCodePage();
    void ChangeBaudRate();
    void SetDeviceSwitches();
    void RestoreDefaults();
    void SetBluetoothParams();
    void SetWifiIp();
    void CloseWifi();
    void SetInfraredParams();
    void SetDeviceParams();
    void SetSleepPowerOffTime();
    void SetAllParams();
    void SetWifiAp();
    void SendBluetoothCommands();
    void SetReceiptRecycleTime();
    void SetPaperSize();
    void SetEthernetSwitch();
    void SendRaw8DOff();
    void BluetoothHideOff();
    void BootHandshake();
    void SendRaw8DOn();
    void BluetoothHideOn();
    void SetSoftwareFlowControl();
    void SetHardwareFlowControl();
    // Memory read-back, file downloads and firmware updates
    void ReadMemory();
    void DownloadFont();
    void DownloadLogo();
    void ReadMemoryToFile();
    void UpdateFirmware();
    void UpdateFirmwareRaw();
    // Raw settings, printing, stream commands, logos and device options
    void SetBlackMarkMode();
    void CancelBlackMark();
    void SetBlackMarkSearchDistance();
    void SetBlackMarkWidth();
    void SetPrintStartPosition();
    void FindBlackMark();
    void SetNetSubnetMask();
    void SetNetGateway();
    void SetNetPort();
    void SetNetMac();
    void SetNetIp();
    void FindBlackMarkAndCut();
    void PrintTestPage();
    void DownloadNvBitImage();
    void SendStreamCommand();
    void EnableFeedKey();
    void DisableFeedKey();
    void GetClock();
    void PrintNvLogos();
    void SetDeviceOption();
    // The byte the printer's boot loader echoes when it is ready ('U').
    static constexpr uint8_t BootWakeUpByte = 0x55;
    // Rate in bit/s of a baud-rate code, 0 for a code without a rate.
    static int BaudRateOfCode(uint32_t code);
    // Main thread, when the main window leaves boot mode: ends the raw
    // capture and lets missing replies fail again. While a handshake runs
    // this takes effect when the handshake ends.
    void EndBootMode();
    // (end of task handlers)
    struct TSettingRow;  // one row of the single-packet setting table
    struct TRawCommandRow;  // one raw command: fixed bytes, block bytes appended, model query


    ILinkHost* Host() const { return FHost; }


private:
    // ---- engine operations; tests reach them through TCommThreadTestPeer ----
    // Link writes.
    // masked: a packet built here that carries passwords (logged with its
    // header only).
    // match: the reply the write asks for (any frame when not given); the
    // reply assembly takes no other until the next write.
    void WriteLink(const uint8_t* data, int len, bool masked = false, const Protocol::TReplyMatch& match = {});
    // Packets.
    void SendPacket(uint16_t command, uint32_t param1, uint32_t param2, const uint8_t* data, int len, int tries);
    // Only a reply with the query's command answers it; replyCarriesAddress:
    // also only one that carries parameter 1 (the address of a memory read).
    int QueryPacket(uint16_t command, uint32_t param1, uint32_t param2, uint8_t* buffer, int capacity, int len,
                    int tries, bool replyCarriesAddress = false);
    // Links.
    void OpenLink(const QString& portName, int baudRate, bool skipIdentification);
    // Closes the link once the serial port has taken every byte written;
    // bytes it could not take fail the task (ReportUnsent).
    void CloseLink();
    // Closes the link; a failure of the close never decides a task's
    // outcome (bytes written that the serial port never took do, through
    // CloseLink).
    void CloseLinkQuietly();
    // Waits until the serial port has taken every byte written (bounded by
    // their time on the line plus a margin), then closes it; false when
    // bytes were left, which are lost with the close.
    bool CloseSerialPort();
    // Waits as CloseSerialPort does, without closing.
    bool SerialAllTaken();
    // Bytes written that never left: the task fails with this, unless it
    // has failed already.
    void ReportUnsent();
    void ReopenSerial(const QString& portName);
    void ReadDeviceModel();
    void CheckConnection();

    // Sleep for a protocol wait given in milliseconds (scaled for tests). A
    // pause paces the printer: it keeps its length also while the engine is
    // being ended.
    void Pause(int ms);
    // One of the long waits (the printer restarting, writing its flash):
    // ends early when the engine is being ended, and then raises, so that
    // the task sends nothing more.
    void LongWait(int ms);
    // The engine is being ended (Destroy).
    bool Stopping() const { return FStopEvent.IsSet(); }
    int Scaled(int ms) const;
    // A reply wait given in milliseconds: scaled, but never below MinReplyWaitMs.
    int ReplyWait(int ms) const;

    // Reply buffer access (boot handshake, tests).
    uint8_t RxByte(int index);
    void FillRxBuffer(uint8_t value);

    // The link snapshot of the running task.
    const TLinkSnapshot& Snapshot() const { return FSnap; }
    // Sets the snapshot without starting a task, for driving the link
    // operations directly (tests; only while idle).
    void UseSnapshot(const TLinkSnapshot& snap) { FSnap = snap; }
    int32_t FParam1 = 0, FParam2 = 0;
    int32_t FBaudRate = 0;
    std::atomic<int32_t> FErrorCode{0};
    // A task handler that catches its own failures sets the outcome this way.
    void Fail(const Exception& e);
    // Outside a failure handler: "Undefined Error", outcome 2. Inside one, a
    // failure that carries a message gives outcome 1 with it.
    void FailUndefined();
    // Runs a task body the way every transfer task ends: a failure with a
    // text gives outcome 1, any other failure outcome 2, and the link is
    // closed on every path.
    void RunAndClose(const std::function<void()>& body);
    // Task helpers (worker thread).
    // Memory read-back, file downloads and firmware updates
    void ReadMemoryInto(uint16_t command, const std::function<void(const char*, int)>& keep);
    void DownloadFileList();
    bool ReconnectAfterWait(bool rawTask);
    // The closed-link report of a write-only link that is not open: the
    // windows learn of it by UM_LINKFAILED.
    void ReportLinkClosed();
    // Raw settings, printing, stream commands, logos and device options.
    // The raw commands of one shape share one routine driven by a table row.
    void RunRawCommandRow(const TRawCommandRow& row);
    // 1F, the command byte and the parameter block, written on the link as
    // it stands (the serial port reopened first).
    void RunNetAddressCommand(uint8_t command);
    // Setting packets, raw commands and the boot handshake
    void RunSettingPacket(const TSettingRow& row);
    // Open the link, write the bytes, close the link; a failure becomes the
    // task's outcome. True when the bytes went out without a failure.
    bool SendRawCommand(const uint8_t* data, int len, bool skipIdentification);
    bool SendRawCommand(const QByteArray& data, int len, bool skipIdentification);
    void SendRawPair(uint8_t b0, uint8_t b1);
    // Writes the bytes on the link in its current state, without opening
    // or closing it (raw pairs, the Ethernet address commands).
    void WriteRawInPlace(const uint8_t* data, int len);
    void SetFlowControl();
    void EnterBootMode(uint8_t wakeUpByte);
    bool FHandshakeActive = false;  // boot lock
    bool FBootEnded = false;        // boot lock
    // The link object of the running task's link kind.
    ILink& Link();
    TIdUDPClient& Udp() { return FUdp; }
    TnrLPT& Lpt() { return FLpt; }

    void Execute();
    // Hot plug (main thread): refills the USB box and reopens the device.
    void RefreshUsbDevices();
    void ReopenSerialPort(const QString& portName);
    TLinkWait WaitStreamAcknowledgement(const TLinkRequest& request);
    TLinkWait WaitStreamReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len);
    // Waits for the reply event: waitMs (scaled) and the line time of the
    // request and of the reply, whose length its header tells.
    TLinkWait WaitStreamFrame(int waitMs, int requestBytes);
    void RunTask(int task);
    void SaveLog();
    void Announce(const ExchangeLog::TStatusText& shown, int32_t done, int32_t total, bool toPanel);
    bool LogEnabled() const;
    int64_t NowMs() const;
    int ReceiveDatagram(uint8_t* buffer, int capacity, int timeoutMs);
    void LogReceived(const uint8_t* buffer, int len);
    void AssembleReply(const uint8_t* buffer, int len);

    ILinkHost* FHost;
    TEngineOptions FOptions;
    QString FLogDir;
    std::unique_ptr<TWindowMessenger> FMessenger;
    std::atomic<QObject*> FNotifyWnd;

    // Log (log lock).
    std::mutex FLogLock;
    ExchangeLog::TExchangeLog FLog;

    // Texts (text lock).
    std::mutex FTextLock;
    ExchangeLog::TStatusText FMainStatus, FParaStatus;
    QString FMainError, FParaError;
    int64_t FLastPost = INT64_MIN / 2;

    // Reply assembly (reply lock).
    std::mutex FRxLock;
    Protocol::TReplyAssembler FRx;
    TSyncEvent FRxEvent{true};

    std::mutex FBootLock;
    QString FBootReply;

    TLinkSnapshot FSnap;
    std::atomic<int32_t> FTask{ctNone};
    TSyncEvent FStartEvent{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FWorkerDone{false};
    bool FDestroyed = false;
    std::thread FWorker;

    TIdUDPClient FUdp;
    TnrLPT FLpt;
    // Ends every pause of the worker at once when the engine is told to stop.
    TSyncEvent FStopEvent{true};

    std::unique_ptr<ILink> FSerialLink, FNetLink, FUsbLink, FLptLink;

    friend struct TTaskCatalogue;
    friend class TSerialLink;
    friend class TNetLink;
    friend class TUsbLink;
    friend class TLptLink;
    friend struct TCommThreadTestPeer;
};

extern TCommThread* WorkerThread;
