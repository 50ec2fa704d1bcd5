#pragma once
// The byte carriers of the printer simulator. A transport only moves bytes:
// it owns a non-blocking file descriptor that the simulator's poll loop
// watches, reads what has arrived and writes what it is given. Framing,
// pacing, delays and the printer's answers live in TPrinterSim, so that a new
// stand-in (a USB printer node, for instance) is one more ISimTransport.
#include "SimFrame.h"

#include <QString>

#include <sys/socket.h>

#include <memory>

// Where a reply goes. Stream transports have one peer and ignore it; UDP
// answers the sender of the datagram it replies to.
struct TSimPeer {
    sockaddr_storage Addr{};
    socklen_t Len = 0;
};

class ISimTransport {
public:
    virtual ~ISimTransport() = default;

    virtual TSimLink Link() const = 0;
    // False for a stand-in that never answers (a parallel printer).
    virtual bool Answers() const = 0;
    // Datagram transports: each read is one datagram, parsed on its own.
    virtual bool IsDatagram() const = 0;
    // The descriptor for poll(); non-blocking.
    virtual int Fd() const = 0;
    // What the tool opens ("/dev/pts/7", "127.0.0.1:40123").
    virtual QString Path() const = 0;

    // Reads at most capacity bytes (one datagram). Returns the count, 0 when
    // nothing is there, -1 on an error. from receives a datagram's sender.
    virtual int Read(uint8_t* buffer, int capacity, TSimPeer* from) = 0;
    // Writes up to len bytes (a datagram whole). Returns the count written,
    // 0 when the write would block, -1 on an error (the bytes are dropped).
    // foreign: send from an address that is not the printer's, where the
    // transport has one.
    virtual int Write(const uint8_t* data, int len, const TSimPeer& to, bool foreign) = 0;
    // Drops bytes written to the tool that it has not read yet.
    virtual void DiscardUnread() {}
};

// A pseudo-terminal pair. The simulator keeps the master and also holds the
// slave open itself: without that, the pty hangs up (reads on the master
// fail) each time the tool closes its port, and the bytes in flight are lost.
// The slave is put into raw mode at once, so that a tool which does not set
// the line up itself (the parallel device is opened as a plain file) gets no
// echo, no CR/LF translation and no signals.
class TSimPtyTransport : public ISimTransport {
public:
    // Throws std::runtime_error when no pty can be had.
    TSimPtyTransport(TSimLink link, bool answers);
    ~TSimPtyTransport() override;

    TSimLink Link() const override { return FLink; }
    bool Answers() const override { return FAnswers; }
    bool IsDatagram() const override { return false; }
    int Fd() const override { return FMaster; }
    QString Path() const override { return FSlavePath; }
    int Read(uint8_t* buffer, int capacity, TSimPeer* from) override;
    int Write(const uint8_t* data, int len, const TSimPeer& to, bool foreign) override;
    void DiscardUnread() override;

private:
    TSimLink FLink;
    bool FAnswers;
    int FMaster = -1;
    int FSlave = -1;
    QString FSlavePath;
};

// A UDP socket on the loopback address (127.0.0.1, or ::1), bound to the
// given port (0: any free one). For the foreign-sender test it also holds a
// socket on 127.0.0.2, another loopback address that is not the printer's
// (IPv4 only: ::1 has no second address).
class TSimUdpTransport : public ISimTransport {
public:
    // Throws std::runtime_error when the socket cannot be bound.
    TSimUdpTransport(int port, bool ipv6);
    ~TSimUdpTransport() override;

    TSimLink Link() const override { return TSimLink::Udp; }
    bool Answers() const override { return true; }
    bool IsDatagram() const override { return true; }
    int Fd() const override { return FSocket; }
    QString Path() const override;
    int Read(uint8_t* buffer, int capacity, TSimPeer* from) override;
    int Write(const uint8_t* data, int len, const TSimPeer& to, bool foreign) override;

    int Port() const { return FPort; }
    QString Address() const { return FIpv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"); }
    bool HasForeignSender() const { return FForeign >= 0; }

private:
    int FSocket = -1;
    int FForeign = -1;
    int FPort = 0;
    bool FIpv6 = false;
};
