// TnrLPT with a pseudo-terminal slave standing in for /dev/lpN.
#include "ParallelPort.h"
#include "Exceptions.h"
#include "PlatformTestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ParallelPort, DefaultDevicesFollowTheLptNumbering)
{
    // Port n maps to node n-1, so port 1 is /dev/lp0. Port 0 would need node -1, so it yields an
    // empty path and a failed probe.
    TnrLPT lpt;
    EXPECT_EQ(lpt.DevicePath(1), QStringLiteral("/dev/lp0"));
    EXPECT_EQ(lpt.DevicePath(3), QStringLiteral("/dev/lp2"));
    EXPECT_TRUE(lpt.DevicePath(0).isEmpty());
    EXPECT_FALSE(lpt.Probe(0));
}

TEST(ParallelPort, ProbeOfAMissingDeviceFailsAndCreatesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lp0"));
    TnrLPT lpt;
    lpt.SetDeviceResolver([&](int) { return path; });
    EXPECT_FALSE(lpt.Probe(1));
    EXPECT_FALSE(QFile::exists(path));

    // A failed open throws from SetActive and leaves the port inactive, after which Write reports
    // false instead of throwing.
    lpt.LptPortNo = 1;
    try {
        lpt.SetActive(true);
        FAIL() << "opened a missing device";
    } catch (const ECommsError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error opening parallel port"));
    }
    EXPECT_FALSE(lpt.Active());
    EXPECT_FALSE(QFile::exists(path));
    const uint8_t b = 0;
    EXPECT_FALSE(lpt.Write(&b, 1));
}

TEST(ParallelPort, ProbeNeverTruncates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lp0"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    TnrLPT lpt;
    lpt.SetDeviceResolver([&](int) { return path; });
    EXPECT_TRUE(lpt.Probe(1));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST(ParallelPort, WritesReachTheDevice)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TnrLPT lpt;
    int askedFor = 0;
    lpt.SetDeviceResolver([&](int n) {
        askedFor = n;
        return pty.SlavePath;
    });
    EXPECT_TRUE(lpt.Probe(2));
    EXPECT_EQ(askedFor, 2);
    lpt.LptPortNo = 2;
    lpt.SetActive(true);
    ASSERT_TRUE(lpt.Active());

    // 3000 bytes run through every byte value at least eleven times, control characters included;
    // the raw mode set by TPtyPair keeps the terminal from altering them. Nothing reads the master
    // until Write returns, so the block also has to fit into the terminal's buffer.
    QByteArray data(3000, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char(i & 0xFF);
    ASSERT_TRUE(lpt.Write(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size())));
    EXPECT_EQ(pty.ReadMaster(int(data.size())), data);
    // On an open port, zero bytes from a null pointer count as a successful write.
    EXPECT_TRUE(lpt.Write(nullptr, 0));

    lpt.SetActive(false);
    EXPECT_FALSE(lpt.Active());
    EXPECT_FALSE(lpt.Write(reinterpret_cast<const uint8_t*>(data.constData()), 1));
}

TEST(ParallelPort, AStalledDeviceDoesNotHangTheWriter)
{
    TPtyPair pty;  // nobody reads the master: the device takes no more data
    ASSERT_TRUE(pty.Ok());
    TnrLPT lpt;
    lpt.SetDeviceResolver([&](int) { return pty.SlavePath; });
    // One MiB is far more than the terminal buffers, so Write has to give up after 150 ms. The
    // lower bound of 140 allows for timer rounding, the upper one for a busy machine.
    lpt.WriteTimeoutMs = 150;
    lpt.SetActive(true);
    const QByteArray data(1 << 20, 'x');
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(lpt.Write(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size())));
    EXPECT_GE(t.elapsed(), 140);
    EXPECT_LT(t.elapsed(), 2000);
}

TEST(ParallelPort, ListPortsNamesEachLpNode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"lp10", "lp0", "lp2", "lpx", "lp", "lp1a", "usb", "tty0"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The order is by number: sorted as text, LPT11 would come before LPT3. Names without a purely
    // numeric tail after "lp" are left out, and a missing folder gives an empty list.
    EXPECT_EQ(TnrLPT::ListPorts(dir.path()), (QStringList{"LPT1", "LPT3", "LPT11"}));
    EXPECT_TRUE(TnrLPT::ListPorts(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

}  // namespace
