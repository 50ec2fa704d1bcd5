/*
 * Carries raw bytes between the simulator's poll loop and the tool, over the master end of a
 * pseudo-terminal or a UDP socket on loopback. Each constructor acquires its descriptors and
 * throws if a required one cannot be had; it closes what it has opened first, because a destructor
 * does not run for an object whose constructor threw. On UDP the sender that Read stores in the
 * peer is what Write needs to send an answer. Reads and writes do not wait: a call that would
 * block reports 0, so the caller can poll and try again.
 */
#include "SimTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads errno, so call it straight after the failed call, before anything that may change errno.
std::runtime_error SysError(const char* what)
{
    return std::runtime_error(std::string("printer simulator: ") + what + ": " + std::strerror(errno));
}

void MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte is there, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

// ---- pseudo-terminal ----

TSimPtyTransport::TSimPtyTransport(TSimLink link, bool answers) : FLink(link), FAnswers(answers)
{
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0) throw SysError("posix_openpt");
    if (grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) {
        // The exception is built before close(), which may overwrite errno.
        const auto e = SysError("grantpt/unlockpt");
        ::close(FMaster);
        throw e;
    }
    char name[128] = {};
    if (ptsname_r(FMaster, name, sizeof name) != 0) {
        const auto e = SysError("ptsname_r");
        ::close(FMaster);
        throw e;
    }
    FSlavePath = QString::fromLocal8Bit(name);
    FSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FSlave < 0) {
        const auto e = SysError("open pty slave");
        ::close(FMaster);
        throw e;
    }
    MakeRaw(FSlave);
    MakeRaw(FMaster);
    // O_NONBLOCK is added to the flags already set on the master; the slave descriptor stays
    // blocking.
    const int fl = fcntl(FMaster, F_GETFL);
    fcntl(FMaster, F_SETFL, fl | O_NONBLOCK);
}

TSimPtyTransport::~TSimPtyTransport()
{
    if (FSlave >= 0) ::close(FSlave);
    if (FMaster >= 0) ::close(FMaster);
}

int TSimPtyTransport::Read(uint8_t* buffer, int capacity, TSimPeer*)
{
    const ssize_t n = ::read(FMaster, buffer, size_t(capacity));
    if (n >= 0) return int(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

int TSimPtyTransport::Write(const uint8_t* data, int len, const TSimPeer&, bool)
{
    // May take only part of the data: with room for 600 of 1000 bytes it returns 600, and the
    // caller has to offer the other 400 again.
    const ssize_t n = ::write(FMaster, data, size_t(len));
    if (n >= 0) return int(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

void TSimPtyTransport::DiscardUnread()
{
    // What is written to the master is the slave's input, so flushing the slave's input queue
    // drops what the tool has not read. Bytes travelling from the tool to the simulator stay.
    tcflush(FSlave, TCIFLUSH);
}

// ---- UDP ----

TSimUdpTransport::TSimUdpTransport(int port, bool ipv6) : FIpv6(ipv6)
{
    FSocket = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FSocket < 0) throw SysError("socket");
    int rc;
    if (ipv6) {
        const int one = 1;
        setsockopt(FSocket, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(uint16_t(port));
        rc = ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        rc = ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) {
        const auto e = SysError("bind UDP");
        ::close(FSocket);
        throw e;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // With port 0 the kernel chose the port in bind(), so the real number is read back from the
    // socket, in network byte order.
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&bound), &len);
    FPort = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                 : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    if (!ipv6) {
        // 127.0.0.2 is a loopback address on Linux without any set-up.
        FForeign = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F000002);
        a.sin_port = 0;
        // Failure here does not throw: FForeign stays -1, HasForeignSender() is false and a
        // foreign Write returns -1.
        if (FForeign >= 0 && ::bind(FForeign, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(FForeign);
            FForeign = -1;
        }
    }
}

TSimUdpTransport::~TSimUdpTransport()
{
    if (FForeign >= 0) ::close(FForeign);
    if (FSocket >= 0) ::close(FSocket);
}

QString TSimUdpTransport::Path() const
{
    return FIpv6 ? QStringLiteral("[::1]:%1").arg(FPort) : QStringLiteral("127.0.0.1:%1").arg(FPort);
}

int TSimUdpTransport::Read(uint8_t* buffer, int capacity, TSimPeer* from)
{
    TSimPeer peer;
    // recvfrom takes the size of the address buffer from Len and replaces it with the length of
    // the sender's address, so it must be set before the call.
    peer.Len = sizeof peer.Addr;
    const ssize_t n =
        ::recvfrom(FSocket, buffer, size_t(capacity), 0, reinterpret_cast<sockaddr*>(&peer.Addr), &peer.Len);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    if (from) *from = peer;
    return int(n);
}

int TSimUdpTransport::Write(const uint8_t* data, int len, const TSimPeer& to, bool foreign)
{
    const int fd = foreign ? FForeign : FSocket;
    // A peer with Len 0 has never been filled in by Read, so there is no address to send to.
    if (fd < 0 || to.Len == 0) return -1;
    const ssize_t n = ::sendto(fd, data, size_t(len), 0, reinterpret_cast<const sockaddr*>(&to.Addr), to.Len);
    if (n >= 0) return int(n);
    // ENOBUFS is a passing shortage of buffers and is reported like a full socket, so the datagram
    // can be tried again.
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) ? 0 : -1;
}
