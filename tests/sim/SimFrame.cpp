/*
 * Splits a received byte stream into command frames and stray bytes, and formats both as text.
 * Feed passes bytes singly to Push, which gathers a candidate in FBuf until its header, and then
 * its data, can be judged. A candidate that fails goes to Reject, which replays its tail through
 * Push. FBuf survives between calls, so each stream needs its own parser.
 */
#include "SimFrame.h"

#include "Protocol.h"

QString SimLinkName(TSimLink link)
{
    switch (link) {
    case TSimLink::Serial: return QStringLiteral("serial");
    case TSimLink::Udp: return QStringLiteral("udp");
    case TSimLink::Parallel: return QStringLiteral("parallel");
    case TSimLink::Usb: return QStringLiteral("usb");
    }
    return QStringLiteral("?");
}

QString HexBytes(const QByteArray& bytes, int maxBytes)
{
    QString s;
    const int n = std::min<int>(int(bytes.size()), maxBytes);
    for (int i = 0; i < n; ++i) {
        if (i) s += QLatin1Char(' ');
        // Without the uint8_t cast, a byte such as FF could be a negative char and print
        // sign-extended.
        s += QStringLiteral("%1").arg(uint8_t(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    if (bytes.size() > n) s += QStringLiteral(" ...");
    return s;
}

QString DescribeFrame(const TSimFrame& f)
{
    QString s = QStringLiteral("frame 0x%1 p1=0x%2 p2=0x%3 len=%4")
                    .arg(f.Command, 2, 16, QLatin1Char('0'))
                    .arg(f.Param1, 0, 16)
                    .arg(f.Param2, 0, 16)
                    .arg(f.DataLength);
    if (!f.DataOk) s += QStringLiteral(" BAD-DATA-CHECK");
    if (!f.Data.isEmpty()) s += QStringLiteral(" data: ") + HexBytes(f.Data, 32);
    return s;
}

void TSimFrameParser::Feed(const uint8_t* data, int len, const TFrameSink& onFrame, const TByteSink& onByte)
{
    for (int i = 0; i < len; ++i) Push(data[i], onFrame, onByte);
}

void TSimFrameParser::Flush(const TByteSink& onByte)
{
    std::vector<uint8_t> pending;
    // FBuf is emptied before the sink runs. The bytes are not parsed again, so an 02 among them
    // starts no new candidate.
    pending.swap(FBuf);
    for (uint8_t b : pending) onByte(b);
}

int TSimFrameParser::BytesToDecision() const
{
    const int n = int(FBuf.size());
    if (n < 2) return 1;  // a non-frame byte, a start byte, or the 00 behind it
    if (n < Protocol::HeaderSize) return Protocol::HeaderSize - n;
    // The header has been checked (a frame without data ends with it).
    const int m = FBuf[12] | (FBuf[13] << 8);
    // With m = 8 and 16 bytes held, 9 are still to come: the data and their check byte.
    return Protocol::HeaderSize + m + 1 - n;
}

void TSimFrameParser::Push(uint8_t b, const TFrameSink& onFrame, const TByteSink& onByte)
{
    if (FBuf.empty()) {
        if (b == 0x02)
            FBuf.push_back(b);
        else
            onByte(b);
        return;
    }
    FBuf.push_back(b);
    const size_t n = FBuf.size();
    // Not counted in FRejected. In 02 02 00, the first 02 is handed on and the second starts a new
    // candidate.
    if (n == 2 && FBuf[1] != 0x00) {
        Reject(onFrame, onByte);
        return;
    }
    if (n < size_t(Protocol::HeaderSize)) return;
    const int m = FBuf[12] | (FBuf[13] << 8);
    if (n == size_t(Protocol::HeaderSize)) {
        if (FBuf[14] != Protocol::Xor(FBuf.data(), 14) || FBuf[15] != 0x00 || m > MaxData) {
            ++FRejected;
            Reject(onFrame, onByte);
            return;
        }
    }
    // Without data there is no data check byte: m = 0 completes at 16 bytes, m = 8 at 25.
    if (n < size_t(m == 0 ? Protocol::HeaderSize : Protocol::HeaderSize + m + 1)) return;

    TSimFrame f;
    f.Command = uint16_t(FBuf[2] | (FBuf[3] << 8));
    f.Param1 = uint32_t(FBuf[4]) | (uint32_t(FBuf[5]) << 8) | (uint32_t(FBuf[6]) << 16) | (uint32_t(FBuf[7]) << 24);
    f.Param2 = uint32_t(FBuf[8]) | (uint32_t(FBuf[9]) << 8) | (uint32_t(FBuf[10]) << 16) | (uint32_t(FBuf[11]) << 24);
    f.DataLength = m;
    f.Raw = QByteArray(reinterpret_cast<const char*>(FBuf.data()), qsizetype(n));
    if (m > 0) {
        f.Data = f.Raw.mid(Protocol::HeaderSize, m);
        // A mismatch still delivers the frame, only marked.
        f.DataOk = Protocol::Xor(FBuf.data() + Protocol::HeaderSize, m) == FBuf[Protocol::HeaderSize + m];
    }
    FBuf.clear();
    onFrame(std::move(f));
}

void TSimFrameParser::Reject(const TFrameSink& onFrame, const TByteSink& onByte)
{
    // The start byte was not a frame's: hand it on and look at the bytes
    // behind it again, one of them may start the real frame.
    std::vector<uint8_t> rest(FBuf.begin() + 1, FBuf.end());
    const uint8_t first = FBuf[0];
    FBuf.clear();
    onByte(first);
    // At most 15 bytes are replayed, too few for a whole header, so this yields stray bytes or a
    // new partial candidate.
    for (uint8_t b : rest) Push(b, onFrame, onByte);
}
