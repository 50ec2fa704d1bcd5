// Reply assembly from the printer. Two modes, chosen by the first byte:
// - any bytes, cut into blocks at places the input chooses, fed as they
//   come (garbage, wrapped lengths, frames over the buffer's end): the
//   assembler stays inside its buffer and only accepts frames whose header
//   and data check out;
// - a valid reply built from the input after garbage, cut anywhere: it is
//   accepted with its data, whatever the cuts. The garbage may hold start
//   bytes (a stray 0x02 takes the reply's first bytes into a header that
//   fails its check) and, when the reply is asked for by its command and
//   address, whole frames of other requests; only a start byte whose header
//   would pass the check is taken out of it, since the assembler rightly
//   takes such a frame (or waits for its end).
#include "FuzzInput.h"
#include "Protocol.h"

#include <vector>

using Protocol::TReplyAssembler;

namespace {

void CheckState(const TReplyAssembler& rx, bool accepted)
{
    if (rx.FRxPos < 0 || rx.FRxPos > Protocol::RxBufferSize) FuzzFail("position outside the buffer");
    if (rx.FRxLen < 0 || rx.FRxLen > Protocol::RxBufferSize - 17) FuzzFail("impossible data length");
    if (!accepted) return;
    if (rx.FRxPos < Protocol::HeaderSize) FuzzFail("accepted without a header");
    if (rx.FRxBuf[0] != 0x02) FuzzFail("accepted without the start byte");
    if (Protocol::Xor(rx.FRxBuf, Protocol::HeaderSize) != 0) FuzzFail("accepted with a bad header check");
    const int m = rx.FRxBuf[12] + 256 * rx.FRxBuf[13];
    if (m != rx.FRxLen) FuzzFail("data length differs from the header");
    if (m > 0 && (rx.FRxPos < m + 17 || Protocol::Xor(rx.FRxBuf + Protocol::HeaderSize, m + 1) != 0))
        FuzzFail("accepted with bad data");
}

void FeedInBlocks(TReplyAssembler& rx, const QByteArray& bytes, TFuzzInput& cuts, bool& anyAccepted)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    int pos = 0;
    while (pos < bytes.size()) {
        int len = 1 + cuts.Byte() % 64;
        if (cuts.Empty()) len = int(bytes.size()) - pos;
        len = std::min(len, int(bytes.size()) - pos);
        const bool accepted = rx.Feed(p + pos, len);
        CheckState(rx, accepted);
        anyAccepted = anyAccepted || accepted;
        pos += len;
    }
}

// Whether the 16 bytes at h are a header the assembler takes: start byte,
// check byte, a length the buffer holds, and the reply asked for.
bool HeaderTaken(const uint8_t* h, const Protocol::TReplyMatch& match)
{
    uint8_t x = 0;
    for (int i = 0; i < Protocol::HeaderSize; ++i) x ^= h[i];
    const int m = h[12] + 256 * h[13];
    if (h[0] != 0x02 || x != 0 || m > Protocol::RxBufferSize - 17) return false;
    if (match.AnyFrame) return true;
    if (uint16_t(h[2] | (h[3] << 8)) != match.Command) return false;
    return !match.CheckParam1 ||
           (uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24) == match.Param1;
}

// Takes out of the garbage every start byte whose header (running on into
// the frame behind it) the assembler would take. From the end backwards: a
// byte changed here changes only the headers of start bytes before it,
// which are looked at afterwards.
void DisarmHeaders(QByteArray& garbage, const QByteArray& frame, const Protocol::TReplyMatch& match)
{
    QByteArray stream = garbage + frame;
    for (qsizetype i = garbage.size() - 1; i >= 0; --i) {
        const auto* h = reinterpret_cast<const uint8_t*>(stream.constData()) + i;
        if (h[0] == 0x02 && HeaderTaken(h, match)) {
            garbage[i] = '\x03';
            stream[i] = '\x03';
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    TReplyAssembler rx;
    if (mode % 3 == 0) {
        // Anything: the first piece chooses the cuts, the rest is the stream.
        const QByteArray cutBytes = in.Piece();
        TFuzzInput cuts(reinterpret_cast<const uint8_t*>(cutBytes.constData()), size_t(cutBytes.size()));
        const QByteArray stream = in.Rest();
        bool any = false;
        FeedInBlocks(rx, stream, cuts, any);
        return 0;
    }
    if (mode % 3 == 1) {
        // The boot handshake's raw capture from any position.
        rx.FRxPos = std::min(int(in.Byte()) * 16 + in.Byte() % 16 + (in.Byte() & 1), Protocol::RxBufferSize);
        const QByteArray stream = in.Rest();
        rx.StoreRaw(reinterpret_cast<const uint8_t*>(stream.constData()), int(stream.size()));
        if (rx.FRxPos > Protocol::RxBufferSize) FuzzFail("raw capture past the buffer");
        return 0;
    }
    // A valid reply after garbage.
    const uint8_t flags = in.Byte();
    QByteArray garbage = in.Piece();
    const QByteArray cutBytes = in.Piece();
    QByteArray payload = in.Rest();
    payload.truncate(Protocol::MaxQueryData);
    const uint16_t command = uint16_t(mode * 7u);
    const uint32_t param1 = uint32_t(size);
    const QByteArray frame = Protocol::BuildPacket(command, param1, uint32_t(mode), reinterpret_cast<const uint8_t*>(payload.constData()), int(payload.size()));
    Protocol::TReplyMatch match;
    if (flags & 1) match = Protocol::TReplyMatch::ForCommandAt(command, param1);
    else if (flags & 2) match = Protocol::TReplyMatch::ForCommand(command);
    if (flags & 4) {
        // A late reply to another request in front of the garbage.
        const QByteArray late = Protocol::BuildPacket(uint16_t(command + 1 + (flags >> 4)), param1 + 1, 0,
                                                      reinterpret_cast<const uint8_t*>(garbage.constData()),
                                                      int(std::min<qsizetype>(garbage.size(), 64)));
        if (!match.AnyFrame) garbage.prepend(late);
    }
    DisarmHeaders(garbage, frame, match);
    rx.Reset(match);
    TFuzzInput cuts(reinterpret_cast<const uint8_t*>(cutBytes.constData()), size_t(cutBytes.size()));
    bool any = false;
    FeedInBlocks(rx, garbage + frame, cuts, any);
    if (!any) FuzzFail("valid reply after garbage not accepted");
    if (rx.FRxLen != payload.size()) FuzzFail("accepted reply has the wrong length");
    if (QByteArray(reinterpret_cast<const char*>(rx.FRxBuf), int(frame.size())) != frame)
        FuzzFail("accepted reply is not the one sent");
    return 0;
}
