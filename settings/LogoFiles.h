#pragma once
// The printer's two image files, built from a list of BMP files:
//
// - 1.bin, the logo file: a 4096-byte index of 512 slots (raster address,
//   width in bytes, height in 8-dot units, little-endian), then the rasters
//   row by row from the top, bit 7 the leftmost dot of its byte;
// - 2.bin, the NV image file: FS q (1C 71), the image count, then per image
//   xL xH yL yH and the dots column by column, y bytes per column from the
//   top, bit 7 the top dot of its band.
//
// A dot is set where the pixel, put over white, is dark: its luminance is
// below a fixed threshold. There is no dithering, so pure black always sets
// a dot and pure white never does, whatever the palette order of the file.
//
// Everything here is free of window state and may run on a worker thread;
// the builds check a cancel callback between images and every few scan
// lines, and write a file only when it is whole.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace LogoFiles {

constexpr uint32_t LogoIndexAddr = 0x1CF000;  // where 1.bin is downloaded
constexpr uint32_t LogoDataBase = 0x1D0000;   // address of the first raster
constexpr int LogoIndexSize = 4096;           // 512 slots of 8 bytes
constexpr int LogoSlotSize = 8;
constexpr int MaxImageKB = 10240;
constexpr qint64 MaxFileBytes = qint64(MaxImageKB) * 1024;  // 10485760
// The count byte of 2.bin and the logo number of the print command hold at
// most 255, so the list holds at most 255 images.
constexpr int MaxImages = 255;
// Width in bytes and height in bands are 16-bit fields in both files.
constexpr int MaxImageUnits = 0xFFFF;

// Returns true when the build should stop.
using TCancelCheck = std::function<bool()>;

// A monochrome image as both files need it: Rows() rows (the height padded
// with clear rows to whole 8-dot bands) of BytesPerRow() bytes each, bit 7
// the leftmost dot; the dots right of the width are clear.
class TMonoImage {
public:
    TMonoImage() = default;
    TMonoImage(int width, int height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int BytesPerRow() const { return (FWidth + 7) / 8; }  // wb, x
    int Bands() const { return (FHeight + 7) / 8; }       // hb, y
    int Rows() const { return Bands() * 8; }
    uint8_t* Row(int y) { return reinterpret_cast<uint8_t*>(FBits.data()) + qsizetype(y) * BytesPerRow(); }
    const uint8_t* Row(int y) const
    {
        return reinterpret_cast<const uint8_t*>(FBits.constData()) + qsizetype(y) * BytesPerRow();
    }
    bool Dot(int x, int y) const { return (Row(y)[x / 8] >> (7 - x % 8)) & 1; }
    // The rows top down: the raster of 1.bin.
    const QByteArray& Bits() const { return FBits; }

private:
    int FWidth = 0;
    int FHeight = 0;
    QByteArray FBits;
};

// Reduces a decoded image to dots, converting a band of scan lines at a
// time; nullopt with *cancelled set when cancel asked to stop, nullopt
// alone when a band could not be converted (out of memory).
std::optional<TMonoImage> MonoFromImage(const QImage& image, const TCancelCheck& cancel = {},
                                        bool* cancelled = nullptr);

// Reads one BMP file (the BMP reader only, whatever the file's name or
// contents claim) and reduces it to dots. nullopt with *error set when the
// file cannot be read as a BMP, ends before the image data its header
// claims, or is too large for the files' 16-bit fields, or with *cancelled
// set when cancel asked to stop.
std::optional<TMonoImage> ReadMonoBmp(const QString& path, QString* error, const TCancelCheck& cancel = {},
                                      bool* cancelled = nullptr);

// The column-major dot data of one image for 2.bin: for each of the
// BytesPerRow() * 8 columns from the left, Bands() bytes from the top down.
QByteArray NvColumns(const TMonoImage& image);

// The two files' contents for images in list order; empty for more than
// MaxImages images.
QByteArray LogoFileBytes(const QList<TMonoImage>& images);
QByteArray NvFileBytes(const QList<TMonoImage>& images);

// Whether a list of count images may take one more.
bool CanAddImage(int count);
QString TooManyImagesText();
// Whether a file of this size may be downloaded.
bool FitsSizeLimit(qint64 size);
// The size message: the window's text (sDnLogFileMsg) with the limit in KB
// in place of its %d.
QString SizeLimitText(const QString& format);

// The download address of 1.bin as the engine's address list holds it:
// "$1cf000".
QString LogoAddressText();
// The logo numbers to print: the 1-based positions of the selected rows in
// list order, joined by "," (rows 0 and 2 give "1,3"); empty for none.
QString LogoNumbersText(QList<int> selectedRows);
// The rows the delete button removes, from the last to the first so they
// can be taken out one by one: the selected rows, or the last row when none
// is selected; none for an empty list.
QList<int> RowsToDelete(int count, QList<int> selectedRows);

enum class TBuildStatus {
    Built,      // written and within the size limit
    Empty,      // the list is empty: nothing written
    TooLarge,   // written, but larger than the limit: not to be downloaded
    Failed,     // Error says why; nothing written, any earlier file intact
    Cancelled,  // stopped; nothing written
};

struct TBuildResult {
    TBuildStatus Status = TBuildStatus::Empty;
    QString Error;
    qint64 Size = 0;
    int Images = 0;
};

enum class TImageFileKind { Logo, Nv };

// Reads every listed BMP and writes 1.bin (Logo) or 2.bin (Nv) at target
// through a replacing save. Refused before anything is read: more than
// MaxImages entries, or a listed file that does not exist (the message names
// it, since skipping it would renumber every later image).
TBuildResult BuildImageFile(TImageFileKind kind, const QStringList& paths, const QString& target,
                            const TCancelCheck& cancel = {});

}  // namespace LogoFiles
