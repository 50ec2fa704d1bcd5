// The logo file 1.bin and the NV image file 2.bin built from BMP files.
#include "BmpFixture.h"
#include "LogoFiles.h"
#include "uDef.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <future>
#include <thread>

using namespace LogoFiles;

namespace {

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// A file that cannot be opened reads as empty, so comparing it with expected bytes fails instead
// of crashing.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QRgb is laid out as AARRGGBB, so the leading FF makes both colours opaque.
constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

// The 10 x 10 test pattern: a bar of three dots along the top row from the
// left, and the whole rightmost column. Rows and columns swapped would give
// other bytes in either file.
bool PatternDot(int x, int y) { return (y == 0 && x < 3) || x == 9; }

// 1.bin raster of the pattern: 16 rows of 2 bytes.
const char* const PatternRaster =
    "E040" "0040" "0040" "0040" "0040" "0040" "0040" "0040"
    "0040" "0040" "0000" "0000" "0000" "0000" "0000" "0000";
// 2.bin data of the pattern: 16 columns of 2 bytes.
const char* const PatternColumns =
    "8000" "8000" "8000" "0000" "0000" "0000" "0000" "0000"
    "0000" "FFC0" "0000" "0000" "0000" "0000" "0000" "0000";

struct TBmpKind {
    const char* Name;
    int Bits;
    std::vector<QRgb> Palette;
    // Gives the raw pixel value for the bit depth: an RGB colour at 24 bits, an index into Palette
    // at 8 bits or 1 bit.
    std::function<uint32_t(bool dot)> Pixel;
};

void PrintTo(const TBmpKind& c, std::ostream* os) { *os << c.Name; }

// GoogleTest creates a new fixture object for each test, so each gets its own folder, which
// QTemporaryDir removes again at the end.
class LogoFilesTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString PathOf(const QString& name) const { return Dir.filePath(name); }
    QString Bmp(const QString& name, const QByteArray& bytes) const
    {
        const QString path = PathOf(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns a path.
        EXPECT_TRUE(BmpFixture::Write(path, bytes));
        return path;
    }
    QString Pattern24(const QString& name) const
    {
        return Bmp(name, BmpFixture::Make(10, 10, 24, {}, [](int x, int y) {
                       return PatternDot(x, y) ? 0x000000u : 0xFFFFFFu;
                   }));
    }
    // One byte wide and one band of 8 rows high, all dots: the smallest image without padding,
    // giving eight FF bytes in either file.
    QString Black8x8(const QString& name) const
    {
        return Bmp(name, BmpFixture::Make(8, 8, 24, {}, [](int, int) { return 0u; }));
    }
};

class LogoFilesFormatTest : public LogoFilesTest, public ::testing::WithParamInterface<TBmpKind> {};

}  // namespace

// In row 0 dots 0 to 2 and 9 are set, 1110 0000 0100 0000, which is E040 in the raster. Column 9
// has its rows 0 to 9 set, 1111 1111 1100 0000, which is FFC0 in the column data. The 10 x 10
// image is padded to 16 x 16 in both.
TEST_P(LogoFilesFormatTest, PatternGivesTheExactBytesOfBothFiles)
{
    const TBmpKind& kind = GetParam();
    const QString bmp = Bmp("p.bmp", BmpFixture::Make(10, 10, kind.Bits, kind.Palette, [&](int x, int y) {
                                return kind.Pixel(PatternDot(x, y));
                            }));
    const QString one = PathOf("1.bin");
    const TBuildResult r1 = BuildImageFile(TImageFileKind::Logo, {bmp}, one);
    ASSERT_EQ(r1.Status, TBuildStatus::Built) << r1.Error.toStdString();
    QByteArray expected1(4096, '\0');
    // One table entry of 8 bytes, little-endian: address 0x1D0000, width of 2 bytes, height of 2
    // bands of 8 rows. It replaces 8 zeros, so the table keeps its 4096 bytes and the raster
    // starts right behind it.
    expected1.replace(0, 8, Hex("00001D0002000200"));
    expected1.append(Hex(PatternRaster));
    EXPECT_EQ(ReadAll(one).toHex(), expected1.toHex());
    EXPECT_EQ(r1.Size, 4096 + 32);

    const QString two = PathOf("2.bin");
    const TBuildResult r2 = BuildImageFile(TImageFileKind::Nv, {bmp}, two);
    ASSERT_EQ(r2.Status, TBuildStatus::Built) << r2.Error.toStdString();
    // The NV file has no address table. After two fixed bytes comes the number of images, then for
    // each image its width in bytes, its height in bands and its columns.
    EXPECT_EQ(ReadAll(two).toHex(), (Hex("1C7101" "02000200") + Hex(PatternColumns)).toHex());
}

// The two 1-bit kinds swap the palette, so a reader that took the bit itself for the colour would
// fail one of them.
INSTANTIATE_TEST_SUITE_P(
    Formats, LogoFilesFormatTest,
    ::testing::Values(
        TBmpKind{"Rgb24", 24, {}, [](bool dot) { return dot ? 0x000000u : 0xFFFFFFu; }},
        // Black at index 5 among greys and colours; a light grey and pure
        // red count as clear.
        TBmpKind{"Indexed8",
                 8,
                 {White, 0xFF808080, 0xFFFF0000, 0xFFC0C0C0, 0xFF00FFFF, Black},
                 [](bool dot) { return dot ? 5u : 3u; }},
        TBmpKind{"Mono1WhiteFirst", 1, {White, Black}, [](bool dot) { return dot ? 1u : 0u; }},
        TBmpKind{"Mono1BlackFirst", 1, {Black, White}, [](bool dot) { return dot ? 0u : 1u; }}),
    [](const ::testing::TestParamInfo<TBmpKind>& info) { return std::string(info.param.Name); });

TEST_F(LogoFilesTest, TwoImagesAddressesAndOffsetsFollowTheFirstRaster)
{
    const QString a = Pattern24("a.bmp");
    const QString b = Black8x8("b.bmp");
    const QString one = PathOf("1.bin");
    ASSERT_EQ(BuildImageFile(TImageFileKind::Logo, {a, b}, one).Status, TBuildStatus::Built);
    const QByteArray f = ReadAll(one);
    ASSERT_EQ(f.size(), 4096 + 32 + 8);
    // The second address is the first plus the size of the first raster: 0x1D0000 + 32 = 0x1D0020,
    // stored as 20001D00.
    EXPECT_EQ(f.left(16).toHex(), Hex("00001D0002000200" "20001D0001000100").toHex());
    // Table space behind the used entries stays zero up to the first raster at 4096.
    EXPECT_EQ(f.mid(16, 4096 - 16), QByteArray(4096 - 16, '\0'));
    EXPECT_EQ(f.mid(4096, 32).toHex(), Hex(PatternRaster).toHex());
    EXPECT_EQ(f.mid(4096 + 32).toHex(), QByteArray(8, '\xFF').toHex());

    const QString two = PathOf("2.bin");
    ASSERT_EQ(BuildImageFile(TImageFileKind::Nv, {a, b}, two).Status, TBuildStatus::Built);
    EXPECT_EQ(ReadAll(two).toHex(),
              (Hex("1C7102" "02000200") + Hex(PatternColumns) + Hex("01000100") + QByteArray(8, '\xFF')).toHex());
}

TEST_F(LogoFilesTest, TheSameFileMayStandTwiceAndKeepsItsNumber)
{
    const QString a = Black8x8("a.bmp");
    const TBuildResult r = BuildImageFile(TImageFileKind::Nv, {a, a}, PathOf("2.bin"));
    EXPECT_EQ(r.Status, TBuildStatus::Built);
    EXPECT_EQ(r.Images, 2);
    // The byte at offset 2 holds the number of images, so a repeated path is counted again and not
    // merged.
    EXPECT_EQ(ReadAll(PathOf("2.bin")).mid(2, 1), Hex("02"));
}

TEST_F(LogoFilesTest, EmptyListWritesNothing)
{
    // An empty list has a status of its own, distinct from Failed.
    EXPECT_EQ(BuildImageFile(TImageFileKind::Logo, {}, PathOf("1.bin")).Status, TBuildStatus::Empty);
    EXPECT_FALSE(QFile::exists(PathOf("1.bin")));
}

// Columns of 2.bin against the dots one by one, for an image whose size is
// no multiple of 8 either way.
TEST(LogoFilesLayout, NvColumnsTransposeEveryDot)
{
    // 37 dots need 5 bytes and 29 rows need 4 bands, so the padded image is 40 x 32 and three
    // columns and three rows are padding.
    TMonoImage img(37, 29);
    uint32_t seed = 12345;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            // A fixed seed and wrapping unsigned arithmetic give the same dots on each run. The
            // dot is taken from bit 16, since the lowest bits of such a generator repeat after
            // very few steps.
            seed = seed * 1103515245u + 12345u;
            // The leftmost dot is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
            if ((seed >> 16) & 1) img.Row(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    const QByteArray cols = NvColumns(img);
    // 40 columns of 4 bytes each, 160 in all.
    ASSERT_EQ(cols.size(), 5 * 8 * 4);
    for (int c = 0; c < 40; ++c)
        for (int band = 0; band < 4; ++band) {
            uint8_t expected = 0;
            // Builds one column byte from eight dots, the topmost in the highest bit. The size
            // checks come before Dot, so it is not asked about dots outside the image, and padding
            // is expected clear.
            for (int k = 0; k < 8; ++k)
                if (c < img.Width() && band * 8 + k < img.Height() && img.Dot(c, band * 8 + k))
                    expected |= uint8_t(0x80 >> k);
            // The cast is needed because char may be signed: a byte of 0x80 or more would then
            // compare as a negative number.
            ASSERT_EQ(uint8_t(cols[c * 4 + band]), expected) << "column " << c << " band " << band;
        }
}

struct TColourCase {
    const char* Name;
    QImage::Format Format;
    QRgb Colour;  // straight alpha
    bool Dot;
};

void PrintTo(const TColourCase& c, std::ostream* os) { *os << c.Name; }

class LogoFilesColourTest : public ::testing::TestWithParam<TColourCase> {};

// A uniform image is all dots or none: a fixed threshold, no dithering.
TEST_P(LogoFilesColourTest, UniformImageIsAllDotsOrNone)
{
    const TColourCase& c = GetParam();
    QImage image(16, 16, c.Format);
    // fill converts the colour to the image's own format, so the premultiplied cases can be given
    // with straight alpha as well.
    image.fill(QColor::fromRgba(c.Colour));
    const std::optional<TMonoImage> mono = MonoFromImage(image);
    ASSERT_TRUE(mono);
    // 16 x 16 dots take 32 bytes.
    EXPECT_EQ(mono->Bits().toHex(), QByteArray(32, c.Dot ? '\xFF' : '\0').toHex());
}

// The values follow the rule worked out in LogoFilesRandomTest. Grey 0x7F gives 127 and is a dot,
// 0x80 gives 128 and is clear. Pure blue weighs 255 x 29 / 256 = 28, a dot; yellow comes to 226,
// clear. Black with alpha 0x40 over white becomes 191, clear, and with alpha 0xC0 it becomes 63, a
// dot.
INSTANTIATE_TEST_SUITE_P(
    Colours, LogoFilesColourTest,
    ::testing::Values(TColourCase{"Black", QImage::Format_RGB32, Black, true},
                      TColourCase{"White", QImage::Format_RGB32, White, false},
                      TColourCase{"DarkGrey", QImage::Format_RGB32, 0xFF7F7F7F, true},
                      TColourCase{"MidGrey", QImage::Format_RGB32, 0xFF808080, false},
                      TColourCase{"PureBlue", QImage::Format_RGB32, 0xFF0000FF, true},
                      TColourCase{"Yellow", QImage::Format_RGB32, 0xFFFFFF00, false},
                      TColourCase{"Rgb888Black", QImage::Format_RGB888, Black, true},
                      TColourCase{"TransparentBlack", QImage::Format_ARGB32, 0x00000000, false},
                      TColourCase{"FaintBlack", QImage::Format_ARGB32, 0x40000000, false},
                      TColourCase{"MostlyOpaqueBlack", QImage::Format_ARGB32, 0xC0000000, true},
                      TColourCase{"PremultipliedFaint", QImage::Format_ARGB32_Premultiplied, 0x40000000, false},
                      TColourCase{"PremultipliedOpaque", QImage::Format_ARGB32_Premultiplied, Black, true}),
    [](const ::testing::TestParamInfo<TColourCase>& info) { return std::string(info.param.Name); });

// Every dot of an image of random colours (many close to the threshold)
// against the rule computed pixel by pixel, for each way an image arrives;
// the width leaves a remainder after the groups of 16 pixels.
class LogoFilesRandomTest : public ::testing::TestWithParam<QImage::Format> {};

TEST_P(LogoFilesRandomTest, EveryDotFollowsTheThreshold)
{
    // 53 is 3 x 16 + 5, so five pixels are left after the groups of 16, and the last byte of each
    // row is partly padding.
    QImage rgb(53, 21, QImage::Format_ARGB32);
    uint32_t seed = 777;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Green runs from 110 to 149. Red adds up to 15 and blue takes off up to 7, so the
            // channels stay between 103 and 164 on both sides of 128.
            const int g = 110 + int((seed >> 8) % 40);  // around the threshold
            // About a third of the pixels get an alpha from 0 to 255; the others are opaque.
            const int a = (seed >> 20) % 3 == 0 ? int((seed >> 4) & 0xFF) : 255;
            rgb.setPixel(x, y, qRgba(g + int(seed >> 28), g, g - int((seed >> 24) & 7), a));
        }
    QImage image = rgb.convertToFormat(GetParam(), Qt::ThresholdDither | Qt::AvoidDither);
    const std::optional<TMonoImage> mono = MonoFromImage(image);
    ASSERT_TRUE(mono);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The expected dot comes from the converted image and not from rgb, so what a format
            // such as Mono or Rgb16 loses in the conversion does not count as an error.
            const QRgb c = image.pixel(x, y);
            const int al = qAlpha(c);
            // Lays the channel over white: alpha 255 leaves v as it is, alpha 0 gives 255 whatever
            // v is.
            auto over = [&](int v) { return (v * al + 255 * (255 - al)) / 255; };
            // The weights 77, 150 and 29 add up to 256, so the shift by 8 brings the sum back to 0
            // to 255. The shift binds tighter than the comparison, so it is the shifted value that
            // is compared with 128.
            const bool dark = (over(qRed(c)) * 77 + over(qGreen(c)) * 150 + over(qBlue(c)) * 29) >> 8 < 128;
            ASSERT_EQ(mono->Dot(x, y), dark) << "x " << x << " y " << y;
        }
    // Rows below the image and, in those rows, all 56 dots of the 7 bytes that 53 dots need have
    // to be clear.
    for (int y = image.height(); y < mono->Rows(); ++y)
        for (int x = 0; x < 56; ++x) ASSERT_FALSE(mono->Dot(x, y));
}

INSTANTIATE_TEST_SUITE_P(Formats, LogoFilesRandomTest,
                         ::testing::Values(QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_Indexed8,
                                           QImage::Format_Mono, QImage::Format_ARGB32, QImage::Format_RGB16,
                                           QImage::Format_RGBA8888),
                         [](const ::testing::TestParamInfo<QImage::Format>& info) {
                             // Each format needs a name of its own. One added to the list without
                             // a case here would be called Argb32 as well, and GoogleTest does not
                             // accept duplicate names.
                             switch (info.param) {
                             case QImage::Format_RGB32: return std::string("Rgb32");
                             case QImage::Format_RGB888: return std::string("Rgb888");
                             case QImage::Format_Indexed8: return std::string("Indexed8");
                             case QImage::Format_Mono: return std::string("Mono");
                             case QImage::Format_RGB16: return std::string("Rgb16");
                             case QImage::Format_RGBA8888: return std::string("Rgba8888");
                             default: return std::string("Argb32");
                             }
                         });

TEST_F(LogoFilesTest, NotABmpGivesTheReadersErrorAndKeepsTheEarlierFile)
{
    const QString one = PathOf("1.bin");
    // Stands in for the result of a previous build; a failed build must leave it untouched.
    ASSERT_TRUE(BmpFixture::Write(one, "earlier"));
    // A PNG with a .bmp name: the BMP reader alone decides.
    const QString png = PathOf("logo.bmp");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(png, "PNG"));
    const QString text = Bmp("text.bmp", "not an image at all");
    for (const QString& bad : {png, text}) {
        // The readable image comes first, so the failure strikes when one image has already been
        // taken.
        const TBuildResult r = BuildImageFile(TImageFileKind::Logo, {Black8x8("ok.bmp"), bad}, one);
        EXPECT_EQ(r.Status, TBuildStatus::Failed);
        EXPECT_TRUE(r.Error.contains(QDir::toNativeSeparators(bad))) << r.Error.toStdString();
        EXPECT_EQ(ReadAll(one), "earlier");
    }
}

// A file shorter than its header claims: the reader would leave the rows
// it could not read as whatever the memory held.
struct TShortCase {
    const char* Name;
    int Bits;
    bool OffsetPastEnd;  // else the last bytes of the rows are missing
};

void PrintTo(const TShortCase& c, std::ostream* os) { *os << c.Name; }

class LogoFilesShortTest : public LogoFilesTest, public ::testing::WithParamInterface<TShortCase> {};

TEST_P(LogoFilesShortTest, AFileEndingBeforeItsRowsIsRefused)
{
    const TShortCase c = GetParam();
    QByteArray bytes = BmpFixture::Make(16, 40, c.Bits, {White, Black}, [](int x, int y) { return uint32_t((x + y) % 2); });
    const QString whole = Bmp("whole.bmp", bytes);
    QString error;
    // Reading the uncut file first shows that the later refusal comes from the cut and not from
    // the fixture's file.
    ASSERT_TRUE(ReadMonoBmp(whole, &error)) << error.toStdString();

    if (c.OffsetPastEnd) {
        const uint32_t past = uint32_t(bytes.size()) + 100;
        // Bytes 10 to 13 of a BMP file hold the offset of the pixel data, little-endian. Here it
        // points 100 bytes past the end while the file keeps its full length.
        for (int i = 0; i < 4; ++i) bytes[10 + i] = char(past >> (8 * i));
    } else {
        // One missing byte is enough. At 1 bit a 16-pixel row is 2 bytes padded to 4, so even a
        // missing padding byte has to be refused.
        bytes.chop(1);
    }
    const QString cut = Bmp("short.bmp", bytes);
    error.clear();
    EXPECT_FALSE(ReadMonoBmp(cut, &error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(cut))) << error.toStdString();
    EXPECT_EQ(error, uDef::Format(uDef::sImageTruncated, {QDir::toNativeSeparators(cut)}));

    const QString one = PathOf("1.bin");
    ASSERT_TRUE(BmpFixture::Write(one, "earlier"));
    // The whole image goes first, so the build fails part of the way through the list.
    EXPECT_EQ(BuildImageFile(TImageFileKind::Logo, {whole, cut}, one).Status, TBuildStatus::Failed);
    EXPECT_EQ(ReadAll(one), "earlier");
}

INSTANTIATE_TEST_SUITE_P(Cuts, LogoFilesShortTest,
                         ::testing::Values(TShortCase{"Mono_LastByteMissing", 1, false},
                                           TShortCase{"Indexed8_LastByteMissing", 8, false},
                                           TShortCase{"Rgb24_LastByteMissing", 24, false},
                                           TShortCase{"Rgb24_DataOffsetPastTheEnd", 24, true},
                                           TShortCase{"Mono_DataOffsetPastTheEnd", 1, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// An 8-bit run-length file whose lines end early: 40 x 40 pixels, each
// line three black pixels (index 1) and then its end.
QByteArray RleLinesEndingEarly(bool topDown)
{
    QByteArray rle;
    // Each line is two byte pairs: 3 1 draws three pixels of index 1, and 0 0 ends the line with
    // 37 pixels not mentioned.
    for (int y = 0; y < 40; ++y) rle.append(char(3)).append(char(1)).append(char(0)).append(char(0));
    // The pair 0 1 ends the bitmap.
    rle.append(char(0)).append(char(1));
    // Made for its headers and palette; its pixel rows are cut off below and replaced by the
    // run-length data.
    QByteArray b = BmpFixture::Make(40, 40, 8, {White, Black}, {});
    // File header of 14 bytes, info header of 40 and two palette entries of 4 bytes: the pixel
    // data start at 62.
    const int offset = 14 + 40 + 8;
    b.truncate(offset);
    b.append(rle);
    b[30] = 1;  // BI_RLE8
    if (topDown)
        for (int i = 0; i < 4; ++i) b[22 + i] = char(uint32_t(-40) >> (8 * i));
    // The file size at offset 2 is written last, once the run-length data have been appended. A
    // negative height, as set above, marks rows stored from the top: -40 is stored as D8 FF FF FF.
    for (int i = 0; i < 4; ++i) b[2 + i] = char(uint32_t(b.size()) >> (8 * i));
    return b;
}

class LogoFilesRleTest : public LogoFilesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogoFilesRleTest, PixelsARunLengthFileLeavesOutAreClear)
{
    const QString path = Bmp("rle.bmp", RleLinesEndingEarly(GetParam()));
    // Leave freed buffers of the image's size full of index 1 (black), so
    // pixels the reader does not write would show as dots.
    for (int round = 0; round < 2; ++round) {
        std::vector<void*> dirty;
        // All eight blocks are held together before they are freed, so they are distinct and a
        // later allocation of 1600 bytes may get any of them back.
        for (int i = 0; i < 8; ++i) {
            dirty.push_back(std::malloc(40 * 40));
            std::memset(dirty.back(), 1, 40 * 40);
        }
        for (void* p : dirty) std::free(p);
        QString error;
        const auto mono = ReadMonoBmp(path, &error);
        ASSERT_TRUE(mono) << error.toStdString();
        // Dots 0 to 2 come from the run; the remaining 37 of each line have to be clear.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(mono->Dot(x, y), x < 3) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LogoFilesRleTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "TopDown" : "BottomUp"); });

TEST_F(LogoFilesTest, MissingFileRefusesTheBuildNamingIt)
{
    const QString one = PathOf("1.bin");
    ASSERT_TRUE(BmpFixture::Write(one, "earlier"));
    const QString gone = PathOf("gone.bmp");
    // The missing file stands between two readable ones, so it must not simply be skipped.
    const TBuildResult r = BuildImageFile(TImageFileKind::Logo, {Black8x8("a.bmp"), gone, Black8x8("b.bmp")}, one);
    EXPECT_EQ(r.Status, TBuildStatus::Failed);
    EXPECT_TRUE(r.Error.contains(QDir::toNativeSeparators(gone))) << r.Error.toStdString();
    EXPECT_EQ(ReadAll(one), "earlier");
    // With no earlier file in place, a failed build must not leave a new one behind.
    const TBuildResult r2 = BuildImageFile(TImageFileKind::Nv, {gone}, PathOf("2.bin"));
    EXPECT_EQ(r2.Status, TBuildStatus::Failed);
    EXPECT_FALSE(QFile::exists(PathOf("2.bin")));
}

TEST_F(LogoFilesTest, AtMost255Images)
{
    // The argument is the number of images already in the list: 254 leaves room for one more, 255
    // does not.
    EXPECT_TRUE(CanAddImage(0));
    EXPECT_TRUE(CanAddImage(254));
    EXPECT_FALSE(CanAddImage(255));
    EXPECT_TRUE(TooManyImagesText().contains("255"));

    const QString a = Black8x8("a.bmp");
    QStringList list;
    for (int i = 0; i < 255; ++i) list << a;
    const TBuildResult ok = BuildImageFile(TImageFileKind::Nv, list, PathOf("2.bin"));
    EXPECT_EQ(ok.Status, TBuildStatus::Built);
    // 255 is the largest number the single count byte can hold, FF; a 256th image would not fit.
    EXPECT_EQ(ReadAll(PathOf("2.bin")).mid(2, 1), Hex("FF"));
    list << a;
    const TBuildResult r = BuildImageFile(TImageFileKind::Logo, list, PathOf("1.bin"));
    EXPECT_EQ(r.Status, TBuildStatus::Failed);
    // The builder checks the number itself and gives the same text as TooManyImagesText, even when
    // the list was not filled through CanAddImage.
    EXPECT_EQ(r.Error, TooManyImagesText());
    EXPECT_FALSE(QFile::exists(PathOf("1.bin")));
}

TEST(LogoFilesLimit, SizeLimitIs10485760Bytes)
{
    EXPECT_TRUE(FitsSizeLimit(10485760));
    EXPECT_FALSE(FitsSizeLimit(10485761));
    // The text shows the limit in units of 1024 bytes: 10485760 / 1024 = 10240.
    EXPECT_EQ(SizeLimitText(QStringLiteral("BMP 文件不能超过%d")), QStringLiteral("BMP 文件不能超过10240"));
}

// Three images of 4096 x 6824 dots: 4096 + 3 x 512 x 853 x 8 = 10485760
// bytes, the limit itself; one more 1 x 1 image (8 bytes) passes it. (One
// image of that size would pass the reader's own allocation limit.)
TEST_F(LogoFilesTest, LogoFileAtTheLimitIsAcceptedAndOneRasterMoreIsNot)
{
    // 4096 dots are 512 bytes and 6824 rows are 853 bands, so neither direction needs padding and
    // the size works out exactly.
    const QString big = Bmp("big.bmp", BmpFixture::Make(4096, 6824, 1, {White, Black}, {}));
    const QString one = PathOf("1.bin");
    const TBuildResult at = BuildImageFile(TImageFileKind::Logo, {big, big, big}, one);
    EXPECT_EQ(at.Status, TBuildStatus::Built) << at.Error.toStdString();
    EXPECT_EQ(at.Size, 10485760);
    EXPECT_EQ(QFileInfo(one).size(), 10485760);

    const QString tiny = Bmp("tiny.bmp", BmpFixture::Make(1, 1, 24, {}, [](int, int) { return 0u; }));
    const TBuildResult over = BuildImageFile(TImageFileKind::Logo, {big, big, big, tiny}, one);
    // TooLarge is not Failed: the size is still reported.
    EXPECT_EQ(over.Status, TBuildStatus::TooLarge);
    EXPECT_EQ(over.Size, 10485768);
    // The file stays written; the window refuses to download it.
    EXPECT_EQ(QFileInfo(one).size(), 10485768);
    // The fourth slot: 0x1D0000 + 3 x 3493888 = 0xBCF000, 1 byte by 1 band.
    EXPECT_EQ(ReadAll(one).mid(24, 8).toHex(), Hex("00F0BC0001000100").toHex());
}

// Width in bytes is a 16-bit field: 65535 bytes (524280 dots) is the widest.
TEST_F(LogoFilesTest, ImageWiderThanTheFieldsIsRefused)
{
    const QString widest = Bmp("widest.bmp", BmpFixture::Make(524280, 1, 1, {White, Black}, {}));
    const TBuildResult ok = BuildImageFile(TImageFileKind::Nv, {widest}, PathOf("2.bin"));
    // 524280 / 8 = 65535, the largest 16-bit value, stored as ffff; one row makes one band, 0100.
    EXPECT_EQ(ok.Status, TBuildStatus::Built) << ok.Error.toStdString();
    EXPECT_EQ(ReadAll(PathOf("2.bin")).mid(3, 4).toHex(), "ffff0100");

    // One dot more needs 65536 bytes, which no longer fits the field. The message gives the size
    // in dots.
    const QString wider = Bmp("wider.bmp", BmpFixture::Make(524281, 1, 1, {White, Black}, {}));
    const TBuildResult r = BuildImageFile(TImageFileKind::Logo, {wider}, PathOf("1.bin"));
    EXPECT_EQ(r.Status, TBuildStatus::Failed);
    EXPECT_EQ(r.Error, uDef::Format(uDef::sImageTooLarge, {QDir::toNativeSeparators(wider), "524281", "1"}));
    EXPECT_FALSE(QFile::exists(PathOf("1.bin")));
}

TEST_F(LogoFilesTest, CancelStopsTheBuildAndWritesNothing)
{
    const QString tall = Bmp("tall.bmp", BmpFixture::Make(8, 1000, 24, {}, [](int, int) { return 0u; }));
    const QString one = PathOf("1.bin");
    ASSERT_TRUE(BmpFixture::Write(one, "earlier"));
    std::atomic<int> checks{0};
    const TBuildResult r =
        BuildImageFile(TImageFileKind::Logo, {tall}, one, [&] { return ++checks > 5; });
    EXPECT_EQ(r.Status, TBuildStatus::Cancelled);
    // The sixth call is the first to return true, and an exact 6 shows that the build does not ask
    // again afterwards.
    EXPECT_EQ(checks.load(), 6);  // checked while the image converts, not only between images
    EXPECT_EQ(ReadAll(one), "earlier");

    int all = 0;
    EXPECT_EQ(BuildImageFile(TImageFileKind::Logo, {tall}, one, [&] { ++all; return false; }).Status,
              TBuildStatus::Built);
    // At least one check for every 64 rows, here 15, so stopping does not have to wait for a tall
    // image to finish. A callback that returns false throughout must not disturb the build.
    EXPECT_GE(all, 1000 / 64);
}

// The window runs a build on a worker thread and stops it when it closes.
TEST_F(LogoFilesTest, BuildOnAWorkerThreadStopsWhenAsked)
{
    // The image must be tall enough for three checks. With fewer, the promise would not be set and
    // the wait below would not end.
    const QString tall = Bmp("tall.bmp", BmpFixture::Make(8, 2000, 24, {}, [](int, int) { return 0u; }));
    const QString two = PathOf("2.bin");
    std::atomic<bool> stop{false};
    std::promise<void> converting;
    std::atomic<int> checks{0};
    TBuildResult result;
    std::thread worker([&] {
        result = BuildImageFile(TImageFileKind::Nv, {tall}, two, [&] {
            // The third call announces that the conversion is running and then holds the worker
            // until stop is set. The test for exactly 3 matters, since set_value may be called
            // once only.
            if (++checks == 3) {
                converting.set_value();
                while (!stop.load()) std::this_thread::yield();
            }
            return stop.load();
        });
    });
    converting.get_future().wait();  // the build is inside the image
    stop = true;                     // the window closes
    // result is a plain variable written by the worker; join makes it complete and visible before
    // it is read.
    worker.join();
    EXPECT_EQ(result.Status, TBuildStatus::Cancelled);
    // The third check returned true, so no further one follows.
    EXPECT_EQ(checks.load(), 3);
    EXPECT_FALSE(QFile::exists(two));
}

TEST_F(LogoFilesTest, FailedSaveIsReported)
{
    const TBuildResult r =
        BuildImageFile(TImageFileKind::Nv, {Black8x8("a.bmp")}, PathOf("no such folder/2.bin"));
    EXPECT_EQ(r.Status, TBuildStatus::Failed);
    EXPECT_FALSE(r.Error.isEmpty());
}

TEST(LogoFilesList, NumbersAddressAndRowsToDelete)
{
    // 0x1CF000 is 0x1D0000 - 4096: with the table loaded there, the first raster lands on the
    // address its entry names.
    EXPECT_EQ(LogoAddressText(), "$1cf000");
    // Rows count from 0, the numbers shown from 1.
    EXPECT_EQ(LogoNumbersText({0, 2}), "1,3");
    EXPECT_EQ(LogoNumbersText({2, 0}), "1,3");  // list order, whatever the selection order
    EXPECT_EQ(LogoNumbersText({}), "");
    EXPECT_EQ(LogoNumbersText({254}), "255");
    // Rows come back in descending order, so deleting one does not shift those still to be
    // deleted.
    EXPECT_EQ(RowsToDelete(4, {1, 2}), (QList<int>{2, 1}));  // entries 2 and 3 of 4
    EXPECT_EQ(RowsToDelete(4, {}), (QList<int>{3}));         // none selected: the last
    // With an empty list there is no last entry, so nothing is returned.
    EXPECT_EQ(RowsToDelete(0, {}), (QList<int>{}));
    EXPECT_EQ(RowsToDelete(1, {0}), (QList<int>{0}));
}
