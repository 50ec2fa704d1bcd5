/*
 * Builds outgoing command frames and reassembles replies that may arrive split across several
 * blocks. Both directions use the same XOR rule, so a sound header or data section folds to zero.
 * Feed and StoreRaw share one buffer and position, which carry over between calls until Reset.
 */
#include "Protocol.h"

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

bool TReplyAssembler::Feed(const uint8_t* data, int len)
{
    // Once a reply with data is accepted, later bytes are ignored until Reset, keeping the stored
    // data intact.
    if (FRxLen == 0) {
        for (int i = 0; i < len; ++i) {
            if (FRxPos > RxBufferSize - 1) FRxPos = 0;
            // Bytes ahead of the first 0x02 are skipped as noise.
            if (FRxPos == 0) {
                if (data[i] == 0x02) {
                    FRxBuf[0] = 0x02;
                    FRxPos = 1;
                }
            } else {
                FRxBuf[FRxPos++] = data[i];
            }
        }
    }
    if (FRxPos < HeaderSize) return false;
    const int m = FRxBuf[12] + 256 * FRxBuf[13];
    if (m == 0) {
        if (Xor(FRxBuf, HeaderSize) == 0) {
            FRxLen = 0;
            return true;
        }
        FRxPos = 0;
        return false;
    }
    // Header, data and checksum must all be in: m = 5 needs 22 bytes.
    if (FRxPos < m + 17) return false;
    if (Xor(FRxBuf, HeaderSize) == 0 && Xor(FRxBuf + HeaderSize, m + 1) == 0) {
        FRxLen = m;
        return true;
    }
    // A bad checksum discards everything buffered; the search for 0x02 restarts with the next
    // block.
    FRxPos = 0;
    return false;
}

}  // namespace Protocol
