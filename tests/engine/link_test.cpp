// The engine's links against the printer simulator: what reaches the wire,
// what the log records of it, and how failures and pauses end.
#include "CommThreadTestPeer.h"
#include "EngineFixture.h"
#include "Protocol.h"
#include "SimPrinter.h"
#include "uDef.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

int SendLines(const QStringList& log, int bytes)
{
    const QString head = QStringLiteral("Send %1 Bytes ").arg(bytes);
    int n = 0;
    for (const QString& line : log)
        if (line.startsWith(head)) ++n;
    return n;
}

QByteArray Frame(uint16_t cmd, const QByteArray& data)
{
    return Protocol::BuildPacket(cmd, 0, 0, reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()));
}

struct Links : TSimEngineTest {
    void TearDown() override
    {
        TSimEngineTest::TearDown();
        uDef::WaitTimeMs = 0;
        uDef::SetDeviceModel(QString());
    }
    int Outcome() const { return target.Outcome(); }
};

// The UDP client is freed at every link close; the handshake takes it up
// again, so every cycle's byte goes out, and each is logged once.
TEST_F(Links, BootHandshakeOverUdpPutsItsWakeUpBytesOnTheWire)
{
    TSimBehaviour b;
    b.EchoFromByte = 0;
    sim->SetBehaviour(b);
    StartEngine(0.02);
    UseNet();
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));  // opens and closes the link
    sim->ClearRecords();
    ASSERT_TRUE(RunTask(*engine, ctBootHandshake, 0, 0, 60000));
    ASSERT_TRUE(sim->WaitForReceived(TSimLink::Udp, 1001, 5000));
    EXPECT_EQ(sim->Received(TSimLink::Udp), QByteArray(1001, char(TCommThread::BootWakeUpByte)));
    EXPECT_EQ(SendLines(engine->LogLines(), 1), 1001);
    EXPECT_EQ(Outcome(), 0);
}

// A datagram that could not be sent is not logged as sent.
TEST_F(Links, AWriteThatDidNotHappenIsNotLogged)
{
    StartEngine(0.2);
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    ASSERT_FALSE(TCommThreadTestPeer::Udp(*engine).Active());
    const uint8_t bytes[2] = {0x8E, 0x01};
    TCommThreadTestPeer::WriteLink(*engine, bytes, 2);
    EXPECT_EQ(SendLines(engine->LogLines(), 2), 0);
    EXPECT_TRUE(sim->Received(TSimLink::Udp).isEmpty());
}

// Only the password packets built by the packet routines are masked; raw
// bytes that happen to begin like one are logged in full.
TEST_F(Links, RawBytesThatLookLikeAPasswordPacketAreLoggedInFull)
{
    StartEngine(0.2);
    UseNet(QStringLiteral("127.0.0.1"), sim->Port());
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    TCommThreadTestPeer::OpenLink(*engine, QString(), 9600, true);
    const QByteArray frame = Frame(0x89, QByteArray(56, char(0x5A)));
    const int before = int(engine->LogLines().size());
    TCommThreadTestPeer::WriteLink(*engine, reinterpret_cast<const uint8_t*>(frame.constData()), int(frame.size()));
    const QStringList raw = engine->LogLines().mid(before);
    EXPECT_EQ(raw.size(), 6);
    EXPECT_TRUE(raw.join(u'\n').contains(QStringLiteral("5A 5A")));

    const QByteArray block(56, char(0x5A));
    const int mid = int(engine->LogLines().size());
    TCommThreadTestPeer::SendPacket(*engine, 0x89, 0, 0, reinterpret_cast<const uint8_t*>(block.constData()), 56, 1);
    const QString packet = engine->LogLines().mid(mid).join(u'\n');
    EXPECT_EQ(SendLines(engine->LogLines().mid(mid), 73), 1);
    EXPECT_FALSE(packet.contains(QStringLiteral("5A 5A")));
    TCommThreadTestPeer::CloseLink(*engine);
}

// The model tag of the firmware is upper case in ASCII only: a byte of
// 0x80 and above stays as it is (no "SS" for a sharp s).
TEST_F(Links, ModelNameIsUpperCasedInAsciiOnly)
{
    TSimBehaviour b;
    b.Model = QByteArray("ab\xDF\xE9-1z", 7);
    sim->SetBehaviour(b);
    StartEngine(0.2);
    UseSerial();
    ASSERT_TRUE(RunTask(*engine, ctTestConnection));
    EXPECT_EQ(uDef::DeviceModel(), QString::fromLatin1("AB\xDF\xE9-1Z"));
}

// A failure that carries a message ends with outcome 1 and that message,
// whatever its type.
TEST_F(Links, AStandardExceptionEndsWithItsMessage)
{
    StartEngine(0.2);
    UseSerial();
    engine->ParamBlock = []() -> QByteArray { throw std::runtime_error("parameter block unreadable"); };
    ASSERT_TRUE(RunTask(*engine, ctSetDeviceParams));
    EXPECT_EQ(Outcome(), 1);
    EXPECT_EQ(engine->ErrorText(TTextWindow::Main), QStringLiteral("parameter block unreadable"));
}

// A serial port that has gone away is reported at the first write, not
// after three unanswered tries, and nothing is logged as sent.
TEST_F(Links, AWriteToASerialPortThatIsGoneFailsAtOnce)
{
    StartEngine(0.2);
    UseSerial();
    TCommThreadTestPeer::UseSnapshot(*engine, host.Snapshot);
    TCommThreadTestPeer::FBaudRate(*engine) = 9600;
    TCommThreadTestPeer::OpenLink(*engine, sim->SlavePath(), 9600, true);
    engine->FComm->Close();  // as after a hang-up
    const int before = int(engine->LogLines().size());
    QElapsedTimer t;
    t.start();
    try {
        TCommThreadTestPeer::SendPacket(*engine, Protocol::pcRestoreDefaults, 0, 0, nullptr, 0, 3);
        ADD_FAILURE() << "the write was not reported";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Connecting Failed"));
    }
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_EQ(SendLines(engine->LogLines().mid(before), 16), 0);
}

// The raw pair reopens the serial port with a pause of 10 ms, not the 30 ms
// of the handshake's reopen. At a scale of 20 the pauses are 3 x 200 ms;
// the longer reopen would add 600 ms.
TEST_F(Links, RawPairOnTheSerialLinkPausesTenMillisecondsAtTheReopen)
{
    StartEngine(20.0);
    UseSerial();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(RunTask(*engine, ctBluetoothHideOn));
    const qint64 took = t.elapsed();
    ASSERT_TRUE(sim->WaitForReceived(TSimLink::Serial, 2, 2000));
    EXPECT_EQ(sim->Received(TSimLink::Serial), QByteArray("\x8E\x01", 2));
    EXPECT_GE(took, 580);
    EXPECT_LT(took, 1100);
}

// The closed parallel link is reported while the log is free: the window
// handling the report may read the log (it would wait for ever otherwise).
// Nothing was written, so nothing is logged as sent.
class TLogReadingTarget : public TMessageRecorder {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == TMessageEvent::EventType() && static_cast<TMessageEvent*>(e)->Msg == UM_LINKFAILED && Engine)
            LogAtReport << Engine->LogLines();
        return TMessageRecorder::event(e);
    }
    QStringList LogAtReport;
};

TEST_F(Links, TheClosedParallelLinkIsReportedWhileTheLogIsFree)
{
    TLogReadingTarget reading;
    TEngineOptions o;
    o.TimeScale = 0.2;
    TCommThread e(&host, &reading, o);
    reading.Engine = &e;
    host.Snapshot = TLinkSnapshot{};
    host.Snapshot.Kind = TLinkKind::LPT;
    host.Snapshot.BaudText = QStringLiteral("9600");
    ASSERT_TRUE(RunTask(e, ctBluetoothHideOn, 0, 0, 5000));
    EXPECT_EQ(reading.Count(UM_LINKFAILED), 1);
    EXPECT_EQ(SendLines(reading.LogAtReport, 2), 0);
    EXPECT_EQ(SendLines(e.LogLines(), 2), 0);
}

// Closing the program during a pause of an hour (here the firmware wait)
// does not wait for it.
TEST_F(Links, DestroyDuringAPauseOfAnHourReturnsWithinASecond)
{
    uDef::WaitTimeMs = 3600 * 1000;
    StartEngine(1.0);
    UseSerial();
    ASSERT_TRUE(engine->StartTask(ctUpdateFirmwareRaw, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return !target.StatusTexts().isEmpty(); }, 5000));  // the wait text
    QElapsedTimer t;
    t.start();
    engine->Destroy();
    EXPECT_LT(t.elapsed(), 1000);
}

}  // namespace
