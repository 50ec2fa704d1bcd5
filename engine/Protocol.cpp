#include "Protocol.h"

#include <cstring>

namespace Protocol {

uint8_t Xor(const uint8_t* data, int len)
{
    uint8_t x = 0;
    for (int i = 0; i < len; ++i) x ^= data[i];
    return x;
}

QByteArray BuildPacket(uint16_t command, uint32_t param1, uint32_t param2, const uint8_t* data, int len)
{
    if (len < 0) len = 0;
    // Without data there is no trailing checksum: length 0 gives 16 bytes, length 3 gives 20.
    QByteArray frame(HeaderSize + (len > 0 ? len + 1 : 0), '\0');
    auto* f = reinterpret_cast<uint8_t*>(frame.data());
    f[0] = 0x02;
    f[1] = 0x00;
    f[2] = uint8_t(command);
    f[3] = uint8_t(command >> 8);
    for (int i = 0; i < 4; ++i) {
        f[4 + i] = uint8_t(param1 >> (8 * i));
        f[8 + i] = uint8_t(param2 >> (8 * i));
    }
    f[12] = uint8_t(len);
    f[13] = uint8_t(len >> 8);
    f[14] = Xor(f, 14);
    f[15] = 0x00;
    if (len > 0) {
        for (int i = 0; i < len; ++i) f[HeaderSize + i] = data[i];
        f[HeaderSize + len] = Xor(data, len);
    }
    return frame;
}

bool IsMaskedPacket(const uint8_t* frame, int len)
{
    if (len < HeaderSize || frame[0] != 0x02 || frame[1] != 0x00) return false;
    const uint16_t cmd = uint16_t(frame[2] | (frame[3] << 8));
    return cmd == pcSetBluetoothParams || cmd == pcSetWifiAp || cmd == pcSetWifiIp;
}

void TReplyAssembler::StoreRaw(const uint8_t* data, int len)
{
    for (int i = 0; i < len; ++i) {
        if (FRxPos < 0 || FRxPos >= RxBufferSize) return;
        FRxBuf[FRxPos++] = data[i];
    }
}

bool TReplyMatch::Matches(const uint8_t* header) const
{
    if (AnyFrame) return true;
    const uint16_t command = uint16_t(header[2] | (header[3] << 8));
    if (command != Command) return false;
    if (!CheckParam1) return true;
    const uint32_t p1 = uint32_t(header[4]) | (uint32_t(header[5]) << 8) | (uint32_t(header[6]) << 16) |
                        (uint32_t(header[7]) << 24);
    return p1 == Param1;
}

int TReplyAssembler::FrameLength(const uint8_t* f) const
{
    if (f[0] != 0x02 || Xor(f, HeaderSize) != 0) return 0;
    const int m = f[12] + 256 * f[13];
    // A frame the buffer cannot hold could never be completed: its header
    // is taken for garbage, so that it swallows no reply behind it.
    if (m > MaxReplyData) return 0;
    if (!FMatch.Matches(f)) return 0;
    return m == 0 ? HeaderSize : m + HeaderSize + 1;
}

bool TReplyAssembler::Settle()
{
    int s = 0;  // start of the candidate
    bool accepted = false;
    FFrameEnd = 0;
    while (FRxPos - s >= HeaderSize) {
        const uint8_t* f = FRxBuf + s;
        const int end = FrameLength(f);
        if (end > 0) {
            if (FRxPos - s < end) {
                FFrameEnd = end;  // waits for the rest
                break;
            }
            const int m = end == HeaderSize ? 0 : end - HeaderSize - 1;
            if (m == 0 || Xor(f + HeaderSize, m + 1) == 0) {
                FFrameEnd = end;
                FRxLen = m;
                accepted = true;
                break;
            }
        }
        // Given up: the search goes on at the next start byte behind this
        // one (a stray 0x02 before a reply takes the reply's first bytes
        // into a header that fails its check).
        ++s;
        while (s < FRxPos && FRxBuf[s] != 0x02) ++s;
    }
    if (s > 0) {
        std::memmove(FRxBuf, FRxBuf + s, size_t(FRxPos - s));
        FRxPos -= s;
        if (FRxPos < HeaderSize) FFrameEnd = 0;
    }
    return accepted;
}

bool TReplyAssembler::Feed(const uint8_t* data, int len)
{
    // A frame with data that has been accepted is kept as it is until the
    // next write: later bytes are not stored.
    if (FRxLen == 0) {
        for (int i = 0; i < len; ++i) {
            if (FRxPos > RxBufferSize - 1) {
                FRxPos = 0;
                FFrameEnd = 0;
            }
            if (FRxPos == 0 && data[i] != 0x02) continue;
            FRxBuf[FRxPos++] = data[i];
            // Decided when the header is complete and when the frame is.
            if (FRxPos == HeaderSize || (FFrameEnd > 0 && FRxPos >= FFrameEnd)) {
                if (Settle() && FRxLen > 0) return true;
            }
        }
    }
    // The checks run on every block: the raw capture may have filled the
    // buffer past a header, and an accepted frame stays accepted.
    return Settle();
}

}  // namespace Protocol
