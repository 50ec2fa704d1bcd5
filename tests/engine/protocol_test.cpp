/*
 * Checks the packet builder against bytes written out by hand, then feeds built packets to the
 * reply assembler and the mask test. A packet is a 16-byte header, followed, when there is data,
 * by the data and one check byte. Damaged frames are made by changing a byte of a good one, so
 * just the check under test can fail. The assembler keeps its state between calls of Feed, and
 * each test of the fixture starts with a new one.
 */
#include "Protocol.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(rx.FRxPos, 0);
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

TEST_F(Assembler, RawCaptureStopsAtBufferEnd)
{
    const QByteArray many(5000, 'U');
    // Raw capture looks for no frame, so the buffer size is the one thing that stops it.
    rx.StoreRaw(reinterpret_cast<const uint8_t*>(many.constData()), int(many.size()));
    EXPECT_EQ(rx.FRxPos, Protocol::RxBufferSize);
}

}  // namespace
