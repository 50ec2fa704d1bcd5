#include "CommThread.h"

#include "ExchangeLog.h"
#include "IntConv.h"
#include "TaskCatalogue.h"
#include "USBComm.h"
#include "uDef.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>

TCommThread* WorkerThread = nullptr;

namespace {
const QString kUndefinedError = QStringLiteral("Undefined Error");
const QString kConnectingFailed = QStringLiteral("Connecting Failed");
const QString kDownloadDataFailed = QStringLiteral("Download Data Failed");
const QString kReceivedFailed = QStringLiteral("Received Failed");
const QString kNotAllSent = QStringLiteral("Send Data Failed: the serial port did not take every byte in time");
const QString kStopped = QStringLiteral("Stopped: the program is being closed");
// The serial port may take this much longer than the line needs for the
// bytes still to go before those count as lost.
constexpr int kSerialDrainMarginMs = 1000;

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

    FSerialLink = std::make_unique<TSerialLink>(*this);
    FNetLink = std::make_unique<TNetLink>(*this);
    FUsbLink = std::make_unique<TUsbLink>(*this);
    FLptLink = std::make_unique<TLptLink>(*this);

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
    FStopEvent.SetEvent();
    FStartEvent.SetEvent();
    // A worker inside a sent message must be able to finish, and the running
    // task still gets the printer's replies: the serial and USB ports hand
    // their blocks to this thread, which handles them while it waits (and
    // nothing else: no window event runs meanwhile).
    FMessenger->WaitDelivering([this] { return FWorkerDone.load(); },
                               [this] {
                                   QCoreApplication::sendPostedEvents(FComm, QEvent::MetaCall);
                                   QCoreApplication::sendPostedEvents(FUSBComm, QEvent::MetaCall);
                               });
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
    // Called in a handler of any other failure: one that carries a message
    // (a standard exception) is reported with it; only a failure without
    // text is undefined.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            if (!text.isEmpty()) {
                SetErrorText(text);
                FErrorCode.store(ecFailedWithText);
                return;
            }
        } catch (...) {
        }
    }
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

void TCommThread::LongWait(int ms)
{
    // The stop event is set only when the engine is told to end: the wait
    // then holds the worker up no longer.
    const int scaled = Scaled(ms);
    if (scaled > 0) FStopEvent.WaitFor(scaled);
    if (Stopping()) throw ECommunicationException(kStopped);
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

void TCommThread::WriteLink(const uint8_t* data, int len, bool masked, const Protocol::TReplyMatch& match)
{
    if (len < 0) len = 0;
    {
        std::lock_guard<std::mutex> lock(FRxLock);
        FRx.Reset(match);
        FRxEvent.ResetEvent();
    }
    // Packets that carry passwords are logged with their header only.
    const bool headerOnly = masked && Protocol::IsMaskedPacket(data, len);
    ILink& link = Link();
    if (!link.ReadyToWrite()) return;
    const int64_t sentAt = ExchangeLog::Now();
    // Only bytes that went out are recorded. The log lock is held from
    // before the hand-over: the record of a reply, logged as it comes in,
    // still follows it.
    {
        std::unique_lock<std::mutex> logLock(FLogLock);
        if (link.Write(data, len)) FLog.AddSend(data, len, headerOnly, sentAt);
    }
    link.WaitWritten();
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
        WriteLink(f, int(frame.size()), true);
        const TLinkWait w = Link().WaitAcknowledgement(TLinkRequest{command, int(frame.size()), {}});
        acknowledged = w == TLinkWait::Answered;
        if (w == TLinkWait::Broken) break;
    }
    if (!acknowledged && !FIgnoreTimeout.load()) throw ECommunicationException(kDownloadDataFailed);
}

int TCommThread::QueryPacket(uint16_t command, uint32_t param1, uint32_t param2, uint8_t* buffer, int capacity,
                             int len, int tries, bool replyCarriesAddress)
{
    if (len < 0) len = 0;
    if (len > Protocol::MaxQueryData || len > capacity) throw ECommunicationException(kReceivedFailed);
    const QByteArray frame = Protocol::BuildPacket(command, param1, param2, buffer, len);
    const auto* f = reinterpret_cast<const uint8_t*>(frame.constData());
    // A reply that comes after its wait must not be taken for a later
    // request's: only the reply to this command (and address) answers.
    const TLinkRequest request{command, int(frame.size()),
                               replyCarriesAddress ? Protocol::TReplyMatch::ForCommandAt(command, param1)
                                                   : Protocol::TReplyMatch::ForCommand(command)};
    for (int t = 0; t < tries; ++t) {
        WriteLink(f, int(frame.size()), true, request.Match);
        int m = 0;
        const TLinkWait w = Link().WaitReply(request, buffer, capacity, &m);
        if (w == TLinkWait::Answered) return m;
        if (w == TLinkWait::Broken) break;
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

ILink& TCommThread::Link()
{
    // The one place that asks which link the task runs on.
    switch (FSnap.Kind) {
    case TLinkKind::Net: return *FNetLink;
    case TLinkKind::LPT: return *FLptLink;
    case TLinkKind::USB: return *FUsbLink;
    case TLinkKind::Serial: break;
    }
    return *FSerialLink;
}

void TCommThread::OpenLink(const QString& portName, int /*baudRate*/, bool skipIdentification)
{
    Link().Open(portName, skipIdentification);
}

void TCommThread::CloseLink()
{
    // Bytes written that the serial port never took fail the task; the
    // close itself raises nothing for a closed link.
    const bool allTaken = Link().FinishWrites();
    Link().Close();
    FOpened.store(false);
    if (!allTaken) ReportUnsent();
}

void TCommThread::CloseLinkQuietly()
{
    try {
        CloseLink();
    } catch (...) {
        // Closing itself never decides a task's outcome.
    }
}

bool TCommThread::SerialAllTaken()
{
    return FComm->WaitAllTaken(kSerialDrainMarginMs);
}

bool TCommThread::CloseSerialPort()
{
    // The serial component throws away what it still holds when it closes.
    const bool allTaken = SerialAllTaken();
    FComm->Close();
    return allTaken;
}

void TCommThread::ReportUnsent()
{
    if (FErrorCode.load() != ecSuccess) return;
    SetErrorText(kNotAllSent);
    FErrorCode.store(ecFailedWithText);
}

void TCommThread::ReopenSerialPort(const QString& portName)
{
    FComm->CommName = portName;
    FComm->BaudRate = FBaudRate;
    if (FOpened.load() || FComm->IsOpen()) CloseSerialPort();
    FComm->Open();
    FOpened.store(true);
}

void TCommThread::ReopenSerial(const QString& portName)
{
    ReopenSerialPort(portName);
    if (LogEnabled()) Pause(30);
}

void TCommThread::ReportLinkClosed()
{
    SetErrorText(kConnectingFailed);
    FErrorCode.store(ecFailedWithText);
    FMessenger->SendMessage(NotifyWnd(), UM_LINKFAILED, 0, 0);
}

void TCommThread::ReadDeviceModel()
{
    uint8_t buf[Protocol::RxBufferSize] = {};
    for (int i = 0; i < 8; ++i) buf[i] = uint8_t(1u << i);
    const int m = QueryPacket(Protocol::pcReadDeviceModel, 0, 0, buf, sizeof buf, 8, 1);
    // The name is the reply's data (at most eight bytes) up to the first zero.
    char name[9] = {};
    std::memcpy(name, buf, size_t(std::clamp(m, 0, 8)));
    // Only the ASCII letters are raised, as in the firmware's model tag: a
    // byte of 0x80 and above stays what it is.
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    uDef::SetDeviceModel(QString::fromLatin1(name));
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
    if (Link().Test()) {
        FMessenger->SendMessage(NotifyWnd(), UM_LINKOK, 0, 0);
    } else {
        SetErrorText(kConnectingFailed);
        FErrorCode.store(ecFailedWithText);
        FMessenger->SendMessage(NotifyWnd(), UM_LINKFAILED, 0, 0);
    }
}
