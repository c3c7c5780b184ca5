#include "fmx/codecs/tiff/TiffDecoder.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

// The most one allocation may take, libtiff's own (a strip's raw or decoded bytes, its tables)
// and ours (the RGBA rows of one strip or row of tiles): a header that claims a vast strip fails
// instead of asking for gigabytes.
constexpr tmsize_t kLargestAllocation = tmsize_t(1) << 30;

// A picture beyond the largest bitmap whose file holds more than this many pixels per byte is
// a header's false claim (deflate, LZW and PackBits stay far below it).
constexpr std::uint64_t kLargePicture = std::uint64_t(MaxBitmapSize) * MaxBitmapSize;
constexpr std::uint64_t kMostPixelsPerByte = 4096;

// The bytes libtiff reads, as a file it may seek in.
struct MemoryFile {
    const QByteArray& data;
    std::uint64_t pos = 0;
    std::uint64_t size() const { return static_cast<std::uint64_t>(data.size()); }
};

MemoryFile& FileOf(thandle_t h) { return *static_cast<MemoryFile*>(h); }

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n)
{
    MemoryFile& f = FileOf(h);
    if (n <= 0 || f.pos >= f.size()) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), f.size() - f.pos);
    std::memcpy(buf, f.data.constData() + f.pos, count);
    f.pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t h, toff_t off, int whence)
{
    MemoryFile& f = FileOf(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = f.pos;
    else if (whence == SEEK_END) base = f.size();
    if (off > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
    f.pos = base + off;
    return f.pos;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return FileOf(h).size(); }
// The bytes themselves as libtiff's "mapped file": it reads strips and tiles in place. libtiff
// maps its own files read-only, so it never writes through this pointer.
int MapProc(thandle_t h, void** base, toff_t* size)
{
    MemoryFile& f = FileOf(h);
    *base = const_cast<char*>(f.data.constData());
    *size = f.size();
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's errors: the first one, which names the cause, becomes the reason. Warnings (unknown
// tags, odd but readable values) leave the picture intact and are dropped.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    auto& reason = *static_cast<std::string*>(user);
    if (reason.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        reason = std::string("TIFF: ") + (module ? std::string(module) + ": " : std::string()) + text;
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// The RGBA reader's state, ended however the decode ends.
struct RgbaReader {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaReader()
    {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

// The embedded ICC profile (tag 34675), empty without one.
QByteArray ProfileOf(TIFF* tif)
{
    std::uint32_t size = 0;
    const void* data = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) || !data || size == 0) return {};
    return QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
}

// libtiff's ABGR words (red in the low byte) turned into the bitmap's BGRA, in place. Both are
// premultiplied: libtiff associates an unassociated alpha itself.
void ToBgra(std::uint32_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = p[i];
        p[i] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
    }
}

TDecodeResult Fail(const std::string& libtiff, const char* otherwise)
{
    return TDecodeResult::Failed(libtiff.empty() ? std::string(otherwise) : libtiff);
}

TDecodeResult Read(TIFF* tif, std::string& error, std::uint64_t fileSize, QImage& Out)
{
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0) return TDecodeResult::Failed("TIFF: no picture size");
    const std::uint64_t pixels = std::uint64_t(w) * h;
    if (w > std::numeric_limits<int>::max() / 4 || h > std::numeric_limits<int>::max() / 4 ||
        (pixels > kLargePicture && pixels / std::max<std::uint64_t>(1, fileSize) > kMostPixelsPerByte))
        return TDecodeResult::Failed(TiffImplausibleSize);

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return TDecodeResult::Failed(std::string("TIFF: ") + message);
    RgbaReader reader;
    if (!TIFFRGBAImageBegin(&reader.img, tif, 1, message))
        return Fail(error, (std::string("TIFF: ") + message).c_str());
    reader.begun = true;
    // The rows as stored: libtiff could only flip them, not turn them a quarter, so the turn is
    // made as the rows are placed (or, for a reduced picture, once it is read).
    const int orientation = reader.img.orientation;
    reader.img.req_orientation = reader.img.orientation;

    // A band is what libtiff decodes at once: one strip, or one row of tiles.
    std::uint32_t band = 0;
    if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    band = band == 0 ? h : std::min(band, h);
    const std::uint64_t bandPixels = std::uint64_t(w) * band;
    if (bandPixels * 4 > static_cast<std::uint64_t>(kLargestAllocation))
        return TDecodeResult::Failed(TiffBandTooLarge);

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
        reader.img.row_offset = static_cast<int>(first);
        reader.img.col_offset = 0;
        if (!TIFFRGBAImageGet(&reader.img, rows.data(), w, count))
            return Fail(error, "TIFF: cannot read the picture data");
        ToBgra(rows.data(), std::size_t(w) * count);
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
    std::string error;
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return TDecodeResult::Failed(TiffOutOfMemory);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    MemoryFile file{Data};
    const std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("picture", "r", &file, ReadProc, WriteProc,
                                                                 SeekProc, CloseProc, SizeProc, MapProc,
                                                                 UnmapProc, options.get()));
    if (!tif) return Fail(error, "TIFF: no readable header");
    try {
        return Read(tif.get(), error, file.size(), Out);
    } catch (const std::bad_alloc&) {
        return TDecodeResult::Failed(TiffOutOfMemory);
    }
}
