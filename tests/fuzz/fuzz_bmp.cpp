// The BMP conversion of the logo files on any file: what the BMP reader
// decodes becomes dots where the pixel, put over white, is dark, and
// nothing else; the rasters of 1.bin and the columns of 2.bin hold those
// dots at their places with the sizes and addresses of their headers;
// reading the file gives what its decoded image gives, and a cancel stops
// it.
//
// The first input byte chooses the cancel point; the rest is the file.
// Files whose header claims more than a small image are skipped before
// decoding so that every run stays short.
#include "FuzzInput.h"
#include "LogoFiles.h"
#include "uDef.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

using namespace LogoFiles;

constexpr int MaxSide = 1024;
constexpr qint64 MaxPixels = 256 * 1024;

int32_t Le32(const QByteArray& b, int at)
{
    return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24);
}
int Le16(const QByteArray& b, int at) { return int16_t(uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8)); }

// Whether the header's size is small enough to decode here.
bool SmallEnough(const QByteArray& file)
{
    if (file.size() < 26) return true;  // the reader refuses it at once
    const int32_t headerSize = Le32(file, 14);
    qint64 w, h;
    if (headerSize == 12) {
        w = Le16(file, 18);
        h = Le16(file, 20);
    } else {
        w = Le32(file, 18);
        h = Le32(file, 22);
    }
    w = std::llabs(w);
    h = std::llabs(h);
    return w <= MaxSide && h <= MaxSide && w * h <= MaxPixels;
}

// A colour with straight alpha over white, dark below luminance 128.
bool Dark(QRgb c)
{
    const int a = qAlpha(c);
    const auto over = [a](int v) { return (v * a + 255 * (255 - a)) / 255; };
    return over(qRed(c)) * 77 + over(qGreen(c)) * 150 + over(qBlue(c)) * 29 < 128 * 256;
}

int Le16u(const QByteArray& b, qsizetype at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }

void CheckFiles(const TMonoImage& mono)
{
    const int wb = mono.BytesPerRow();
    const int bands = mono.Bands();
    const QByteArray& bits = mono.Bits();

    // 1.bin with the image twice: two slots, the second raster right after
    // the first, the rest of the index clear.
    const QByteArray logo = LogoFileBytes({mono, mono});
    if (logo.size() != LogoIndexSize + 2 * bits.size()) FuzzFail("1.bin size");
    for (int slot = 0; slot < 2; ++slot) {
        const qsizetype at = qsizetype(slot) * LogoSlotSize;
        if (uint32_t(Le32(logo, int(at))) != LogoDataBase + uint32_t(slot * bits.size())) FuzzFail("1.bin raster address");
        if (Le16u(logo, at + 4) != wb || Le16u(logo, at + 6) != bands) FuzzFail("1.bin slot size");
    }
    if (logo.mid(2 * LogoSlotSize, LogoIndexSize - 2 * LogoSlotSize).count('\0') != LogoIndexSize - 2 * LogoSlotSize)
        FuzzFail("1.bin unused slots not clear");
    if (logo.mid(LogoIndexSize, bits.size()) != bits || logo.mid(LogoIndexSize + bits.size()) != bits)
        FuzzFail("1.bin rasters");

    // 2.bin: FS q, count, then x, y and the columns.
    const QByteArray nv = NvFileBytes({mono});
    const QByteArray cols = NvColumns(mono);
    if (cols.size() != qsizetype(wb) * 8 * bands) FuzzFail("2.bin column data size");
    if (nv.size() != 7 + cols.size() || uint8_t(nv[0]) != 0x1C || uint8_t(nv[1]) != 0x71 || uint8_t(nv[2]) != 1 ||
        Le16u(nv, 3) != wb || Le16u(nv, 5) != bands || nv.mid(7) != cols)
        FuzzFail("2.bin header");
    for (int x = 0; x < wb * 8; ++x)
        for (int y = 0; y < bands * 8; ++y) {
            const bool inCol = (uint8_t(cols[qsizetype(x) * bands + y / 8]) >> (7 - y % 8)) & 1;
            if (inCol != mono.Dot(x, y)) FuzzFail("2.bin dot misplaced");
        }
}

QString TempFile()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("image.bmp"));
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool init = [] {
        qInstallMessageHandler(Quiet);
        QImageReader::setAllocationLimit(16);
        return true;
    }();
    (void)init;

    TFuzzInput in(data, size);
    const int cancelAt = in.Byte() % 8;  // 0: never
    const QByteArray file = in.Rest();
    if (!SmallEnough(file)) return 0;

    // Decoded from a file as the program reads it: the BMP reader seeks to
    // the pixel data, and a seek past the end acts otherwise on a buffer.
    const QString path = TempFile();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size()) FuzzFail("temp file");
    }
    QImageReader reader(path, "bmp");
    reader.setAutoDetectImageFormat(false);
    // Pixels the file does not give (run-length lines that end early) are
    // taken as palette entry 0: the reader decodes into a cleared image.
    QImage image;
    // (A file stored top down reports a negative height.)
    const QSize claimed(reader.size().width(), std::abs(reader.size().height()));
    if (claimed.isValid() && reader.imageFormat() != QImage::Format_Invalid) {
        image = QImage(claimed, reader.imageFormat());
        image.fill(0);
    }
    const bool decoded = reader.read(&image) && !image.isNull();

    // ReadMonoBmp reads the same file to the same dots.
    QString error;
    bool cancelled = true;
    const std::optional<TMonoImage> fromFile = ReadMonoBmp(path, &error, {}, &cancelled);
    if (cancelled) FuzzFail("ReadMonoBmp reports a cancel nobody asked for");
    if (!decoded) {
        if (fromFile || error.isEmpty()) FuzzFail("an undecodable file was read, or without a message");
        return 0;
    }
    if (!fromFile) {
        // A file shorter than its rows decodes with rows left as the memory
        // held them; ReadMonoBmp refuses it.
        if (error == uDef::FormatMessage(uDef::sImageTruncated, {QDir::toNativeSeparators(path)})) return 0;
        FuzzFail("the file path refused a decodable file:", error);
    }

    const int w = image.width();
    const int h = image.height();
    const std::optional<TMonoImage> mono = MonoFromImage(image);
    if (!mono) FuzzFail("a small image was not converted");
    if (mono->Width() != w || mono->Height() != h || mono->Bits().size() != qsizetype(mono->BytesPerRow()) * mono->Rows() ||
        mono->Rows() % 8 != 0 || mono->Rows() < h || mono->Rows() >= h + 8 || mono->BytesPerRow() * 8 < w ||
        mono->BytesPerRow() * 8 >= w + 8)
        FuzzFail("mono image size");
    if (fromFile->Bits() != mono->Bits() || fromFile->Width() != w || fromFile->Height() != h)
        FuzzFail("the file path gives other dots");

    for (int y = 0; y < mono->Rows(); ++y)
        for (int x = 0; x < mono->BytesPerRow() * 8; ++x) {
            const bool want = x < w && y < h && Dark(image.pixel(x, y));
            if (mono->Dot(x, y) != want)
                FuzzFail("dot differs from the pixel:",
                         QStringLiteral("(%1,%2) format %3 pixel %4").arg(x).arg(y).arg(int(image.format())).arg(image.pixel(x, y), 8, 16));
        }
    CheckFiles(*mono);

    if (cancelAt > 0) {
        int calls = 0;
        bool stopped = false;
        const auto r = MonoFromImage(image, [&] { return ++calls >= cancelAt; }, &stopped);
        const int checks = (h + 63) / 64;
        const bool expectStop = cancelAt <= checks;
        if (stopped != expectStop || r.has_value() == expectStop) FuzzFail("cancel not honoured");
        if (r && r->Bits() != mono->Bits()) FuzzFail("an uncancelled run gives other dots");
    }
    return 0;
}
