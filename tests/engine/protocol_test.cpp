#include "Protocol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Turns the possibly signed char of QByteArray into uint8_t; otherwise 0xFF could compare as -1.
std::vector<uint8_t> Bytes(const QByteArray& a)
{
    return std::vector<uint8_t>(a.begin(), a.end());
}

QByteArray Frame(uint16_t cmd, uint32_t p1, uint32_t p2, std::vector<uint8_t> data)
{
    return Protocol::BuildPacket(cmd, p1, p2, data.data(), int(data.size()));
}

TEST(BuildPacket, FrameWithoutDataIsSixteenBytes)
{
    // Each parameter goes out low byte first: 0x04030201 becomes 01 02 03 04.
    const auto f = Bytes(Frame(0x1234, 0x04030201, 0x08070605, {}));
    const std::vector<uint8_t> expected = {0x02, 0x00, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04,
                                           0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(f.size(), 16u);
    std::vector<uint8_t> head(expected);
    uint8_t x = 0;
    // Byte 14 is the XOR of bytes 0 to 13, here 0x2C; byte 15 stays 0.
    for (int i = 0; i < 14; ++i) x ^= expected[i];
    head[14] = x;
    EXPECT_EQ(f, head);
}

TEST(BuildPacket, BaudRatePacketWithOneDataByte)
{
    const std::vector<uint8_t> expected = {0x02, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x01, 0x00, 0x82, 0x00, 0x04, 0x04};
    EXPECT_EQ(Bytes(Frame(0x81, 0, 0, {0x04})), expected);
}

TEST(BuildPacket, DataCheckByteIsXorOfData)
{
    // Eight different single bits XOR to 0xFF, so a skipped data byte would show. The size is 16 +
    // 8 + 1 = 25.
    const auto f = Bytes(Frame(0x30, 0, 0, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}));
    ASSERT_EQ(f.size(), 25u);
    EXPECT_EQ(f[12], 8);
    EXPECT_EQ(f[13], 0);
    EXPECT_EQ(f[24], 0xFF);
}

TEST(BuildPacket, LengthFieldLittleEndian)
{
    std::vector<uint8_t> data(300, 0xAA);
    // 300 is 0x012C, so byte 12 holds 2C and byte 13 holds 01. The check byte follows at 16 + 300
    // = 316.
    const auto f = Bytes(Frame(0x33, 0, 0, data));
    ASSERT_EQ(f.size(), 317u);
    EXPECT_EQ(f[12], 300 & 0xFF);
    EXPECT_EQ(f[13], 300 >> 8);
    EXPECT_EQ(f[316], 0x00);  // an even count of equal bytes XORs to 0
}

TEST(MaskedPacket, OnlyPasswordPackets)
{
    for (uint16_t cmd : {0x83, 0x89, 0x8A}) {
        const QByteArray f = Frame(cmd, 0, 0, {1, 2, 3});
        EXPECT_TRUE(Protocol::IsMaskedPacket(reinterpret_cast<const uint8_t*>(f.constData()), int(f.size())))
            << cmd;
    }
    // 0x183 has the low byte of 0x83, so the test needs both command bytes.
    for (uint16_t cmd : {0x81, 0x82, 0x87, 0x8B, 0x183}) {
        const QByteArray f = Frame(cmd, 0, 0, {1, 2, 3});
        EXPECT_FALSE(Protocol::IsMaskedPacket(reinterpret_cast<const uint8_t*>(f.constData()), int(f.size())))
            << cmd;
    }
    const uint8_t raw[] = {0x83, 0x00};
    EXPECT_FALSE(Protocol::IsMaskedPacket(raw, 2));
}

struct Assembler : ::testing::Test {
    Protocol::TReplyAssembler rx;
    bool Feed(const QByteArray& b) { return rx.Feed(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size())); }
};

TEST_F(Assembler, AcceptsFrameWithoutData)
{
    EXPECT_TRUE(Feed(Frame(0x81, 0, 0, {})));
    EXPECT_EQ(rx.FRxLen, 0);
}

TEST_F(Assembler, WrongHeaderCheckIsDroppedAndNextFrameFound)
{
    // The flipped bit in byte 14 makes the header check fail; FRxPos must return to 0 so that the
    // next frame starts clean.
    QByteArray bad = Frame(0x81, 0, 0, {});
    bad[14] = char(bad[14] ^ 0x01);
    EXPECT_FALSE(Feed(bad));
    EXPECT_EQ(rx.FRxPos, 0);
    EXPECT_TRUE(Feed(Frame(0x81, 0, 0, {})));
}

TEST_F(Assembler, GarbageBeforeStartByteIsDropped)
{
    const QByteArray reply = Frame(0x30, 0, 0, {'t', 'p', '8', '0', '6', 0, 0, 0});
    EXPECT_TRUE(Feed(QByteArray("\xff\x00\x13zz", 5) + reply));
    EXPECT_EQ(rx.FRxLen, 8);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rx.FRxBuf + 16), 5), QByteArray("tp806"));
}

TEST_F(Assembler, ReplySplitOverBlocks)
{
    const QByteArray reply = Frame(0x34, 0, 0, std::vector<uint8_t>(100, 0x5A));
    int accepted = 0;
    // 117 bytes in steps of 7 make 17 pieces, the last of 5 bytes. Exactly one Feed may report the
    // frame.
    for (int off = 0; off < reply.size(); off += 7) accepted += Feed(reply.mid(off, 7));
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(rx.FRxLen, 100);
}

TEST_F(Assembler, WrongDataCheckIsDropped)
{
    QByteArray reply = Frame(0x34, 0, 0, {1, 2, 3, 4});
    reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x10);
    EXPECT_FALSE(Feed(reply));
    // Only the bytes from the next start byte on (here in its data) are kept.
    EXPECT_EQ(rx.FRxPos, 4);
    EXPECT_EQ(rx.FRxBuf[0], 0x02);
    EXPECT_TRUE(Feed(Frame(0x34, 0, 0, {5, 6})));
    EXPECT_EQ(rx.FRxLen, 2);
}

TEST_F(Assembler, BytesAfterAcceptedDataFrameAreNotStored)
{
    EXPECT_TRUE(Feed(Frame(0x34, 0, 0, {9, 9})));
    const int pos = rx.FRxPos;
    // These bytes look like the start of a frame, yet position and length must stay those of the
    // accepted reply.
    Feed(QByteArray("\x02\x00\x01", 3));
    EXPECT_EQ(rx.FRxPos, pos);
    EXPECT_EQ(rx.FRxLen, 2);
}

TEST_F(Assembler, OverlongReplyNeverCompletesAndNeverOverflows)
{
    // A header announcing 4080 data bytes cannot fit in the 4096-byte buffer.
    QByteArray header = Frame(0x34, 0, 0, {}).left(16);
    // 16 + 4080 + 1 = 4097, one byte more than the buffer holds.
    header[12] = char(4080 & 0xFF);
    header[13] = char(4080 >> 8);
    header[14] = 0;
    uint8_t x = 0;
    for (int i = 0; i < 14; ++i) x ^= uint8_t(header[i]);
    // The header check is made right again, so the length alone is what the assembler has to cope
    // with.
    header[14] = char(x);
    EXPECT_FALSE(Feed(header));
    const QByteArray filler(5000, '\x01');
    EXPECT_FALSE(Feed(filler));
    EXPECT_LE(rx.FRxPos, Protocol::RxBufferSize);
}

// A header that fails its check gives up only its start byte: the search
// for the reply goes on at the next start byte, also among the bytes that
// were taken for that header, in the same block or the one before.
struct StrayStart {
    const char* Name;
    std::vector<QByteArray> Before;  // blocks before the one that ends in the reply
    QByteArray Prefix;               // bytes before the reply in its block
};

void PrintTo(const StrayStart& c, std::ostream* os) { *os << c.Name; }

struct AssemblerAfterStrayStart : Assembler, ::testing::WithParamInterface<StrayStart> {};

TEST_P(AssemblerAfterStrayStart, TheReplyIsAccepted)
{
    const QByteArray reply = Frame(0x30, 0, 0, {'S', 'I', 'M', 0x02, '1', 0, 0, 0});
    for (const QByteArray& b : GetParam().Before) EXPECT_FALSE(Feed(b));
    EXPECT_TRUE(Feed(GetParam().Prefix + reply));
    EXPECT_EQ(rx.FRxLen, 8);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rx.FRxBuf), int(reply.size())), reply);
}

// A header with a right check byte whose frame then fails its data check.
QByteArray BogusHeader(int dataLength)
{
    QByteArray h = Frame(0x34, 0x11, 0, {}).left(16);
    h[12] = char(dataLength & 0xFF);
    h[13] = char(dataLength >> 8);
    h[14] = 0;
    h[14] = char(Protocol::Xor(reinterpret_cast<const uint8_t*>(h.constData()), 16));
    return h;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblerAfterStrayStart,
    ::testing::Values(StrayStart{"SameBlock", {}, QByteArray("\x02", 1)},
                      StrayStart{"SameBlockWithBytesBehind", {}, QByteArray("\x02\x41\x00\x13", 4)},
                      StrayStart{"TwoStartBytes", {}, QByteArray("\x02\x02", 2)},
                      StrayStart{"BlockBefore", {QByteArray("\x13\x02", 2)}, QByteArray()},
                      StrayStart{"BlockBeforeWithBytesBehind", {QByteArray("\x02\x7f\x02", 3), QByteArray("\x00", 1)},
                                 QByteArray()},
                      // The candidate's data check fails: the reply inside it is found.
                      StrayStart{"HeaderThatChecksThenBadData", {}, BogusHeader(20)},
                      // A length the reply buffer cannot hold is no reply's.
                      StrayStart{"HeaderTooLongForTheBuffer", {}, BogusHeader(4080)}),
    [](const auto& info) { return std::string(info.param.Name); });

// A request takes only its own reply: a late one to an earlier request
// (another command, or a read of another address) is dropped, with its data,
// and the assembly goes on to the reply asked for.
struct LateReply {
    const char* Name;
    Protocol::TReplyMatch Match;
    QByteArray Late;   // arrives first
    QByteArray Reply;  // the one asked for
    bool LateTaken;    // the late one is accepted (no match asked)
};

void PrintTo(const LateReply& c, std::ostream* os) { *os << c.Name; }

struct AssemblerWithLateReply : Assembler, ::testing::WithParamInterface<LateReply> {};

TEST_P(AssemblerWithLateReply, TakesOnlyTheReplyAskedFor)
{
    const LateReply& c = GetParam();
    rx.Reset(c.Match);
    const QByteArray stream = c.Late + c.Reply;
    // Whatever the blocks, the same reply is taken.
    for (int block : {int(stream.size()), 1, 7, 16, 17}) {
        rx.Reset(c.Match);
        int accepted = 0;
        for (int off = 0; off < stream.size() && !(accepted && rx.FRxLen > 0); off += block)
            accepted += Feed(stream.mid(off, block));
        ASSERT_GE(accepted, 1) << "blocks of " << block;
        const QByteArray& taken = c.LateTaken ? c.Late : c.Reply;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rx.FRxBuf), int(taken.size())), taken)
            << "blocks of " << block;
        EXPECT_EQ(rx.FRxLen, taken.size() == 16 ? 0 : int(taken.size()) - 17);
    }
}

// Memory bytes full of start bytes and headers' worth of data.
std::vector<uint8_t> StartBytes(int n)
{
    std::vector<uint8_t> d(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) d[size_t(i)] = i % 3 == 0 ? 0x02 : uint8_t(i);
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblerWithLateReply,
    ::testing::Values(
        LateReply{"ReadOfAnotherAddress", Protocol::TReplyMatch::ForCommandAt(0x34, 0x1003E8),
                  Frame(0x34, 0x100000, 0, StartBytes(1000)), Frame(0x34, 0x1003E8, 0, StartBytes(999)), false},
        LateReply{"ModelReplyBeforeTheClock", Protocol::TReplyMatch::ForCommand(0x92),
                  Frame(0x30, 0, 0, {'S', 'I', 'M', 0, 0, 0, 0, 0}), Frame(0x92, 0, 0, {'1', '2', ':', '0', '0'}),
                  false},
        LateReply{"ClockBeforeTheModelReply", Protocol::TReplyMatch::ForCommand(0x30),
                  Frame(0x92, 0, 0, {'1', '2', ':', '0', '0'}), Frame(0x30, 0, 0, {'S', 'I', 'M', 0, 0, 0, 0, 0}),
                  false},
        LateReply{"AcknowledgementBeforeTheReply", Protocol::TReplyMatch::ForCommand(0x30), Frame(0x79, 0, 0, {}),
                  Frame(0x30, 0, 0, {'S', 'I', 'M', 0, 0, 0, 0, 0}), false},
        LateReply{"SameAddressAgain", Protocol::TReplyMatch::ForCommandAt(0x34, 0x10),
                  Frame(0x34, 0x10, 0, {1, 2, 3}), Frame(0x34, 0x10, 0, {4, 5, 6}), true},
        LateReply{"AnyFrameWithoutAMatch", Protocol::TReplyMatch{}, Frame(0x30, 0, 0, {1}), Frame(0x34, 0, 0, {2}),
                  true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Assembler, RawCaptureStopsAtBufferEnd)
{
    const QByteArray many(5000, 'U');
    // Raw capture looks for no frame, so the buffer size is the one thing that stops it.
    rx.StoreRaw(reinterpret_cast<const uint8_t*>(many.constData()), int(many.size()));
    EXPECT_EQ(rx.FRxPos, Protocol::RxBufferSize);
}

}  // namespace
