// Reply assembly from the printer. Two modes, chosen by the first byte:
// - any bytes, cut into blocks at places the input chooses, fed as they
//   come (garbage, wrapped lengths, frames over the buffer's end): the
//   assembler stays inside its buffer and only accepts frames whose header
//   and data check out;
// - a valid reply built from the input after garbage without a start byte,
//   cut anywhere: it is accepted with its data, whatever the cuts.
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
    QByteArray garbage = in.Piece();
    garbage.replace('\x02', '\x03');
    const QByteArray cutBytes = in.Piece();
    QByteArray payload = in.Rest();
    payload.truncate(Protocol::MaxQueryData);
    const uint16_t command = uint16_t(mode * 7u);
    const QByteArray frame = Protocol::BuildPacket(command, uint32_t(size), uint32_t(mode), reinterpret_cast<const uint8_t*>(payload.constData()), int(payload.size()));
    TFuzzInput cuts(reinterpret_cast<const uint8_t*>(cutBytes.constData()), size_t(cutBytes.size()));
    bool any = false;
    FeedInBlocks(rx, garbage + frame, cuts, any);
    if (!any) FuzzFail("valid reply after garbage not accepted");
    if (rx.FRxLen != payload.size()) FuzzFail("accepted reply has the wrong length");
    if (QByteArray(reinterpret_cast<const char*>(rx.FRxBuf + Protocol::HeaderSize), payload.size()) != payload)
        FuzzFail("accepted reply has the wrong data");
    return 0;
}
