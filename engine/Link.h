#pragma once
// The links the engine talks over. Each link kind is one small class behind
// ILink; the engine picks the object of the task's link kind in one place
// (TCommThread::Link) and otherwise asks the link what it can do, never
// which kind it is.
//
// The link objects work on the engine's own devices (the serial component,
// the UDP client, the parallel port and the USB port) and report through the
// engine's texts and messages, so they are the engine's friends.
#include "Protocol.h"

#include <QString>

#include <cstdint>

class TCommThread;

enum class TLinkKind { Serial, Net, USB, LPT };

// What a link can do.
enum TLinkCap : unsigned {
    lcAnswers = 1u << 0,     // the printer's replies come back; without it the link is write-only
    lcDatagrams = 1u << 1,   // the worker receives whole datagrams itself; else a byte stream
    lcReopens = 1u << 2,     // raw writes go out on a port opened afresh (the serial port)
    lcIdentifies = 1u << 3,  // the printer's model can be asked on this link
};

// How a wait for the printer ended.
enum class TLinkWait { Answered, NoAnswer, Broken };

// A packet that has been written, as the wait for its answer needs it.
struct TLinkRequest {
    uint16_t Command = 0;
    int Bytes = 0;               // the whole frame
    Protocol::TReplyMatch Match;  // the reply that answers it
};

class ILink {
public:
    explicit ILink(TCommThread& engine) : E(engine) {}
    virtual ~ILink() = default;
    ILink(const ILink&) = delete;
    ILink& operator=(const ILink&) = delete;

    virtual TLinkKind Kind() const = 0;
    virtual unsigned Caps() const = 0;
    bool Answers() const { return (Caps() & lcAnswers) != 0; }
    bool IsWriteOnly() const { return !Answers(); }
    bool IsDatagram() const { return (Caps() & lcDatagrams) != 0; }
    bool ReopensForRawWrites() const { return (Caps() & lcReopens) != 0; }
    bool Identifies() const { return (Caps() & lcIdentifies) != 0; }

    // Opens the link with the task's link settings and, unless skipped (and
    // where the link can tell), identifies the printer. Raises on failure.
    virtual void Open(const QString& portName, bool skipIdentification) = 0;
    // Closes what Open opened; never raises for a closed link.
    virtual void Close() = 0;
    // Task 1 on this link: open with identification, close; true when the
    // printer was found. Shows the link's own status texts; never raises.
    virtual bool Test() = 0;

    // Before a write, outside the log lock: false when the link cannot
    // write at all; the link has then reported it (which may wait for the
    // main thread), and nothing is written or logged.
    virtual bool ReadyToWrite() { return true; }
    // Hands the bytes to the device; true when they went out. A link that
    // cannot write reports it its own way (swallowed, a closed-link report
    // or a raised failure); the engine logs only the writes that went out.
    virtual bool Write(const uint8_t* data, int len) = 0;
    // After the send line has been logged: waits until the bytes have left.
    virtual void WaitWritten() {}
    // Before the link lets its port go, and wherever a task's writes must
    // have reached the device: waits until the device has taken every byte
    // written. False when it could not (the bytes would be lost).
    virtual bool FinishWrites() { return true; }

    // The acknowledgement of a packet (any reply frame, or the pause that
    // stands for it on a write-only link).
    virtual TLinkWait WaitAcknowledgement(const TLinkRequest& request) = 0;
    // The reply of a query (only the one that request.Match names): its data
    // length is returned in *len, its data copied into buffer (at most
    // capacity bytes).
    virtual TLinkWait WaitReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len) = 0;
    // Milliseconds that this many bytes take on the line at the task's rate
    // (10 bits a byte); 0 where the link has no line rate of its own.
    virtual int LineTimeMs(int bytes) const
    {
        (void)bytes;
        return 0;
    }

    // The printer restarts: the link is let go, the worker waits waitMs
    // (the wait text shown) and takes the link up again. False: the link
    // cannot be taken up again (reported), the task ends.
    virtual bool ReconnectAfterWait(bool rawTask, int waitMs) = 0;

    // The serial link only: closes the serial port (clearing the link-open
    // mark) once it has taken every byte written, and pauses ms; false when
    // bytes were left. The other links do nothing.
    virtual bool CloseAndPause(int ms = 10)
    {
        (void)ms;
        return true;
    }
    // Raw writes without an opening (raw pairs, the boot handshake): makes
    // the link ready to write in its current state. True when it took the
    // link up for these writes only; ReleaseRawWrites lets it go again.
    virtual bool PrepareRawWrites(const QString& portName, bool handshake) = 0;
    virtual void ReleaseRawWrites() {}

protected:
    TCommThread& E;
};

class TSerialLink final : public ILink {
public:
    using ILink::ILink;
    TLinkKind Kind() const override { return TLinkKind::Serial; }
    unsigned Caps() const override { return lcAnswers | lcReopens | lcIdentifies; }
    void Open(const QString& portName, bool skipIdentification) override;
    void Close() override;
    bool Test() override;
    bool Write(const uint8_t* data, int len) override;
    void WaitWritten() override;
    bool FinishWrites() override;
    TLinkWait WaitAcknowledgement(const TLinkRequest& request) override;
    TLinkWait WaitReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len) override;
    int LineTimeMs(int bytes) const override;
    bool ReconnectAfterWait(bool rawTask, int waitMs) override;
    bool CloseAndPause(int ms = 10) override;
    bool PrepareRawWrites(const QString& portName, bool handshake) override;
};

class TNetLink final : public ILink {
public:
    using ILink::ILink;
    TLinkKind Kind() const override { return TLinkKind::Net; }
    unsigned Caps() const override { return lcAnswers | lcDatagrams | lcIdentifies; }
    void Open(const QString& portName, bool skipIdentification) override;
    void Close() override;
    bool Test() override;
    bool Write(const uint8_t* data, int len) override;
    TLinkWait WaitAcknowledgement(const TLinkRequest& request) override;
    TLinkWait WaitReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len) override;
    bool ReconnectAfterWait(bool rawTask, int waitMs) override;
    bool PrepareRawWrites(const QString& portName, bool handshake) override;
    void ReleaseRawWrites() override;
};

class TUsbLink final : public ILink {
public:
    using ILink::ILink;
    TLinkKind Kind() const override { return TLinkKind::USB; }
    unsigned Caps() const override { return lcAnswers | lcIdentifies; }
    void Open(const QString& portName, bool skipIdentification) override;
    void Close() override;
    bool Test() override;
    bool Write(const uint8_t* data, int len) override;
    TLinkWait WaitAcknowledgement(const TLinkRequest& request) override;
    TLinkWait WaitReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len) override;
    bool ReconnectAfterWait(bool rawTask, int waitMs) override;
    bool PrepareRawWrites(const QString& portName, bool handshake) override;
};

class TLptLink final : public ILink {
public:
    using ILink::ILink;
    TLinkKind Kind() const override { return TLinkKind::LPT; }
    unsigned Caps() const override { return 0; }
    void Open(const QString& portName, bool skipIdentification) override;
    void Close() override;
    bool Test() override;
    bool ReadyToWrite() override;
    bool Write(const uint8_t* data, int len) override;
    TLinkWait WaitAcknowledgement(const TLinkRequest& request) override;
    TLinkWait WaitReply(const TLinkRequest& request, uint8_t* buffer, int capacity, int* len) override;
    bool ReconnectAfterWait(bool rawTask, int waitMs) override;
    bool PrepareRawWrites(const QString& portName, bool handshake) override;
};
