#include "LogoFiles.h"

#include "SaveFile.h"
#include "uDef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace LogoFiles {

namespace {

// Scan lines converted between two cancel checks.
constexpr int BandRows = 64;

// Luminance (weights 77/150/29 of 256) below this is a dot.
constexpr int DarkThreshold = 128;

inline bool IsDark(int r, int g, int b)
{
    return (r * 77 + g * 150 + b * 29) >> 8 < DarkThreshold;
}

// A colour with straight alpha, put over white.
inline bool IsDarkOverWhite(QRgb c)
{
    const int a = qAlpha(c);
    const int k = 255 - a;
    return IsDark((qRed(c) * a + 255 * k) / 255, (qGreen(c) * a + 255 * k) / 255, (qBlue(c) * a + 255 * k) / 255);
}

// Bit order reversed within a byte.
constexpr std::array<uint8_t, 256> MakeReversed()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t[size_t(i)] = uint8_t(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> Reversed = MakeReversed();

// One RGB32 scan line into packed dots (out is zero on entry). The common
// case, a 24-bit BMP, comes here; on x86 sixteen pixels go through vector
// registers at a time with the same weights and threshold as IsDark.
void ThresholdRgb32Row(const uint32_t* in, int w, uint8_t* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i maskRB = _mm_set1_epi32(0x00FF00FF);
    const __m128i maskG = _mm_set1_epi32(0x000000FF);
    const __m128i weightRB = _mm_set1_epi32((77 << 16) | 29);  // r in the high half, b in the low
    const __m128i weightG = _mm_set1_epi32(150);
    const __m128i limit = _mm_set1_epi32(DarkThreshold << 8);
    auto dark4 = [&](const uint32_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i rb = _mm_madd_epi16(_mm_and_si128(v, maskRB), weightRB);
        const __m128i g = _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(v, 8), maskG), weightG);
        return _mm_cmplt_epi32(_mm_add_epi32(rb, g), limit);
    };
    for (; x + 16 <= w; x += 16) {
        const __m128i a = _mm_packs_epi32(dark4(in + x), dark4(in + x + 4));
        const __m128i b = _mm_packs_epi32(dark4(in + x + 8), dark4(in + x + 12));
        const int bits = _mm_movemask_epi8(_mm_packs_epi16(a, b));  // bit k: pixel x + k
        out[x / 8] = Reversed[size_t(bits & 0xFF)];
        out[x / 8 + 1] = Reversed[size_t(bits >> 8)];
    }
#endif
    for (; x < w; ++x) {
        const QRgb c = in[x];
        if (IsDark(qRed(c), qGreen(c), qBlue(c))) out[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
}

// Packs one row of per-pixel dot flags (computed by dark(x)) into out.
template <typename Dark>
inline void PackRow(uint8_t* out, int width, Dark dark)
{
    const int whole = width / 8;
    for (int b = 0; b < whole; ++b) {
        const int x = b * 8;
        out[b] = uint8_t((dark(x) << 7) | (dark(x + 1) << 6) | (dark(x + 2) << 5) | (dark(x + 3) << 4) |
                         (dark(x + 4) << 3) | (dark(x + 5) << 2) | (dark(x + 6) << 1) | dark(x + 7));
    }
    if (width % 8) {
        uint8_t v = 0;
        for (int x = whole * 8; x < width; ++x)
            if (dark(x)) v |= uint8_t(0x80 >> (x % 8));
        out[whole] = v;
    }
}

// Dot flags per palette entry (entries beyond the table are clear).
std::array<uint8_t, 256> PaletteDots(const QImage& image)
{
    std::array<uint8_t, 256> dots{};
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < table.size() && i < 256; ++i) dots[size_t(i)] = IsDarkOverWhite(table[i]) ? 1 : 0;
    return dots;
}

// Converts rows [y0, y1) of image into mono rows; false when the image
// could not be converted (out of memory).
bool ConvertRows(const QImage& image, int y0, int y1, TMonoImage& out)
{
    const int w = image.width();
    switch (image.format()) {
    case QImage::Format_Mono: {
        // Packed like the output, bit 7 leftmost: each byte maps through the
        // two palette entries.
        const auto dots = PaletteDots(image);
        const int wb = out.BytesPerRow();
        const uint8_t lastMask = uint8_t(w % 8 ? 0xFF << (8 - w % 8) : 0xFF);
        for (int y = y0; y < y1; ++y) {
            const uchar* in = image.constScanLine(y);
            uint8_t* o = out.Row(y);
            for (int b = 0; b < wb; ++b) {
                const uint8_t set = in[b];
                o[b] = uint8_t((dots[1] ? set : 0) | (dots[0] ? uint8_t(~set) : 0));
            }
            o[wb - 1] &= lastMask;
        }
        return true;
    }
    case QImage::Format_Indexed8: {
        const auto dots = PaletteDots(image);
        for (int y = y0; y < y1; ++y) {
            const uchar* in = image.constScanLine(y);
            PackRow(out.Row(y), w, [&](int x) { return int(dots[in[x]]); });
        }
        return true;
    }
    case QImage::Format_RGB32:
        for (int y = y0; y < y1; ++y)
            ThresholdRgb32Row(reinterpret_cast<const uint32_t*>(image.constScanLine(y)), w, out.Row(y));
        return true;
    case QImage::Format_ARGB32:
        for (int y = y0; y < y1; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            PackRow(out.Row(y), w, [&](int x) { return int(IsDarkOverWhite(in[x])); });
        }
        return true;
    case QImage::Format_ARGB32_Premultiplied:
        // Premultiplied: over white a channel becomes c + (255 - alpha).
        for (int y = y0; y < y1; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            PackRow(out.Row(y), w, [&](int x) {
                const QRgb c = in[x];
                const int k = 255 - qAlpha(c);
                return int(IsDark(qRed(c) + k, qGreen(c) + k, qBlue(c) + k));
            });
        }
        return true;
    default: {
        // Any other format: convert a band of scan lines at a time, so a
        // large image never needs a second full-size copy.
        const QImage::Format to = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        const QImage band = image.copy(0, y0, w, y1 - y0).convertToFormat(to);
        if (band.format() != to || band.height() != y1 - y0) return false;
        TMonoImage part(w, y1 - y0);
        ConvertRows(band, 0, y1 - y0, part);
        for (int y = y0; y < y1; ++y) memcpy(out.Row(y), part.Row(y - y0), size_t(out.BytesPerRow()));
        return true;
    }
    }
}

QString NativePath(const QString& path) { return QDir::toNativeSeparators(path); }

uint32_t HeaderU32(const QByteArray& b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t HeaderU16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Whether an uncompressed BMP file ends before the rows its header claims.
// The BMP reader stops at the end of such a file and still reports
// success, leaving the rows it did not read as whatever the memory held:
// those rows would become random dots in the printer's files.
bool EndsBeforeItsRows(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;  // the reader says why
    const QByteArray h = f.read(14 + 40);
    const qint64 size = f.size();
    if (h.size() < 26 || h[0] != 'B' || h[1] != 'M') return false;
    const uint32_t dataOffset = HeaderU32(h, 10);
    const uint32_t headerSize = HeaderU32(h, 14);
    qint64 w = 0, rows = 0;
    int bits = 0;
    uint32_t compression = 0, colours = 0;
    if (headerSize == 12) {  // OS/2 core header: 16-bit sizes, 3-byte palette entries
        w = HeaderU16(h, 18);
        rows = HeaderU16(h, 20);
        bits = HeaderU16(h, 24);
    } else {
        if (h.size() < 50) return false;
        w = int32_t(HeaderU32(h, 18));
        rows = int32_t(HeaderU32(h, 22));
        bits = HeaderU16(h, 28);
        compression = HeaderU32(h, 30);
        colours = HeaderU32(h, 46);
    }
    // Run-length data carries its own end; only plain rows (BI_RGB and
    // BI_BITFIELDS) are measured here.
    if (compression != 0 && compression != 3) return false;
    if (w <= 0 || bits <= 0 || bits > 32) return false;  // the reader refuses these
    rows = rows < 0 ? -rows : rows;
    qint64 start = 14 + qint64(headerSize);
    if (compression == 3 && headerSize == 40) start += 12;  // the three masks after the header
    if (bits <= 8) start += qint64(colours ? colours : (1u << bits)) * (headerSize == 12 ? 3 : 4);
    start = std::max<qint64>(start, dataOffset);
    const qint64 rowBytes = (w * bits + 31) / 32 * 4;
    return size < start + rowBytes * rows;
}

void AppendLogoSlot(QByteArray& file, int slot, uint32_t address, const TMonoImage& image)
{
    char* p = file.data() + qsizetype(slot) * LogoSlotSize;
    const uint16_t wb = uint16_t(image.BytesPerRow());
    const uint16_t hb = uint16_t(image.Bands());
    const uint8_t bytes[LogoSlotSize] = {uint8_t(address),      uint8_t(address >> 8), uint8_t(address >> 16),
                                         uint8_t(address >> 24), uint8_t(wb),           uint8_t(wb >> 8),
                                         uint8_t(hb),            uint8_t(hb >> 8)};
    memcpy(p, bytes, sizeof bytes);
    file.append(image.Bits());
}

void AppendNvImage(QByteArray& file, const TMonoImage& image)
{
    const uint16_t x = uint16_t(image.BytesPerRow());
    const uint16_t y = uint16_t(image.Bands());
    file.append(char(x & 0xFF)).append(char(x >> 8)).append(char(y & 0xFF)).append(char(y >> 8));
    file.append(NvColumns(image));
}

// Builds a file's bytes image by image; the caller supplies the images.
class TFileBuilder {
public:
    explicit TFileBuilder(TImageFileKind kind, int count) : FKind(kind)
    {
        if (FKind == TImageFileKind::Logo) {
            FBytes = QByteArray(LogoIndexSize, '\0');
        } else {
            FBytes.append(char(0x1C)).append(char(0x71)).append(char(uint8_t(count)));
        }
    }
    void Add(const TMonoImage& image)
    {
        if (FKind == TImageFileKind::Logo) {
            AppendLogoSlot(FBytes, FCount, FAddress, image);
            FAddress += uint32_t(image.Bits().size());
        } else {
            AppendNvImage(FBytes, image);
        }
        ++FCount;
    }
    const QByteArray& Bytes() const { return FBytes; }

private:
    TImageFileKind FKind;
    QByteArray FBytes;
    int FCount = 0;
    uint32_t FAddress = LogoDataBase;
};

}  // namespace

TMonoImage::TMonoImage(int width, int height) : FWidth(width), FHeight(height)
{
    FBits = QByteArray(qsizetype(BytesPerRow()) * Rows(), '\0');
}

std::optional<TMonoImage> ReadMonoBmp(const QString& path, QString* error, const TCancelCheck& cancel,
                                      bool* cancelled)
{
    if (cancelled) *cancelled = false;
    QImageReader reader(path, "bmp");
    reader.setAutoDetectImageFormat(false);  // the BMP reader or none
    // The reader leaves the pixels a file does not give as the memory held
    // them: those of run-length lines that end early or are jumped over.
    // It decodes in place into an image of the size and format it reads,
    // so start from one cleared to palette entry 0 (within the reader's
    // allocation limit; beyond it the reader refuses the file anyway).
    // A file stored top down reports a negative height.
    QImage image;
    const qint64 claimedW = reader.size().width();
    const qint64 claimedH = qAbs(qint64(reader.size().height()));
    const QImage::Format format = reader.imageFormat();
    if (claimedW > 0 && claimedH > 0 && claimedH <= INT_MAX && format != QImage::Format_Invalid) {
        const qint64 bits = QImage::toPixelFormat(format).bitsPerPixel();
        const qint64 bytes = (claimedW * bits + 31) / 32 * 4 * claimedH;
        if (bytes <= qint64(QImageReader::allocationLimit()) * 1024 * 1024) {
            image = QImage(int(claimedW), int(claimedH), format);
            if (!image.isNull()) image.fill(0);
        }
    }
    if (!reader.read(&image) || image.isNull()) {
        if (error) *error = QStringLiteral("%1: %2").arg(NativePath(path), reader.errorString());
        return std::nullopt;
    }
    if (EndsBeforeItsRows(path)) {
        if (error) *error = uDef::FormatMessage(uDef::sImageTruncated, {NativePath(path)});
        return std::nullopt;
    }
    const int w = image.width();
    const int h = image.height();
    if ((w + 7) / 8 > MaxImageUnits || (h + 7) / 8 > MaxImageUnits) {
        if (error)
            *error = uDef::FormatMessage(uDef::sImageTooLarge, {NativePath(path), QString::number(w), QString::number(h)});
        return std::nullopt;
    }
    bool stopped = false;
    std::optional<TMonoImage> mono = MonoFromImage(image, cancel, &stopped);
    if (cancelled) *cancelled = stopped;
    if (!mono && !stopped && error)
        *error = uDef::FormatMessage(uDef::sImageNoMemory, {NativePath(path)});
    return mono;
}

std::optional<TMonoImage> MonoFromImage(const QImage& image, const TCancelCheck& cancel, bool* cancelled)
{
    if (cancelled) *cancelled = false;
    const int h = image.height();
    TMonoImage out(image.width(), h);
    for (int y0 = 0; y0 < h; y0 += BandRows) {
        if (cancel && cancel()) {
            if (cancelled) *cancelled = true;
            return std::nullopt;
        }
        if (!ConvertRows(image, y0, std::min(h, y0 + BandRows), out)) return std::nullopt;
    }
    return out;
}

QByteArray NvColumns(const TMonoImage& image)
{
    const int wb = image.BytesPerRow();
    const int bands = image.Bands();
    QByteArray out(qsizetype(wb) * 8 * bands, '\0');
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(image.Bits().constData());
    // One byte column (8 dot columns) at a time, bands top down, so the
    // eight output columns are written front to back.
    for (int b = 0; b < wb; ++b) {
        uint8_t* cols = o + qsizetype(b) * 8 * bands;
        for (int band = 0; band < bands; ++band) {
            // Transpose the 8 x 8 block: row k of the band becomes bit 7 - k
            // of each of the block's 8 column bytes.
            const uint8_t* p = bits + qsizetype(band) * 8 * wb + b;
            uint64_t x = 0;
            for (int k = 0; k < 8; ++k) x = (x << 8) | p[qsizetype(k) * wb];
            uint64_t t;
            t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
            x ^= t ^ (t << 7);
            t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
            x ^= t ^ (t << 14);
            t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
            x ^= t ^ (t << 28);
            for (int i = 0; i < 8; ++i) cols[qsizetype(i) * bands + band] = uint8_t(x >> (56 - 8 * i));
        }
    }
    return out;
}

QByteArray LogoFileBytes(const QList<TMonoImage>& images)
{
    if (images.size() > MaxImages) return QByteArray();
    TFileBuilder builder(TImageFileKind::Logo, int(images.size()));
    for (const TMonoImage& image : images) builder.Add(image);
    return builder.Bytes();
}

QByteArray NvFileBytes(const QList<TMonoImage>& images)
{
    if (images.size() > MaxImages) return QByteArray();
    TFileBuilder builder(TImageFileKind::Nv, int(images.size()));
    for (const TMonoImage& image : images) builder.Add(image);
    return builder.Bytes();
}

bool CanAddImage(int count) { return count < MaxImages; }

QString TooManyImagesText()
{
    return uDef::FormatMessage(uDef::sTooManyImages, {QString::number(MaxImages), QString::number(MaxImages)});
}

bool FitsSizeLimit(qint64 size) { return size <= MaxFileBytes; }

QString SizeLimitText(const QString& format)
{
    QString text = format;
    const int at = int(text.indexOf(QLatin1String("%d")));
    if (at >= 0) text.replace(at, 2, QString::number(MaxImageKB));
    return text;
}

QString LogoAddressText() { return QStringLiteral("$%1").arg(LogoIndexAddr, 0, 16); }

QString LogoNumbersText(QList<int> selectedRows)
{
    std::sort(selectedRows.begin(), selectedRows.end());
    selectedRows.erase(std::unique(selectedRows.begin(), selectedRows.end()), selectedRows.end());
    QStringList numbers;
    for (int row : selectedRows)
        if (row >= 0) numbers << QString::number(row + 1);
    return numbers.join(QLatin1Char(','));
}

QList<int> RowsToDelete(int count, QList<int> selectedRows)
{
    if (count <= 0) return {};
    QList<int> rows;
    for (int row : selectedRows)
        if (row >= 0 && row < count) rows << row;
    if (rows.isEmpty()) return {count - 1};
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

TBuildResult BuildImageFile(TImageFileKind kind, const QStringList& paths, const QString& target,
                            const TCancelCheck& cancel)
{
    TBuildResult result;
    if (paths.isEmpty()) return result;  // Empty
    result.Status = TBuildStatus::Failed;
    if (paths.size() > MaxImages) {
        result.Error = TooManyImagesText();
        return result;
    }
    for (const QString& path : paths) {
        if (!QFileInfo(path).isFile()) {
            result.Error = uDef::FormatMessage(uDef::sImageMissing, {NativePath(path)});
            return result;
        }
    }
    TFileBuilder builder(kind, int(paths.size()));
    for (const QString& path : paths) {
        if (cancel && cancel()) {
            result.Status = TBuildStatus::Cancelled;
            return result;
        }
        bool cancelled = false;
        const std::optional<TMonoImage> image = ReadMonoBmp(path, &result.Error, cancel, &cancelled);
        if (cancelled) {
            result.Status = TBuildStatus::Cancelled;
            return result;
        }
        if (!image) return result;  // Failed, with the reader's error
        builder.Add(*image);
        ++result.Images;
    }
    if (cancel && cancel()) {
        result.Status = TBuildStatus::Cancelled;
        return result;
    }
    QString saveError;
    if (!SaveWholeFile(target, builder.Bytes(), &saveError)) {
        result.Error = saveError;
        return result;
    }
    result.Size = builder.Bytes().size();
    result.Status = FitsSizeLimit(result.Size) ? TBuildStatus::Built : TBuildStatus::TooLarge;
    return result;
}

}  // namespace LogoFiles
