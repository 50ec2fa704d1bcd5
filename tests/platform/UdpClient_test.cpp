// TIdUDPClient against real sockets on the loopback addresses.
#include "UdpClient.h"
#include "Exceptions.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A UDP socket bound to a loopback address, playing the printer (or a
// stranger). It learns the client's address from the first datagram.
class TPeer {
public:
    // The zeroed address leaves the port at 0, so the system picks a free one, which getsockname
    // reads back into Port. If the socket or the bind fails, Fd is -1 and Ok() is false, and
    // callers skip or fail on that.
    TPeer(int family, const char* address)
    {
        Fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (Fd < 0) return;
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET) {
            auto& a = reinterpret_cast<sockaddr_in&>(ss);
            a.sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &a.sin_addr);
            len = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in6&>(ss);
            a.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address, &a.sin6_addr);
            len = sizeof a;
        }
        if (::bind(Fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
            ::close(Fd);
            Fd = -1;
            return;
        }
        sockaddr_storage bound{};
        socklen_t blen = sizeof bound;
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&bound), &blen);
        // Ports are stored in network byte order: the bytes 0x23 0x8C become 9100.
        Port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                       : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
    }
    ~TPeer()
    {
        if (Fd >= 0) ::close(Fd);
    }
    bool Ok() const { return Fd >= 0; }

    // Receives one datagram (remembering its sender); empty on time-out.
    QByteArray Receive(int timeoutMs = 2000)
    {
        pollfd pfd{Fd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0) return QByteArray();
        char buf[2048];
        // recvfrom reads this as the room available and overwrites it with the sender's real
        // address length, so it is set afresh before each call.
        ClientLen = sizeof Client;
        const ssize_t n = ::recvfrom(Fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&Client), &ClientLen);
        return n < 0 ? QByteArray() : QByteArray(buf, int(n));
    }
    bool SendTo(const sockaddr_storage& to, socklen_t toLen, const QByteArray& bytes)
    {
        // True only when the whole datagram was taken; an error gives -1, which equals no size.
        return ::sendto(Fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to), toLen) ==
               bytes.size();
    }
    // Needs an earlier successful Receive, since that is what fills in Client.
    bool Reply(const QByteArray& bytes) { return SendTo(Client, ClientLen, bytes); }

    int Fd = -1;
    int Port = 0;
    sockaddr_storage Client{};
    socklen_t ClientLen = 0;
};

struct TFamilyCase {
    int Family;
    const char* Address;
};

class UdpClientTest : public ::testing::TestWithParam<TFamilyCase> {};

TEST_P(UdpClientTest, SendAndReceiveOneDatagram)
{
    TPeer printer(GetParam().Family, GetParam().Address);
    // A machine without IPv6 loopback skips this case instead of failing it.
    if (!printer.Ok()) GTEST_SKIP() << "loopback address not available: " << GetParam().Address;
    TIdUDPClient udp;
    udp.Host = QString::fromLatin1(GetParam().Address);
    udp.Port = printer.Port;
    udp.SetActive(true);
    ASSERT_TRUE(udp.Active());

    const uint8_t frame[5] = {0x02, 0x00, 0x30, 0x00, 0xFF};
    ASSERT_TRUE(udp.SendBuffer(frame, 5));
    EXPECT_EQ(printer.Receive(), QByteArray(reinterpret_cast<const char*>(frame), 5));

    ASSERT_TRUE(printer.Reply("reply-bytes"));
    uint8_t buf[2049];
    const int n = udp.ReceiveBuffer(buf, sizeof buf, 2000);
    ASSERT_EQ(n, 11);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), n), QByteArray("reply-bytes"));

    // A datagram longer than the buffer is cut to the buffer's size.
    ASSERT_TRUE(printer.Reply("0123456789"));
    EXPECT_EQ(udp.ReceiveBuffer(buf, 4, 2000), 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), 4), QByteArray("0123"));

    udp.SetActive(false);
    EXPECT_FALSE(udp.Active());
    // The same frame that went out above must be refused once the client is inactive.
    EXPECT_FALSE(udp.SendBuffer(frame, 5));
}

TEST_P(UdpClientTest, TimesOutWithoutReply)
{
    TPeer printer(GetParam().Family, GetParam().Address);
    if (!printer.Ok()) GTEST_SKIP() << "loopback address not available: " << GetParam().Address;
    TIdUDPClient udp;
    udp.Host = QString::fromLatin1(GetParam().Address);
    udp.Port = printer.Port;
    udp.SetActive(true);
    const uint8_t b = 1;
    ASSERT_TRUE(udp.SendBuffer(&b, 1));
    uint8_t buf[64];
    QElapsedTimer t;
    t.start();
    // A time-out is reported as 0 bytes. The lower bound leaves 10 ms for timer rounding, and the
    // upper one is wide so that a busy machine still passes.
    EXPECT_EQ(udp.ReceiveBuffer(buf, sizeof buf, 120), 0);
    EXPECT_GE(t.elapsed(), 110);
    EXPECT_LT(t.elapsed(), 1500);
}

// gtest finds this overload through the type's namespace and prints the case readably instead of
// as raw bytes.
void PrintTo(const TFamilyCase& c, std::ostream* os) { *os << (c.Family == AF_INET ? "IPv4 " : "IPv6 ") << c.Address; }
// The last argument names the cases. gtest wants unique names of letters, digits and underscores,
// so the address itself would not do.
INSTANTIATE_TEST_SUITE_P(Loopback, UdpClientTest,
                         ::testing::Values(TFamilyCase{AF_INET, "127.0.0.1"}, TFamilyCase{AF_INET6, "::1"}),
                         [](const auto& info) { return info.param.Family == AF_INET ? std::string("IPv4") : std::string("IPv6"); });

// Puts a printer and a stranger on two different loopback addresses, with the client set to talk
// to the printer. The one-byte hello in SetUp makes the printer record the client's address, which
// the tests also hand to the stranger so that it can send to the same socket.
class UdpForeignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Printer.Ok());
        if (!Stranger.Ok()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
        Udp.Host = QStringLiteral("127.0.0.1");
        Udp.Port = Printer.Port;
        Udp.SetActive(true);
        const uint8_t hello[1] = {0x55};
        ASSERT_TRUE(Udp.SendBuffer(hello, 1));
        ASSERT_EQ(Printer.Receive().size(), 1);  // Printer now knows the client's address
    }

    TPeer Printer{AF_INET, "127.0.0.1"};
    TPeer Stranger{AF_INET, "127.0.0.2"};
    TIdUDPClient Udp;
};

TEST_F(UdpForeignTest, DatagramFromAnotherAddressIsDroppedAndTheWaitGoesOn)
{
    // Sent before the wait begins, so the foreign datagram is ahead of the genuine one, which
    // follows 60 ms later.
    ASSERT_TRUE(Stranger.SendTo(Printer.Client, Printer.ClientLen, "forged"));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        Printer.Reply("genuine");
    });
    uint8_t buf[64];
    QElapsedTimer t;
    t.start();
    const int n = Udp.ReceiveBuffer(buf, sizeof buf, 2000);
    later.join();
    // The lengths tell the two apart: 7 for the genuine text, 6 for the forged one.
    ASSERT_EQ(n, 7);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), n), QByteArray("genuine"));
    EXPECT_LT(t.elapsed(), 1500);
}

TEST_F(UdpForeignTest, ForeignDatagramsDoNotExtendTheLimit)
{
    // A stranger keeps sending during the whole wait; the limit still holds.
    std::atomic<bool> stop{false};
    // Sends about every 10 ms until told to stop, which happens only after ReceiveBuffer returns.
    // If each foreign datagram restarted the 150 ms limit, the wait would never end.
    std::thread noise([&] {
        while (!stop.load()) {
            Stranger.SendTo(Printer.Client, Printer.ClientLen, "noise");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    uint8_t buf[64];
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Udp.ReceiveBuffer(buf, sizeof buf, 150), 0);
    // Taken before the join, so the time the noise thread needs to stop is not counted.
    const qint64 elapsed = t.elapsed();
    stop = true;
    noise.join();
    EXPECT_GE(elapsed, 140);
    EXPECT_LT(elapsed, 1000);
}

TEST_F(UdpForeignTest, SameAddressFromAnotherPortIsAccepted)
{
    // Has the printer's address but a port of its own. All 9 bytes must come through, so the
    // sender is judged by address and not by port.
    TPeer otherPort(AF_INET, "127.0.0.1");
    ASSERT_TRUE(otherPort.SendTo(Printer.Client, Printer.ClientLen, "same-host"));
    uint8_t buf[64];
    EXPECT_EQ(Udp.ReceiveBuffer(buf, sizeof buf, 2000), 9);
}

TEST(UdpClientSetup, HostNameIsResolved)
{
    // Needs a system that knows "localhost" (a bare chroot may have no hosts file).
    addrinfo hints{};
    // Asks for IPv4 only, because the printer below is bound to an IPv4 address.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0) GTEST_SKIP() << "the system does not resolve localhost";
    ::freeaddrinfo(found);
    TPeer printer(AF_INET, "127.0.0.1");
    ASSERT_TRUE(printer.Ok());
    TIdUDPClient udp;
    udp.Host = QStringLiteral("localhost");
    udp.Port = printer.Port;
    udp.SetActive(true);
    const uint8_t b[3] = {1, 2, 3};
    ASSERT_TRUE(udp.SendBuffer(b, 3));
    EXPECT_EQ(printer.Receive().size(), 3);
}

TEST(UdpClientSetup, UnresolvableOrMissingHostRaises)
{
    TIdUDPClient udp;
    // A valid port, so that the failure can only come from the host name.
    udp.Port = 9100;
    // A label longer than 63 characters fails inside the resolver, with no
    // query leaving the machine.
    udp.Host = QString(70, u'a') + QStringLiteral(".invalid");
    try {
        udp.SetActive(true);
        FAIL() << "resolved an invalid name";
    } catch (const Exception& e) {
        // Only the start of the message is fixed; whatever follows the quoted host name is left
        // open.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot resolve host \"") + udp.Host + u'"'))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(udp.Active());

    udp.Host = QString();
    EXPECT_THROW(udp.SetActive(true), Exception);
    udp.Host = QStringLiteral("127.0.0.1");
    // Above 65535, the highest UDP port. It must raise and not wrap round to 70000 - 65536 = 4464.
    udp.Port = 70000;
    EXPECT_THROW(udp.SetActive(true), Exception);
    EXPECT_FALSE(udp.Active());
}

TEST(UdpClientSetup, InactiveClientReceivesNothing)
{
    TIdUDPClient udp;
    uint8_t buf[8];
    // An inactive client answers 0, the same result as a time-out, and does not raise.
    EXPECT_EQ(udp.ReceiveBuffer(buf, sizeof buf, 10), 0);
    EXPECT_FALSE(udp.SendBuffer(buf, 1));
}

}  // namespace
