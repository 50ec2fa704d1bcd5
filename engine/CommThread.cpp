#include "CommThread.h"

#include "ExchangeLog.h"
#include "IntConv.h"
#include "TaskCatalogue.h"
#include "USBComm.h"
#include "uDef.h"

#include <QFile>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstring>

TCommThread* WorkerThread = nullptr;

namespace {
const QString kUndefinedError = QStringLiteral("Undefined Error");
const QString kConnectingFailed = QStringLiteral("Connecting Failed");
const QString kDownloadDataFailed = QStringLiteral("Download Data Failed");
const QString kReceivedFailed = QStringLiteral("Received Failed");

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// ---------------------------------------------------------------------------
// Creation, start, worker loop, destruction

TCommThread::TCommThread(ILinkHost* host, QObject* notifyWnd, TEngineOptions options)
    : FHost(host), FOptions(std::move(options)), FNotifyWnd(notifyWnd)
{
    if (!FOptions.NowMs) FOptions.NowMs = SteadyMs;
    FLogDir = FHost ? FHost->LogFolder() : QString();
    FMessenger = std::make_unique<TWindowMessenger>();

    FComm = new TComm();
    FComm->OnReceiveData = [this](QObject* s, const uint8_t* b, uint16_t n) { CommReceiveData(s, b, n); };
    FComm->OnSendDataEmpty = [this](QObject* s) { CommSendDataEmpty(s); };
    FComm->Inx_XonXoffFlow = false;
    FComm->Outx_XonXoffFlow = false;
    FComm->DtrControl = TComm::DtrDisable;
    FComm->RtsControl = TComm::RtsDisable;
    FComm->SetReadTimeouts(20, 0, 0);

    FUSBComm = new TUSBComm(nullptr, FOptions.UsbPlatform);
    FUSBComm->OnReceiveData = [this](QObject* s, const uint8_t* b, uint16_t n) { USBCommReceiveData(s, b, n); };
    FUSBComm->OnUSBRemove = [this](QObject* s) { USBCommRemove(s); };
    FUSBComm->OnUSBArrival = [this](QObject* s) { USBCommArrival(s); };
    FUSBComm->OnSendDataEmpty = [this](QObject* s) { USBCommSendDataEmpty(s); };
    FUSBComm->PID.clear();
    FUSBComm->Vid.clear();

    if (FHost) {
        try {
            QStringList names;
            FUSBComm->ListDevices(names);
            if (!names.isEmpty()) FHost->SetUsbDeviceItems(FHost->UsbDeviceItems() + names);
        } catch (const Exception&) {
            // No USB listing at start-up: the box stays empty; hot plug refills it.
        }
    }

    FWorker = std::thread([this] { Execute(); });
}

TCommThread::~TCommThread()
{
    Destroy();
}

void TCommThread::Destroy()
{
    if (FDestroyed) return;
    FDestroyed = true;
    FTerminated.store(true);
    FStartEvent.SetEvent();
    // A worker inside a sent message must be able to finish.
    FMessenger->WaitDelivering([this] { return FWorkerDone.load(); });
    if (FWorker.joinable()) FWorker.join();
    FComm->Close();
    delete FComm;
    FComm = nullptr;
    FUdp.SetActive(false);
    FLpt.SetActive(false);
    FUSBComm->Close();
    delete FUSBComm;
    FUSBComm = nullptr;
}

bool TCommThread::StartTask(int task, int32_t param1, int32_t param2)
{
    if (FDestroyed || FTask.load() != ctNone || task < ctFirstTask || task > ctLastTask) return false;
    if (FHost) FSnap = FHost->TakeLinkSnapshot();
    FParam1 = param1;
    FParam2 = param2;
    FTask.store(task);
    FStartEvent.SetEvent();
    return true;
}

void TCommThread::Execute()
{
    for (;;) {
        FStartEvent.WaitFor(-1);
        // An accepted start runs even when the end was asked for meanwhile.
        const int task = FTask.load();
        if (task != ctNone) RunTask(task);
        if (FTerminated.load()) break;
    }
    FWorkerDone.store(true);
    FMessenger->Wake();
}

void TCommThread::RunTask(int task)
{
    {
        std::lock_guard<std::mutex> lock(FLogLock);
        FLog.Clear();
    }
    FComm->SetReadTimeouts(1, 0, 0);
    try {
        FBaudRate = StrToInt(FSnap.BaudText);
        const TTaskEntry* entry = FindTask(task);
        if (entry && entry->Handler) (this->*(entry->Handler))();
        else NotBuilt();
    } catch (const Exception& e) {
        Fail(e);
    } catch (...) {
        FailUndefined();
    }
    SaveLog();
    const int32_t outcome = FErrorCode.load();
    if (outcome != ecSuccess) FMessenger->PostMessage(NotifyWnd(), UM_TASKFAILED, outcome, 0);
    else FMessenger->SendMessage(NotifyWnd(), UM_TASKDONE, 0, 0);
    FErrorCode.store(ecSuccess);
    FTask.store(ctNone);
    FComm->SetReadTimeouts(20, 0, 0);
}

void TCommThread::Fail(const Exception& e)
{
    SetErrorText(e.Message());
    FErrorCode.store(ecFailedWithText);
}

void TCommThread::FailUndefined()
{
    SetErrorText(kUndefinedError);
    FErrorCode.store(ecUndefined);
}

void TCommThread::NotBuilt()
{
    FailUndefined();
}

void TCommThread::SaveLog()
{
    // The lines are made from the records and written in pieces through a
    // save file: the earlier debug.log stays whole until the new one is
    // complete, and a link planted at its name is replaced, not followed.
    // Only taking the snapshot holds the log lock: blocks that the main
    // thread logs meanwhile never wait for the disk. (The log is emptied
    // only here in the worker, at the next task start.)
    ExchangeLog::TExchangeLog::TSnapshot records;
    {
        std::lock_guard<std::mutex> lock(FLogLock);
        records = FLog.Snapshot();
    }
    records.Save(FLogDir + QStringLiteral("debug.log"));
}

QStringList TCommThread::LogLines()
{
    std::lock_guard<std::mutex> lock(FLogLock);
    return FLog.Lines();
}

// ---------------------------------------------------------------------------
// Time

int TCommThread::Scaled(int ms) const
{
    if (ms <= 0) return 0;
    return int(std::lround(ms * FOptions.TimeScale));
}

int TCommThread::ReplyWait(int ms) const
{
    return std::max(Scaled(ms), FOptions.MinReplyWaitMs);
}

void TCommThread::Pause(int ms)
{
    const int scaled = Scaled(ms);
    if (scaled > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

QDateTime TCommThread::Now() const
{
    return QDateTime::currentDateTime();
}

int64_t TCommThread::NowMs() const
{
    return FOptions.NowMs();
}

bool TCommThread::LogEnabled() const
{
    return FTask.load() != ctNone;
}

// ---------------------------------------------------------------------------
// Texts

QString TCommThread::StatusText(TTextWindow w)
{
    std::lock_guard<std::mutex> lock(FTextLock);
    return w == TTextWindow::Main ? FMainStatus.Text() : FParaStatus.Text();
}

QString TCommThread::ErrorText(TTextWindow w)
{
    std::lock_guard<std::mutex> lock(FTextLock);
    return w == TTextWindow::Main ? FMainError : FParaError;
}

void TCommThread::SetWindowTexts(TTextWindow w, const QString& status, const QString& error)
{
    std::lock_guard<std::mutex> lock(FTextLock);
    if (w == TTextWindow::Main) {
        FMainStatus = status;
        FMainError = error;
    } else {
        FParaStatus = status;
        FParaError = error;
    }
}

void TCommThread::SetErrorText(const QString& text)
{
    std::lock_guard<std::mutex> lock(FTextLock);
    FMainError = text;
    FParaError = text;
}

void TCommThread::SetStatus(const QString& text, int32_t done, int32_t total, bool toPanel)
{
    Announce(ExchangeLog::TStatusText::Make(text, done, total, ExchangeLog::TStatusText::Progress256), done, total,
             toPanel);
}

void TCommThread::SetProgressKB(const QString& text, int32_t done, int32_t total, bool toPanel)
{
    Announce(ExchangeLog::TStatusText::Make(text, done, total, ExchangeLog::TStatusText::ProgressKB), done, total,
             toPanel);
}

void TCommThread::Announce(const ExchangeLog::TStatusText& pending, int32_t done, int32_t total, bool toPanel)
{
    // The text is stored unformatted: a step that is not announced is
    // usually replaced before anybody reads it.
    if (toPanel) {
        const QString shown = pending.Text();
        // The download label goes to panel 1 of the settings window, set in
        // the main thread; nothing is posted.
        ILinkHost* host = FHost;
        QMetaObject::invokeMethod(
            FMessenger.get(), [host, shown] { if (host) host->SetPanel1Text(shown); }, Qt::QueuedConnection);
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(FTextLock);
        FMainStatus = pending;
        FParaStatus = pending;
        // At most one announcement per 70 ms, except the step that reaches the total.
        const int64_t now = NowMs();
        if (now - FLastPost > 70 || done >= total) {
            FLastPost = now;
            post = true;
        }
    }
    if (post) FMessenger->PostMessage(NotifyWnd(), UM_STATUSTEXT, 0, 0);
}

// ---------------------------------------------------------------------------
// Log

void TCommThread::AddLog(const QString& line)
{
    std::lock_guard<std::mutex> lock(FLogLock);
    FLog.AddLine(line);
}

void TCommThread::LogStamped(const QString& prefix)
{
    const int64_t at = ExchangeLog::Now();
    std::lock_guard<std::mutex> lock(FLogLock);
    FLog.AddStamped(prefix, at);
}

void TCommThread::LogHexDump(const uint8_t* data, int len)
{
    std::lock_guard<std::mutex> lock(FLogLock);
    FLog.AddDump(data, len);
}

// ---------------------------------------------------------------------------
// Link writes

void TCommThread::WriteLink(const uint8_t* data, int len)
{
    if (len < 0) len = 0;
    {
        std::lock_guard<std::mutex> lock(FRxLock);
        FRx.Reset();
        FRxEvent.ResetEvent();
    }
    // Packets that carry passwords are logged with their header only.
    const bool masked = Protocol::IsMaskedPacket(data, len);
    const int64_t sentAt = ExchangeLog::Now();
    // On the answering links the record is stored once the bytes are on
    // their way. The log lock is held from before the hand-over: the record
    // of a reply, logged as it comes in, still follows it.
    std::unique_lock<std::mutex> logLock(FLogLock);
    auto logSent = [&] {
        FLog.AddSend(data, len, masked, sentAt);
        logLock.unlock();
    };
    if (FSnap.UseNet) {
        FUdp.SendBuffer(data, len);
        logSent();
    } else if (FSnap.UseLPT) {
        logSent();
        if (FOpened.load()) {
            FLpt.Write(data, len);
        } else {
            SetErrorText(kConnectingFailed);
            FErrorCode.store(ecFailedWithText);
            FMessenger->SendMessage(NotifyWnd(), UM_LINKFAILED, 0, 0);
        }
    } else if (FSnap.UseUSB) {
        for (int off = 0; off < len; off += 65535) FUSBComm->SendData(data + off, uint16_t(std::min(65535, len - off)));
        logSent();
    } else {
        for (int off = 0; off < len; off += 65535) FComm->SendData(data + off, uint16_t(std::min(65535, len - off)));
        logSent();
        // Wait for the send queue: at most 11 pauses of 10 ms, ending as soon
        // as the queue has drained.
        const int64_t start = SteadyMs();
        while (!FComm->SendDataEmpty() && SteadyMs() - start < 110)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---------------------------------------------------------------------------
// Packets

int TCommThread::ReceiveDatagram(uint8_t* buffer, int capacity, int timeoutMs)
{
    const int n = FUdp.ReceiveBuffer(buffer, capacity, timeoutMs);
    if (n >= 1) LogReceived(buffer, std::min(n, capacity));
    return std::min(n, capacity);
}

void TCommThread::SendPacket(uint16_t command, uint32_t param1, uint32_t param2, const uint8_t* data, int len,
                             int tries)
{
    if (len < 0) len = 0;
    // The frame buffer holds at most MaxSendData data bytes; a longer block
    // is refused instead of being cut.
    if (len > Protocol::MaxSendData) throw ECommunicationException(kDownloadDataFailed);
    const QByteArray frame = Protocol::BuildPacket(command, param1, param2, data, len);
    const auto* f = reinterpret_cast<const uint8_t*>(frame.constData());
    bool acknowledged = false;
    for (int t = 0; t < tries && !acknowledged; ++t) {
        WriteLink(f, int(frame.size()));
        if (FSnap.UseNet) {
            uint8_t buf[Protocol::UdpBufferSize];
            const int n = ReceiveDatagram(buf, sizeof buf, ReplyWait(1000));
            acknowledged = n >= 16 && buf[0] == 0x02 && buf[1] == 0x00;
        } else if (FSnap.UseLPT) {
            Pause(std::max(0, uDef::LptInterval.load()));
            acknowledged = true;
        } else if (command == Protocol::pcStreamCommand) {
            Pause(30);
            acknowledged = true;
        } else {
            const TWaitResult r = FRxEvent.WaitFor(ReplyWait(3000));
            if (r == TWaitResult::wrSignaled) acknowledged = true;
            else if (r == TWaitResult::wrError) break;
        }
    }
    if (!acknowledged && !FIgnoreTimeout.load()) throw ECommunicationException(kDownloadDataFailed);
}

int TCommThread::QueryPacket(uint16_t command, uint32_t param1, uint32_t param2, uint8_t* buffer, int capacity,
                             int len, int tries)
{
    if (len < 0) len = 0;
    if (len > Protocol::MaxQueryData || len > capacity) throw ECommunicationException(kReceivedFailed);
    const QByteArray frame = Protocol::BuildPacket(command, param1, param2, buffer, len);
    const auto* f = reinterpret_cast<const uint8_t*>(frame.constData());
    for (int t = 0; t < tries; ++t) {
        WriteLink(f, int(frame.size()));
        if (FSnap.UseNet) {
            uint8_t buf[Protocol::UdpBufferSize];
            const int n = ReceiveDatagram(buf, sizeof buf, ReplyWait(3000));
            if (n >= 16 && buf[0] == 0x02 && buf[1] == 0x00) {
                int m = buf[12] + 256 * buf[13];
                m = std::min(m, n - 16);
                {
                    std::lock_guard<std::mutex> lock(FRxLock);
                    FRx.FRxLen = m;
                }
                std::memcpy(buffer, buf + 16, size_t(std::min(m, capacity)));
                return m;
            }
        } else if (FSnap.UseLPT) {
            Pause(100);
            return 0;
        } else {
            const TWaitResult r = FRxEvent.WaitFor(ReplyWait(600));
            if (r == TWaitResult::wrSignaled) {
                std::lock_guard<std::mutex> lock(FRxLock);
                const int m = FRx.FRxLen;
                std::memcpy(buffer, FRx.FRxBuf + Protocol::HeaderSize, size_t(std::min(m, capacity)));
                return m;
            }
            if (r == TWaitResult::wrError) break;
        }
    }
    if (FIgnoreTimeout.load()) return 0;
    FOpened.store(false);
    throw ECommunicationException(kReceivedFailed);
}

// ---------------------------------------------------------------------------
// Reply assembly (main thread)

void TCommThread::CommReceiveData(QObject*, const uint8_t* buffer, uint16_t len)
{
    if (FRawReceive.load() == 1) {
        // Boot handshake: every byte is kept at the fill position, and the
        // block then also passes the frame assembly (and is logged again).
        LogReceived(buffer, len);
        std::lock_guard<std::mutex> lock(FRxLock);
        FRx.StoreRaw(buffer, len);
    } else if (FTask.load() == ctNone) {
        if (FHost) FHost->DumpToMemo(buffer, len);
        return;
    }
    AssembleReply(buffer, len);
}

void TCommThread::USBCommReceiveData(QObject*, const uint8_t* buffer, uint16_t len)
{
    if (FTask.load() == ctNone) {
        if (FHost) FHost->DumpToMemo(buffer, len);
        return;
    }
    AssembleReply(buffer, len);
}

void TCommThread::LogReceived(const uint8_t* buffer, int len)
{
    const int64_t at = ExchangeLog::Now();
    std::lock_guard<std::mutex> lock(FLogLock);
    FLog.AddReceive(buffer, len, at);
}

void TCommThread::AssembleReply(const uint8_t* buffer, int len)
{
    // The block is logged first and stored afterwards: the log lock and the
    // reply lock are never held together.
    LogReceived(buffer, len);
    std::lock_guard<std::mutex> lock(FRxLock);
    if (FRx.Feed(buffer, len)) FRxEvent.SetEvent();
}

uint8_t TCommThread::RxByte(int index)
{
    std::lock_guard<std::mutex> lock(FRxLock);
    return index >= 0 && index < Protocol::RxBufferSize ? FRx.FRxBuf[index] : 0;
}

void TCommThread::FillRxBuffer(uint8_t value)
{
    std::lock_guard<std::mutex> lock(FRxLock);
    std::memset(FRx.FRxBuf, value, sizeof FRx.FRxBuf);
}

QString TCommThread::BootReply()
{
    std::lock_guard<std::mutex> lock(FBootLock);
    return FBootReply;
}

void TCommThread::SetBootReply(const QString& reply)
{
    std::lock_guard<std::mutex> lock(FBootLock);
    FBootReply = reply;
}

// ---------------------------------------------------------------------------
// Links

void TCommThread::OpenLink(const QString& portName, int /*baudRate*/, bool skipIdentification)
{
    if (FSnap.UseNet) {
        FOpened.store(true);
        FUdp.SetActive(false);
        FUdp.Host = FSnap.IPAddress;
        FUdp.Port = FSnap.IPPort;
        FUdp.SetActive(true);
        if (!skipIdentification) ReadDeviceModel();
    } else if (FSnap.UseLPT) {
        const int portNo = FHost ? FHost->LptNo() : 1;
        // The probe: a port that cannot be opened leaves the link closed
        // without a failure; the writes that follow report it.
        if (!FLpt.Probe(portNo)) return;
        FOpened.store(true);
        FLpt.SetActive(false);
        FLpt.LptPortNo = portNo & 0xFF;
        FLpt.SetActive(true);
        Pause(100);
    } else if (FSnap.UseUSB) {
        FUSBComm->SelectDevice(FHost ? FHost->UsbDevice() : QString());
        if (FOpened.load()) FUSBComm->Close();
        FUSBComm->Open();
        FOpened.store(true);
        Pause(100);
        ReadDeviceModel();
    } else {
        FComm->CommName = portName;
        FComm->BaudRate = FBaudRate;
        // A port left open by an earlier raw command or handshake is closed
        // too, so that the link can always be opened again.
        if (FOpened.load() || FComm->IsOpen()) FComm->Close();
        FComm->Open();
        FOpened.store(true);
        if (LogEnabled()) LogStamped(QStringLiteral("Open") + FComm->CommName);
        Pause(100);
        if (!skipIdentification) ReadDeviceModel();
    }
}

void TCommThread::CloseLink()
{
    if (FSnap.UseNet) {
        FUdp.SetActive(false);
    } else if (FSnap.UseLPT) {
        FLpt.SetActive(false);
    } else {
        FComm->Close();
        if (FOpened.load() && LogEnabled())
            LogStamped(QStringLiteral("Close") + FComm->CommName);
    }
    FOpened.store(false);
}

void TCommThread::CloseLinkQuietly()
{
    try {
        CloseLink();
    } catch (...) {
        // Closing never decides a task's outcome.
    }
}

void TCommThread::ReopenSerial(const QString& portName)
{
    FComm->CommName = portName;
    FComm->BaudRate = FBaudRate;
    if (FOpened.load() || FComm->IsOpen()) FComm->Close();
    FComm->Open();
    FOpened.store(true);
    if (LogEnabled()) Pause(30);
}

void TCommThread::ReadDeviceModel()
{
    uint8_t buf[Protocol::RxBufferSize] = {};
    for (int i = 0; i < 8; ++i) buf[i] = uint8_t(1u << i);
    const int m = QueryPacket(Protocol::pcReadDeviceModel, 0, 0, buf, sizeof buf, 8, 1);
    // The name is the reply's data (at most eight bytes) up to the first zero.
    char name[9] = {};
    std::memcpy(name, buf, size_t(std::clamp(m, 0, 8)));
    uDef::SetDeviceModel(QString::fromLatin1(name).toUpper());
}

void TCommThread::CheckConnection()
{
    try {
        SetStatus(uDef::Get(uDef::sMsg3), 0, 0, false);
        SendPacket(Protocol::pcCheckConnection, 0, 0, nullptr, 0, 3);
        SetStatus(uDef::Get(uDef::sMsg4), 0, 0, false);
    } catch (...) {
        throw ESetBaudRateException(kConnectingFailed);
    }
    Pause(300);
}

// ---------------------------------------------------------------------------
// Task 1: the link test

void TCommThread::TestConnection()
{
    bool pass = false;
    if (FSnap.UseNet) {
        const QByteArray ip = FSnap.IPAddress.toLocal8Bit();
        try {
            SetStatus(QString::asprintf("Checking%s:%d", ip.constData(), FSnap.IPPort), 0, 0, false);
            OpenLink(QString(), FBaudRate, false);
            SetStatus(QString::asprintf("%s:%d Found", ip.constData(), FSnap.IPPort), 0, 0, false);
            pass = true;
        } catch (...) {
        }
        CloseLinkQuietly();
    } else if (FSnap.UseLPT) {
        const int portNo = FHost ? FHost->LptNo() : 1;
        try {
            SetStatus(QString::asprintf("Checking%s%d", "LPT", portNo), 0, 0, false);
            OpenLink(QString(), FBaudRate, false);
            if (FOpened.load()) {
                SetStatus(QString::asprintf("%s%d Found", "LPT", portNo), 0, 0, false);
                pass = true;
            }
        } catch (...) {
        }
        CloseLinkQuietly();
    } else if (FSnap.UseUSB) {
        for (int i = 0; i < 3 && !pass; ++i) {
            try {
                OpenLink(QString(), FBaudRate, false);
                pass = FOpened.load();
            } catch (...) {
            }
            CloseLinkQuietly();
        }
    } else {
        try {
            SetStatus(QStringLiteral("Checking") + FSnap.PortName, 0, 0, false);
            OpenLink(FSnap.PortName, FBaudRate, false);
            SetStatus(FSnap.PortName + QStringLiteral("Found"), 0, 0, false);
            pass = true;
        } catch (...) {
        }
        CloseLinkQuietly();
    }
    if (pass) {
        FMessenger->SendMessage(NotifyWnd(), UM_LINKOK, 0, 0);
    } else {
        SetErrorText(kConnectingFailed);
        FErrorCode.store(ecFailedWithText);
        FMessenger->SendMessage(NotifyWnd(), UM_LINKFAILED, 0, 0);
    }
}
