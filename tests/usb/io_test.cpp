// Reading and writing an open USB printer: a pseudo-terminal stands in for
// the printer's node, the test plays the printer on its controlling side.
#include "Exceptions.h"
#include "USBComm.h"
#include "UsbTestSupport.h"

#include <sys/file.h>

using namespace usbtest;

namespace {

std::string Pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 131 + seed * 7 + i / 256) & 0xFF);
    return s;
}

class UsbIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "SIM", pty.SlavePath())});
        usb = std::make_unique<TUSBComm>(nullptr, fake);
        usb->OnReceiveData = [this](QObject* sender, const uint8_t* b, uint16_t n) {
            EXPECT_EQ(sender, usb.get());
            // The block carries a zero byte behind its bytes.
            EXPECT_EQ(b[n], 0);
            blocks.emplace_back(reinterpret_cast<const char*>(b), n);
        };
        usb->OnSendDataEmpty = [this](QObject*) { ++emptyNotices; };
        usb->SelectDevice("VID_0483&PID_5720-Port_#0001.Hub_#0001");
    }
    void TearDown() override { SetApplicationErrorReporter(nullptr); }

    bool Send(const std::string& bytes)
    {
        return usb->SendData(reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size()));
    }
    std::string Received() const
    {
        std::string all;
        for (auto& b : blocks) all += b;
        return all;
    }

    std::shared_ptr<TFakeUsbPlatform> fake = std::make_shared<TFakeUsbPlatform>();
    TPty pty;
    std::unique_ptr<TUSBComm> usb;
    std::vector<std::string> blocks;
    int emptyNotices = 0;
};

}  // namespace

TEST_F(UsbIo, BlocksAreWrittenWholeAndInOrder)
{
    ASSERT_NO_THROW(usb->Open());
    const std::string big = Pattern(5000, 1), second = Pattern(700, 2), third = Pattern(65535, 3);
    ASSERT_TRUE(Send(big));
    ASSERT_TRUE(Send(second));
    ASSERT_TRUE(Send(third));
    const std::string expected = big + second + third;
    const std::string got = pty.Read(expected.size(), 20000);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "bytes differ or out of order";
    EXPECT_TRUE(WaitFor([&] { return usb->SendDataEmpty.load(); }));
}

TEST_F(UsbIo, ArrivingBytesComeInBlocksOfAtMost2048InOrder)
{
    ASSERT_NO_THROW(usb->Open());
    const std::string data = Pattern(9000, 4);
    ASSERT_TRUE(pty.Write(data));
    ASSERT_TRUE(WaitFor([&] { return Received().size() >= data.size(); }));
    EXPECT_TRUE(Received() == data);
    EXPECT_GE(blocks.size(), 5u);
    for (auto& b : blocks) {
        EXPECT_GE(b.size(), 1u);
        EXPECT_LE(b.size(), 2048u);
    }
}

TEST_F(UsbIo, SendDataRefusesEmptyBlocksAndAClosedPort)
{
    const uint8_t byte = 1;
    EXPECT_FALSE(usb->SendData(&byte, 1));  // never opened
    ASSERT_NO_THROW(usb->Open());
    EXPECT_FALSE(usb->SendData(&byte, 0));
    EXPECT_TRUE(usb->SendData(&byte, 1));
    EXPECT_EQ(pty.Read(2, 300), "\x01");  // only the accepted block reached the device
    usb->Close();
    EXPECT_FALSE(usb->SendData(&byte, 1));
}

TEST_F(UsbIo, SendDataEmptyNoticeAfterTheQueueRunsEmpty)
{
    ASSERT_NO_THROW(usb->Open());
    // Once when the writer starts with an empty queue.
    ASSERT_TRUE(WaitFor([&] { return emptyNotices == 1; }));
    ASSERT_TRUE(Send("abc"));
    EXPECT_EQ(pty.Read(3), "abc");
    ASSERT_TRUE(WaitFor([&] { return emptyNotices == 2; }));
    EXPECT_TRUE(usb->SendDataEmpty.load());
    Spin(50);
    EXPECT_EQ(emptyNotices, 2);  // nothing more while idle
}

TEST_F(UsbIo, HangUpEndsTheReaderAndThenTheWriter)
{
    ASSERT_NO_THROW(usb->Open());
    ASSERT_TRUE(pty.Write("xy"));
    ASSERT_TRUE(WaitFor([&] { return Received() == "xy"; }));
    // The printer goes away: the node reads end of file.
    pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return !usb->ReaderRunning(); }));
    EXPECT_TRUE(usb->IsOpen());  // the component does not notice by itself
    // The next write fails and ends the writer; later sends are refused.
    const std::string block = "z";
    EXPECT_TRUE(Send(block));
    ASSERT_TRUE(WaitFor([&] { return !usb->WriterRunning(); }));
    EXPECT_FALSE(Send(block));
    EXPECT_TRUE(usb->SendDataEmpty.load());
    usb->Close();
    EXPECT_FALSE(usb->IsOpen());
}

TEST_F(UsbIo, CloseTwiceAndCloseWhenClosed)
{
    EXPECT_NO_THROW(usb->Close());
    ASSERT_NO_THROW(usb->Open());
    EXPECT_TRUE(usb->IsOpen());
    usb->Close();
    EXPECT_NO_THROW(usb->Close());
    EXPECT_FALSE(usb->IsOpen());
    EXPECT_FALSE(usb->ReaderRunning());
    EXPECT_FALSE(usb->WriterRunning());
    // It opens again, with fresh threads.
    ASSERT_NO_THROW(usb->Open());
    ASSERT_TRUE(Send("again"));
    EXPECT_EQ(pty.Read(5), "again");
}

TEST_F(UsbIo, CloseReleasesTheDeviceForOthers)
{
    ASSERT_NO_THROW(usb->Open());
    const QByteArray path = pty.SlavePath().toLocal8Bit();
    const int other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    usb->Close();
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(UsbIo, CloseWhileAWriteWaitsForTheDevice)
{
    // Nobody reads the printer's side: the writer waits for room on the
    // device, and Close still ends it at once.
    ASSERT_NO_THROW(usb->Open());
    const std::string block = Pattern(60000, 5);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Send(block));
    Spin(100);
    EXPECT_FALSE(usb->SendDataEmpty.load());
    const auto start = std::chrono::steady_clock::now();
    usb->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(usb->SendDataEmpty.load());
}

TEST_F(UsbIo, DestroyWhileOpenStopsEverything)
{
    ASSERT_NO_THROW(usb->Open());
    ASSERT_TRUE(Send(Pattern(4000, 6)));
    ASSERT_TRUE(pty.Write("late"));
    usb.reset();  // threads joined, device closed
    Spin(50);     // blocks still queued for the dead component are dropped
    const QByteArray path = pty.SlavePath().toLocal8Bit();
    const int other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(UsbIo, HandlerFailureIsReportedAndDeliveryGoesOn)
{
    QStringList reported;
    SetApplicationErrorReporter([&](const QString& m) { reported << m; });
    int calls = 0;
    usb->OnReceiveData = [&](QObject*, const uint8_t* b, uint16_t n) {
        ++calls;
        blocks.emplace_back(reinterpret_cast<const char*>(b), n);
        if (calls == 1) throw ECommsError(QStringLiteral("handler failed"));
    };
    ASSERT_NO_THROW(usb->Open());
    ASSERT_TRUE(pty.Write("one"));
    ASSERT_TRUE(WaitFor([&] { return calls >= 1; }));
    ASSERT_TRUE(pty.Write("two"));
    ASSERT_TRUE(WaitFor([&] { return Received() == "onetwo"; }));
    EXPECT_EQ(reported, QStringList{"handler failed"});
}

TEST_F(UsbIo, SendsFromManyThreadsWhileClosingAndReopening)
{
    // A task's writes meet hot-plug closes and reopens: each send is either
    // queued or refused, and nothing crashes or hangs.
    ASSERT_NO_THROW(usb->Open());
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&] {
            const uint8_t bytes[16] = {};
            while (!stop.load())
                if (usb->SendData(bytes, sizeof bytes)) ++accepted;
        });
    std::thread drain([&] {
        while (!stop.load()) pty.Read(1 << 16, 5);
    });
    for (int i = 0; i < 20; ++i) {
        usb->Close();
        EXPECT_NO_THROW(usb->Open());  // no early return: the senders must be joined
        Spin(2);
    }
    stop.store(true);
    for (auto& t : senders) t.join();
    drain.join();
    usb->Close();
    EXPECT_GT(accepted.load(), 0);
}

TEST_F(UsbIo, ChoosingTheOtherPrinterOpensItInPlaceOfTheOpenOne)
{
    TPty other;
    fake->SetPrinters({TFakeUsbPlatform::Printer("0483", "5720", "SIM", pty.SlavePath()),
                       TFakeUsbPlatform::Printer("0483", "5721", "SIM2", other.SlavePath())});
    ASSERT_NO_THROW(usb->Open());
    ASSERT_TRUE(Send("A"));
    EXPECT_EQ(pty.Read(1, 5000), "A");

    usb->SelectDevice("VID_0483&PID_5721-Port_#0002.Hub_#0001");
    ASSERT_NO_THROW(usb->Open());
    ASSERT_TRUE(Send("B"));
    EXPECT_EQ(other.Read(1, 5000), "B");
    EXPECT_EQ(pty.Read(1, 300), "") << "the first printer still gets the bytes";

    // Choosing the open one again keeps it open.
    ASSERT_NO_THROW(usb->Open());
    ASSERT_TRUE(Send("C"));
    EXPECT_EQ(other.Read(1, 5000), "C");
}
