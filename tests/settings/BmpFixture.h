#pragma once
// Writes small BMP files byte by byte, so a test chooses the bit depth and
// the palette order itself (rows bottom-up, each padded to 4 bytes).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGui/qrgb.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace BmpFixture {

inline void Put16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
inline void Put32(QByteArray& b, uint32_t v)
{
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

// bits 1 or 8: pixel(x, y) gives the palette index; bits 24: pixel gives
// 0xRRGGBB. Without pixel every pixel is index (or colour) 0.
inline QByteArray Make(int w, int h, int bits, const std::vector<QRgb>& palette,
                       const std::function<uint32_t(int x, int y)>& pixel)
{
    const int rowBytes = ((w * bits + 31) / 32) * 4;
    const int paletteBytes = bits <= 8 ? int(palette.size()) * 4 : 0;
    const uint32_t offset = 14 + 40 + uint32_t(paletteBytes);
    QByteArray b;
    b.append("BM");
    Put32(b, offset + uint32_t(rowBytes * h));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, uint16_t(bits));
    Put32(b, 0);  // BI_RGB
    Put32(b, uint32_t(rowBytes * h));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, bits <= 8 ? uint32_t(palette.size()) : 0);
    Put32(b, 0);
    if (bits <= 8)
        for (QRgb c : palette) {
            b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
        }
    if (!pixel) {  // every pixel index 0
        b.append(QByteArray(qsizetype(rowBytes) * h, '\0'));
        return b;
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits == 1) {
                if (v) row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
            } else if (bits == 8) {
                row[x] = char(v);
            } else {
                row[x * 3] = char(v & 0xFF);
                row[x * 3 + 1] = char((v >> 8) & 0xFF);
                row[x * 3 + 2] = char((v >> 16) & 0xFF);
            }
        }
        b.append(row);
    }
    return b;
}

inline bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace BmpFixture
