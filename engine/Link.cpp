#include "Link.h"

#include "CommThread.h"
#include "ExchangeLog.h"
#include "USBComm.h"
#include "uDef.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

const QString kConnectingFailed = QStringLiteral("Connecting Failed");
constexpr int kLptSettleMs = 100;

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TLinkWait ToLinkWait(TWaitResult r)
{
    if (r == TWaitResult::wrSignaled) return TLinkWait::Answered;
    return r == TWaitResult::wrError ? TLinkWait::Broken : TLinkWait::NoAnswer;
}

// A datagram that starts like a reply frame of 16 bytes or more.
bool IsReplyDatagram(const uint8_t* buf, int n)
{
    return n >= Protocol::HeaderSize && buf[0] == 0x02 && buf[1] == 0x00;
}

}  // namespace

// ---------------------------------------------------------------------------
// Byte-stream links (serial, USB): the receive handler assembles the reply
// frame in the main thread and signals the reply event.

TLinkWait TCommThread::WaitStreamAcknowledgement(const TLinkRequest& request)
{
    // The stream command is not acknowledged by the printer: a short pause
    // stands for the acknowledgement.
    if (request.Command == Protocol::pcStreamCommand) {
        Pause(30);
        return TLinkWait::Answered;
    }
    return WaitStreamFrame(3000, request.Bytes);
}

TLinkWait TCommThread::WaitStreamReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len)
{
    // The assembler takes only the reply that request.Match names (set by
    // the write); a late reply to an earlier request is dropped there.
    const TLinkWait w = WaitStreamFrame(600, request.Bytes);
    if (w == TLinkWait::Answered) {
        std::lock_guard<std::mutex> lock(FRxLock);
        const int m = FRx.FRxLen;
        std::memcpy(buffer, FRx.FRxBuf + Protocol::HeaderSize, size_t(std::clamp(m, 0, capacity)));
        *len = m;
    }
    return w;
}

TLinkWait TCommThread::WaitStreamFrame(int waitMs, int requestBytes)
{
    // On top of the protocol's wait comes the time the request and the reply
    // take on the line at the task's rate: at 9600 bit/s a reply of 1000
    // data bytes needs 1.06 s. The reply counts as a bare header until its
    // header has come in and tells its length.
    const int64_t start = SteadyMs();
    const int wait = ReplyWait(waitMs);
    int replyBytes = Protocol::HeaderSize;
    for (;;) {
        const int64_t deadline = start + wait + Link().LineTimeMs(requestBytes + replyBytes);
        const int64_t left = std::max<int64_t>(0, deadline - SteadyMs());
        const TWaitResult r = FRxEvent.WaitFor(int(std::min<int64_t>(left, INT32_MAX)));
        if (r != TWaitResult::wrTimeout) return ToLinkWait(r);
        int pending = 0;
        {
            std::lock_guard<std::mutex> lock(FRxLock);
            pending = FRx.PendingFrameLength();
        }
        if (pending <= replyBytes) return TLinkWait::NoAnswer;
        replyBytes = pending;
    }
}

// ---------------------------------------------------------------------------
// Serial

void TSerialLink::Open(const QString& portName, bool skipIdentification)
{
    E.FComm->CommName = portName;
    E.FComm->BaudRate = E.FBaudRate;
    // A port left open by an earlier raw command or handshake is closed
    // too, so that the link can always be opened again.
    if (E.FOpened.load() || E.FComm->IsOpen()) E.CloseSerialPort();
    E.FComm->Open();
    E.FOpened.store(true);
    if (E.LogEnabled()) E.LogStamped(QStringLiteral("Open") + E.FComm->CommName);
    E.Pause(100);
    if (!skipIdentification) E.ReadDeviceModel();
}

void TSerialLink::Close()
{
    E.FComm->Close();
    if (E.FOpened.load() && E.LogEnabled())
        E.LogStamped(QStringLiteral("Close") + E.FComm->CommName);
}

bool TSerialLink::Test()
{
    const QString port = E.FSnap.PortName;
    bool pass = false;
    try {
        E.SetStatus(QStringLiteral("Checking") + port, 0, 0, false);
        Open(port, false);
        E.SetStatus(port + QStringLiteral("Found"), 0, 0, false);
        pass = true;
    } catch (...) {
    }
    E.CloseLinkQuietly();
    return pass;
}

bool TSerialLink::Write(const uint8_t* data, int len)
{
    for (int off = 0; off < len; off += 65535) {
        // A port that has gone away (unplugged: it closes by itself on the
        // hang-up) takes nothing: the task learns of it at once instead of
        // after its tries.
        if (!E.FComm->SendData(data + off, uint16_t(std::min(65535, len - off))))
            throw ECommunicationException(kConnectingFailed);
    }
    return true;
}

void TSerialLink::WaitWritten()
{
    // Wait for the send queue: at most 11 pauses of 10 ms, ending as soon as
    // the queue has drained.
    const int64_t start = SteadyMs();
    while (!E.FComm->SendDataEmpty() && SteadyMs() - start < 110)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool TSerialLink::FinishWrites()
{
    return E.SerialAllTaken();
}

TLinkWait TSerialLink::WaitAcknowledgement(const TLinkRequest& request)
{
    return E.WaitStreamAcknowledgement(request);
}

TLinkWait TSerialLink::WaitReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len)
{
    return E.WaitStreamReply(request, buffer, capacity, len);
}

int TSerialLink::LineTimeMs(int bytes) const
{
    const int64_t baud = E.FBaudRate;
    if (baud <= 0 || bytes <= 0) return 0;
    return int(std::min<int64_t>((int64_t(bytes) * 10 * 1000 + baud - 1) / baud, INT32_MAX));
}

bool TSerialLink::ReconnectAfterWait(bool, int waitMs)
{
    if (!E.CloseSerialPort()) {
        E.ReportUnsent();
        return false;
    }
    E.SetStatus(uDef::Get(uDef::sWaitMsg), 0, 0, false);
    E.LongWait(waitMs);
    E.FComm->Open();
    return true;
}

bool TSerialLink::CloseAndPause(int ms)
{
    const bool allTaken = E.CloseSerialPort();
    E.FOpened.store(false);
    E.Pause(ms);
    return allTaken;
}

bool TSerialLink::PrepareRawWrites(const QString& portName, bool handshake)
{
    // Every run writes on a freshly opened port, whether or not the run
    // before left it open; the port is left open and marked open, so that
    // the next task's opening closes it first.
    CloseAndPause(10);
    if (handshake) {
        E.ReopenSerial(portName);
        E.Pause(100);
    } else {
        E.ReopenSerialPort(portName);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Ethernet (UDP)

void TNetLink::Open(const QString&, bool skipIdentification)
{
    E.FOpened.store(true);
    E.FUdp.SetActive(false);
    E.FUdp.Host = E.FSnap.IPAddress;
    E.FUdp.Port = E.FSnap.IPPort;
    E.FUdp.SetActive(true);
    if (!skipIdentification) E.ReadDeviceModel();
}

void TNetLink::Close()
{
    E.FUdp.SetActive(false);
}

bool TNetLink::Test()
{
    const QByteArray ip = E.FSnap.IPAddress.toLocal8Bit();
    const int port = E.FSnap.IPPort;
    bool pass = false;
    try {
        E.SetStatus(QString::asprintf("Checking%s:%d", ip.constData(), port), 0, 0, false);
        Open(QString(), false);
        E.SetStatus(QString::asprintf("%s:%d Found", ip.constData(), port), 0, 0, false);
        pass = true;
    } catch (...) {
    }
    E.CloseLinkQuietly();
    return pass;
}

bool TNetLink::Write(const uint8_t* data, int len)
{
    // A failed send is swallowed: the reply wait that follows fails by time-out.
    return E.FUdp.SendBuffer(data, len);
}

TLinkWait TNetLink::WaitAcknowledgement(const TLinkRequest&)
{
    uint8_t buf[Protocol::UdpBufferSize];
    const int n = E.ReceiveDatagram(buf, sizeof buf, E.ReplyWait(1000));
    return IsReplyDatagram(buf, n) ? TLinkWait::Answered : TLinkWait::NoAnswer;
}

TLinkWait TNetLink::WaitReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len)
{
    uint8_t buf[Protocol::UdpBufferSize];
    const int64_t deadline = SteadyMs() + E.ReplyWait(3000);
    int n = 0;
    for (;;) {
        const int64_t left = std::max<int64_t>(0, deadline - SteadyMs());
        n = E.ReceiveDatagram(buf, sizeof buf, int(std::min<int64_t>(left, INT32_MAX)));
        if (n <= 0) return TLinkWait::NoAnswer;
        if (IsReplyDatagram(buf, n) && request.Match.Matches(buf)) break;
        // Not the reply asked for (a late one to an earlier request, say):
        // dropped, and the wait goes on within the same time limit.
        if (SteadyMs() >= deadline) return TLinkWait::NoAnswer;
    }
    const int m = std::min(buf[12] + 256 * buf[13], n - Protocol::HeaderSize);
    {
        std::lock_guard<std::mutex> lock(E.FRxLock);
        E.FRx.FRxLen = m;
    }
    std::memcpy(buffer, buf + Protocol::HeaderSize, size_t(std::clamp(m, 0, capacity)));
    *len = m;
    return TLinkWait::Answered;
}

bool TNetLink::ReconnectAfterWait(bool, int waitMs)
{
    E.FUdp.SetActive(false);
    E.SetStatus(uDef::Get(uDef::sWaitMsg), 0, 0, false);
    E.LongWait(waitMs);
    E.FUdp.SetActive(true);
    return true;
}

bool TNetLink::PrepareRawWrites(const QString&, bool)
{
    // The UDP client is freed when a link closes: raw writes take it up for
    // the printer address of this task's link settings.
    if (E.FUdp.Active()) return false;
    E.FUdp.Host = E.FSnap.IPAddress;
    E.FUdp.Port = E.FSnap.IPPort;
    E.FUdp.SetActive(true);
    return true;
}

void TNetLink::ReleaseRawWrites()
{
    E.FUdp.SetActive(false);
}

// ---------------------------------------------------------------------------
// USB

void TUsbLink::Open(const QString&, bool)
{
    // The device stays open from one task to the next; the printer is
    // identified at every opening, whatever the caller asked.
    E.FUSBComm->SelectDevice(E.FHost ? E.FHost->UsbDevice() : QString());
    if (E.FOpened.load()) E.FUSBComm->Close();
    E.FUSBComm->Open();
    E.FOpened.store(true);
    E.Pause(100);
    E.ReadDeviceModel();
}

void TUsbLink::Close()
{
    // The USB device stays open between tasks; only the serial component
    // is closed, as on the serial link.
    E.FComm->Close();
    if (E.FOpened.load() && E.LogEnabled())
        E.LogStamped(QStringLiteral("Close") + E.FComm->CommName);
}

bool TUsbLink::Test()
{
    bool pass = false;
    for (int i = 0; i < 3 && !pass; ++i) {
        try {
            Open(QString(), false);
            pass = E.FOpened.load();
        } catch (...) {
        }
        E.CloseLinkQuietly();
    }
    return pass;
}

bool TUsbLink::Write(const uint8_t* data, int len)
{
    bool written = true;
    for (int off = 0; off < len; off += 65535)
        written = E.FUSBComm->SendData(data + off, uint16_t(std::min(65535, len - off))) && written;
    return written;
}

TLinkWait TUsbLink::WaitAcknowledgement(const TLinkRequest& request)
{
    return E.WaitStreamAcknowledgement(request);
}

TLinkWait TUsbLink::WaitReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len)
{
    return E.WaitStreamReply(request, buffer, capacity, len);
}

bool TUsbLink::ReconnectAfterWait(bool, int waitMs)
{
    E.FUSBComm->Close();
    E.SetStatus(uDef::Get(uDef::sWaitMsg), 0, 0, false);
    E.LongWait(waitMs);
    E.FUSBComm->Open();
    return true;
}

bool TUsbLink::PrepareRawWrites(const QString&, bool)
{
    // The device normally stays open between tasks; one that is not open yet
    // is opened (without identification) and left open like at any opening.
    if (!E.FUSBComm->IsOpen()) {
        E.FUSBComm->SelectDevice(E.FHost ? E.FHost->UsbDevice() : QString());
        E.FUSBComm->Open();
    }
    return false;
}

// ---------------------------------------------------------------------------
// Parallel (write-only)

void TLptLink::Open(const QString&, bool)
{
    const int portNo = E.FHost ? E.FHost->LptNo() : 1;
    // The probe: a port that cannot be opened leaves the link closed without
    // a failure; the writes that follow report it. The parallel link is
    // never identified.
    if (!E.FLpt.Probe(portNo)) return;
    E.FOpened.store(true);
    E.FLpt.SetActive(false);
    E.FLpt.LptPortNo = portNo & 0xFF;
    E.FLpt.SetActive(true);
    E.Pause(100);
}

void TLptLink::Close()
{
    E.FLpt.SetActive(false);
}

bool TLptLink::Test()
{
    const int portNo = E.FHost ? E.FHost->LptNo() : 1;
    bool pass = false;
    try {
        E.SetStatus(QString::asprintf("Checking%s%d", "LPT", portNo), 0, 0, false);
        Open(QString(), false);
        if (E.FOpened.load()) {
            E.SetStatus(QString::asprintf("%s%d Found", "LPT", portNo), 0, 0, false);
            pass = true;
        }
    } catch (...) {
    }
    E.CloseLinkQuietly();
    return pass;
}

bool TLptLink::ReadyToWrite()
{
    if (E.FOpened.load()) return true;
    // Nothing is written: the closed link is reported, and the caller goes
    // on (the task ends with the report's outcome).
    E.ReportLinkClosed();
    return false;
}

bool TLptLink::Write(const uint8_t* data, int len)
{
    // A failed write is swallowed, as on the Ethernet link.
    return E.FLpt.Write(data, len);
}

TLinkWait TLptLink::WaitAcknowledgement(const TLinkRequest&)
{
    // The printer does not answer on this link: the pause after each
    // command stands for the acknowledgement.
    E.Pause(std::max(0, uDef::LptInterval.load()));
    return TLinkWait::Answered;
}

TLinkWait TLptLink::WaitReply(const TLinkRequest&, uint8_t*, int, int* len)
{
    E.Pause(100);
    *len = 0;
    return TLinkWait::Answered;
}

bool TLptLink::ReconnectAfterWait(bool rawTask, int waitMs)
{
    if (!rawTask && !E.FOpened.load()) {
        E.ReportLinkClosed();
        return false;
    }
    E.SetStatus(uDef::Get(uDef::sWaitMsg), 0, 0, false);
    E.LongWait(waitMs);
    const int portNo = E.FHost ? E.FHost->LptNo() : 1;
    // Task 25 opened no link before: the port is probed first, as an
    // opening does.
    if (rawTask && !E.FLpt.Probe(portNo)) {
        E.ReportLinkClosed();
        return false;
    }
    E.FLpt.SetActive(false);
    E.FLpt.LptPortNo = portNo & 0xFF;
    E.FLpt.SetActive(true);
    E.FOpened.store(true);
    E.Pause(kLptSettleMs);
    return true;
}

bool TLptLink::PrepareRawWrites(const QString&, bool)
{
    // The parallel link is not open here; the writes report the closed link.
    return false;
}
