// BMP conversion speed of the logo and NV image files.
//
// A 576 x 2000 pixel 24-bit BMP (the width of an 80 mm printer head) is
// read and reduced to dots, and both file layouts (the rows of 1.bin, the
// columns of 2.bin) are made from it. The time is printed as a ratio of the
// time Qt's BMP reader alone takes to read the same file, so the ratio is
// what the conversion costs on top of the reading (1.0 would be free).
//
// For comparison the bench also times one whole build of each file as the
// window runs it (read, convert, save through the replacing save), again as
// a ratio of the bare read.
//
// Usage: logo_bench [--rounds=N]
#include "LogoFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double MedianMs(int rounds, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        body();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 31;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("--rounds=")) rounds = std::max(1, a.mid(9).toInt());
    }
    QTemporaryDir dir;
    const QString bmp = dir.filePath("card.bmp");
    {
        const int w = 576, h = 2000;
        QImage image(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const int g = ((x + y) * 3) & 0xFF;
                const bool bar = (y / 24) % 3 == 0 && (x / 12) % 5 != 4;
                row[x * 3] = uchar(bar ? 0 : g);
                row[x * 3 + 1] = uchar(bar ? 0 : 255 - g);
                row[x * 3 + 2] = uchar(bar ? 0 : g / 2);
            }
        }
        if (!image.save(bmp, "BMP")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(bmp));
            return 1;
        }
    }
    {
        // Make sure the file is what the bench claims: 24 bits per pixel.
        QFile f(bmp);
        f.open(QIODevice::ReadOnly);
        const QByteArray head = f.read(30);
        const int bits = uchar(head[28]) | (uchar(head[29]) << 8);
        std::printf("input: %s, 576 x 2000, %d bits per pixel, %lld bytes\n", qPrintable(bmp), bits,
                    static_cast<long long>(f.size()));
    }

    size_t sink = 0;
    const double readMs = MedianMs(rounds, [&] {
        QImageReader reader(bmp, "bmp");
        reader.setAutoDetectImageFormat(false);
        QImage image;
        reader.read(&image);
        sink += size_t(image.width());
    });
    const double convertMs = MedianMs(rounds, [&] {
        QString error;
        const auto mono = LogoFiles::ReadMonoBmp(bmp, &error);
        const QByteArray one = LogoFiles::LogoFileBytes({*mono});
        const QByteArray two = LogoFiles::NvFileBytes({*mono});
        sink += size_t(one.size() + two.size());
    });
    const double logoMs = MedianMs(rounds, [&] {
        sink += size_t(LogoFiles::BuildImageFile(LogoFiles::TImageFileKind::Logo, {bmp}, dir.filePath("1.bin")).Size);
    });
    const double nvMs = MedianMs(rounds, [&] {
        sink += size_t(LogoFiles::BuildImageFile(LogoFiles::TImageFileKind::Nv, {bmp}, dir.filePath("2.bin")).Size);
    });
    std::printf("median of %d rounds (ms): read %.3f, read + both layouts %.3f, build 1.bin %.3f, build 2.bin %.3f\n",
                rounds, readMs, convertMs, logoMs, nvMs);
    std::printf("conversion ratio (read + both layouts) / read: %.2f (target at most 1.5)\n", convertMs / readMs);
    std::printf("build ratios (read + convert + save) / read: 1.bin %.2f, 2.bin %.2f\n", logoMs / readMs,
                nvMs / readMs);
    return sink == 0 ? 1 : 0;
}
