#include "fmx/codecs/tiff/TiffDecoder.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/codecs/LibraryMessages.h"
#include "fmx/codecs/tiff/TiffFile.h"
#include "fmx/codecs/tiff/TiffRows.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// The most the rows of one band may take, with what their reader holds beside them.
constexpr std::uint64_t kLargestAllocation = static_cast<std::uint64_t>(TiffLargestAllocation);

// A picture beyond the largest bitmap whose file holds more than this many pixels per byte is
// a header's false claim (deflate, LZW and PackBits stay far below it).
constexpr std::uint64_t kLargePicture = std::uint64_t(MaxBitmapSize) * MaxBitmapSize;
constexpr std::uint64_t kMostPixelsPerByte = 4096;

// The embedded ICC profile (tag 34675), empty without one.
QByteArray ProfileOf(TIFF* tif)
{
    std::uint32_t size = 0;
    const void* data = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) || !data || size == 0) return {};
    return QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
}

TDecodeResult Fail(const std::string& libtiff, const char* otherwise)
{
    return TDecodeResult::Failed(libtiff.empty() ? std::string(otherwise) : libtiff);
}

TDecodeResult Read(const TTiffFile& file, QImage& Out)
{
    TIFF* tif = file.Handle();
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0) return TDecodeResult::Failed("TIFF: no picture size");
    const std::uint64_t pixels = std::uint64_t(w) * h;
    if (w > std::numeric_limits<int>::max() / 4 || h > std::numeric_limits<int>::max() / 4 ||
        (pixels > kLargePicture && pixels / std::max<std::uint64_t>(1, file.Size()) > kMostPixelsPerByte))
        return TDecodeResult::Failed(TiffImplausibleSize);
    if (w > MaxRowPixels) return TDecodeResult::Failed(TiffRowTooWide);

    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    std::string why;
    const std::unique_ptr<TTiffRows> reader =
        format == SAMPLEFORMAT_IEEEFP ? TiffFloatRows(tif, why) : TiffRgbaRows(tif, why);
    if (!reader) return Fail(file.Error(), why.c_str());
    const std::uint32_t band = reader->Band();
    const std::uint64_t bandPixels = std::uint64_t(w) * band;
    if (bandPixels * 4 + reader->WorkingBytes() > kLargestAllocation) return TDecodeResult::Failed(TiffBandTooLarge);

    // The rows come as stored; the turn is made as they are placed (or, for a reduced picture,
    // once it is read).
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const QSize fit = FittedBitmapSize(QSize(static_cast<int>(w), static_cast<int>(h)));
    const bool reducing = fit != QSize(static_cast<int>(w), static_cast<int>(h));
    const QSize size = reducing ? fit : UprightSize(fit, orientation);
    QImage img = NewBitmapImage(size.width(), size.height());
    if (img.isNull()) return TDecodeResult::Failed(TiffOutOfMemory);
    std::vector<std::uint32_t> rows(bandPixels);   // zeroed: no pixel is ever left unset
    std::vector<const uchar*> bandRows(band);
    for (std::uint32_t r = 0; r < band; ++r) bandRows[r] = reinterpret_cast<const uchar*>(rows.data() + std::size_t(r) * w);
    std::optional<TAreaDownscaler> reduce;
    std::optional<TUprightRows> upright;
    if (reducing) reduce.emplace(static_cast<int>(w), static_cast<int>(h), img);
    else upright.emplace(img, fit, orientation);

    const std::uint32_t bands = (h + band - 1) / band;
    for (std::uint32_t i = 0; i < bands; ++i) {
        const std::uint32_t first = i * band;
        const std::uint32_t count = std::min(band, h - first);
        if (!reader->Read(first, count, rows.data())) return Fail(file.Error(), "TIFF: cannot read the picture data");
        if (upright) upright->Put(bandRows.data(), static_cast<int>(count));
        else
            for (std::uint32_t r = 0; r < count; ++r) reduce->AddRow(bandRows[r]);
        if (!ReportWorkProgress(first + count, h)) return TDecodeResult::Cancelled();
    }
    if (reduce) {
        reduce->Finish();
        img = Upright(img, orientation);
    }
    ConvertToSrgb(img, ProfileOf(tif));
    Out = img;
    return TDecodeResult::Ok();
}

} // namespace

TDecodeResult DecodeTiff(const QByteArray& Data, QImage& Out)
{
    // What libtiff says outside the file's own handlers stays off standard error.
    const TLibraryMessages messages;
    try {
        const TTiffFile file(Data);
        if (!file.Handle()) return Fail(file.Error(), "TIFF: no readable header");
        return Read(file, Out);
    } catch (const std::bad_alloc&) {
        return TDecodeResult::Failed(TiffOutOfMemory);
    }
}
