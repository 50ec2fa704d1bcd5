/*
 * Resolves a host name to one peer address, opens a datagram socket for it, and exchanges single
 * datagrams with that peer. SetActive(true) must succeed before SendBuffer or ReceiveBuffer can do
 * anything; until then they return false and 0. The socket and the stored peer address are set and
 * released together, and both transfer methods rely on the pair. Host and Port are read only
 * during activation, so a later change to them takes effect at the next SetActive(true).
 */
#include "UdpClient.h"
#include "Exceptions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The printer's resolved address. The socket stays unconnected: replies are
// read with recvfrom and their source address is checked here, so that a
// datagram from anyone else is dropped instead of being taken as the reply.
struct TIdUDPClient::Addr {
    sockaddr_storage Peer{};
    socklen_t PeerLen = 0;
};

namespace {

// Compares the family and the IP address only, so a reply sent from a different port of the same
// host still matches.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

}  // namespace

TIdUDPClient::TIdUDPClient() = default;

TIdUDPClient::~TIdUDPClient()
{
    SetActive(false);
}

// Any earlier socket is released first, so calling this with true while active resolves and opens
// afresh. The members are assigned only at the very end; every exception therefore leaves the
// object inactive.
void TIdUDPClient::SetActive(bool active)
{
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
    delete FAddr;
    FAddr = nullptr;
    if (!active) return;

    if (Port < 0 || Port > 65535)
        throw Exception(QStringLiteral("Invalid UDP port %1").arg(Port));
    const QByteArray host = Host.trimmed().toUtf8();
    if (host.isEmpty()) throw Exception(QStringLiteral("No host address given"));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* list = nullptr;
    const QByteArray service = QByteArray::number(Port);
    const int rc = ::getaddrinfo(host.constData(), service.constData(), &hints, &list);
    if (rc != 0 || !list) {
        const QString reason = rc == EAI_SYSTEM ? QString::fromLocal8Bit(std::strerror(errno))
                                                : QString::fromLocal8Bit(gai_strerror(rc));
        if (list) ::freeaddrinfo(list);
        throw Exception(QStringLiteral("Cannot resolve host \"%1\": %2").arg(Host, reason));
    }
    int fd = -1;
    int lastErrno = 0;
    auto* addr = new Addr;
    // Takes the first resolved address whose family the system can make a socket for; reachability
    // is not tested. If the IPv6 entry fails at socket(), the loop moves on to an IPv4 one.
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        // Copied because the list that owns the address is freed right after the loop.
        std::memcpy(&addr->Peer, ai->ai_addr, ai->ai_addrlen);
        addr->PeerLen = socklen_t(ai->ai_addrlen);
        break;
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        delete addr;
        throw Exception(QStringLiteral("Cannot create UDP socket: %1").arg(QString::fromLocal8Bit(std::strerror(lastErrno))));
    }
    FSocket = fd;
    FAddr = addr;
}

bool TIdUDPClient::Active() const
{
    return FSocket >= 0;
}

bool TIdUDPClient::SendBuffer(const uint8_t* data, int len)
{
    if (FSocket < 0 || !FAddr || len < 0 || (len > 0 && !data)) return false;
    for (;;) {
        const ssize_t n = ::sendto(FSocket, data, size_t(len), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&FAddr->Peer), FAddr->PeerLen);
        if (n < 0 && errno == EINTR) continue;
        return n == len;
    }
}

int TIdUDPClient::ReceiveBuffer(uint8_t* buffer, int capacity, int timeoutMs)
{
    if (FSocket < 0 || !FAddr || capacity < 0 || (capacity > 0 && !buffer)) return 0;
    using Clock = std::chrono::steady_clock;
    // Fixed once, so interrupted waits and dropped datagrams use up the same time limit instead of
    // restarting it. A negative timeout counts as 0 and polls once without waiting.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Round up so that a fraction of a millisecond left still waits.
        pollfd pfd{FSocket, POLLIN, 0};
        // With 2.7 ms left, the cast gives 2 and poll waits up to 3.
        const int ready = ::poll(&pfd, 1, left > 0 ? int(left) + 1 : 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (ready == 0) return 0;

        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        // Does not block even if the datagram poll announced is gone by now; EAGAIN then leads
        // back to poll with the remaining time. Bytes beyond capacity are discarded.
        const ssize_t n = ::recvfrom(FSocket, buffer, size_t(capacity), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            // Errors queued on the socket (an ICMP report) are not a reply.
            if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) {
                if (Clock::now() >= deadline) return 0;
                continue;
            }
            return 0;
        }
        if (SameAddress(from, FAddr->Peer)) return int(n);
        // A datagram from someone else: drop it and wait out the rest.
        if (Clock::now() >= deadline) return 0;
    }
}
