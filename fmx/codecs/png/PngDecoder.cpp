#include "fmx/codecs/png/PngDecoder.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/codecs/Exif.h"
#include "fmx/codecs/png/PngRows.h"
#include "fmx/codecs/png/PngShared.h"
#include "fmx/codecs/png/PngStreamDecoder.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <spng.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// A row came out: there are more, or it was the last one.
bool RowDecoded(int result) { return result == 0 || result == SPNG_EOI; }

TDecodeResult SpngFailed(int result) { return TDecodeResult::Failed(std::string("PNG: ") + spng_strerror(result)); }

// Chunks a picture never needs to be this large; a chunk claiming more is damage or an attack.
constexpr std::size_t kChunkLimit = 64u << 20;
constexpr std::size_t kChunkCache = 128u << 20;

// The chunks of a PNG that a picture needs: every critical chunk as it is (its damage is the
// picture's), and tRNS when its check sum holds. Every other ancillary chunk is dropped, damaged
// or not, as libpng drops a damaged one. Also counts the compressed picture data.
struct TNeededChunks {
    QByteArray Kept;                  // empty when nothing was dropped: the data serves as it is
    std::uint64_t CompressedBytes = 0;
};

// A chunk type is four ASCII letters.
bool ValidType(const uchar* Type)
{
    for (int i = 0; i < 4; ++i)
        if (!((Type[i] >= 'A' && Type[i] <= 'Z') || (Type[i] >= 'a' && Type[i] <= 'z'))) return false;
    return true;
}

TNeededChunks NeededChunks(const QByteArray& Data)
{
    using namespace PngFormat;
    TNeededChunks out;
    const auto* b = reinterpret_cast<const uchar*>(Data.constData());
    const std::size_t n = static_cast<std::size_t>(Data.size());
    std::size_t at = Signature.size(), keptUpTo = 0;
    auto keep = [&](std::size_t from, std::size_t to) { out.Kept.append(Data.constData() + from, static_cast<qsizetype>(to - from)); };
    while (n >= 12 && at <= n - 12) {
        const std::uint32_t length = BigEndian32(b + at), type = BigEndian32(b + at + 4);
        if (length > 0x7FFFFFFFu || length > n - at - 12 || !ValidType(b + at + 4)) break;   // libspng says why
        const std::size_t end = at + 12 + length;
        if (type == Tag("IDAT")) out.CompressedBytes += length;
        const bool needed = Critical(type) || (type == Tag("tRNS") && CrcHolds(b + at + 8, length));
        if (!needed) {
            keep(keptUpTo, at);
            keptUpTo = end;
        }
        at = end;
    }
    if (keptUpTo > 0) keep(keptUpTo, n);
    return out;
}

// Interlaced pictures decode whole before they are fitted: no larger than this.
constexpr std::size_t kMostInterlacedBytes = std::size_t{1} << 30;

} // namespace


namespace {

// The data of the first chunk of Type whose check sum holds, wherever it stands; empty when
// there is none.
QByteArray ChunkData(const QByteArray& Data, std::uint32_t Type)
{
    using namespace PngFormat;
    const auto* b = reinterpret_cast<const uchar*>(Data.constData());
    const std::size_t n = static_cast<std::size_t>(Data.size());
    for (std::size_t at = Signature.size(); n >= 12 && at <= n - 12;) {
        const std::uint32_t length = BigEndian32(b + at), type = BigEndian32(b + at + 4);
        if (length > 0x7FFFFFFFu || length > n - at - 12 || type == Tag("IEND")) break;
        if (type == Type && CrcHolds(b + at + 8, length))
            return QByteArray::fromRawData(Data.constData() + at + 8, static_cast<qsizetype>(length));
        at += std::size_t{12} + length;
    }
    return {};
}

// The orientation in the picture's eXIf chunk; 1 without one.
int OrientationOf(const QByteArray& Data)
{
    const QByteArray exif = ChunkData(Data, PngFormat::Tag("eXIf"));
    return ExifOrientation(reinterpret_cast<const uchar*>(exif.constData()), static_cast<std::size_t>(exif.size()));
}

// The ICC profile of an iCCP chunk (a name, a zero, the method, then the deflated profile);
// empty without one, for a picture marked sRGB, or when it does not inflate.
QByteArray ProfileOf(const QByteArray& Data)
{
    using PngFormat::Tag;
    if (!ChunkData(Data, Tag("sRGB")).isEmpty()) return {};
    const QByteArray iccp = ChunkData(Data, Tag("iCCP"));
    const qsizetype zero = iccp.indexOf('\0');
    if (zero < 1 || zero > 79 || iccp.size() < zero + 2 || iccp[zero + 1] != 0) return {};
    constexpr uLongf kMostProfile = 16u << 20;
    QByteArray profile(static_cast<qsizetype>(kMostProfile), Qt::Uninitialized);
    uLongf size = kMostProfile;
    const auto* z = reinterpret_cast<const Bytef*>(iccp.constData() + zero + 2);
    if (uncompress(reinterpret_cast<Bytef*>(profile.data()), &size, z, static_cast<uLong>(iccp.size() - zero - 2)) != Z_OK)
        return {};
    profile.truncate(static_cast<qsizetype>(size));
    return profile;
}

// Rows decoded between two reports of how far the decoding is.
constexpr int kReportRows = 32;

// Grey or RGB, or a palette, without an alpha channel and without a transparency chunk: every
// pixel is opaque, whatever the picture data holds.
bool OpaqueByHeader(const QByteArray& Data)
{
    constexpr qsizetype kColourType = 8 + 8 + 9;   // signature, IHDR's length and type, width, height, depth
    if (Data.size() <= kColourType) return false;
    const auto colour = static_cast<uchar>(Data[kColourType]);
    return (colour == 0 || colour == 2 || colour == 3) && ChunkData(Data, PngFormat::Tag("tRNS")).isEmpty();
}

TDecodeResult DecodeUnturned(const QByteArray& Data, QImage& Out)
{
    if (TDecodeResult fast = DecodePngStream(Data, Out); fast.Status != TDecodeStatus::Unsupported) return fast;
    const TNeededChunks chunks = NeededChunks(Data);
    const QByteArray& png = chunks.Kept.isEmpty() ? Data : chunks.Kept;
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return TDecodeResult::Failed(PngFormat::OutOfMemory);
    spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCache);
    if (const int r = spng_set_png_buffer(ctx.get(), png.constData(), static_cast<std::size_t>(png.size())); r != 0)
        return SpngFailed(r);
    spng_ihdr ihdr{};
    if (const int r = spng_get_ihdr(ctx.get(), &ihdr); r != 0) return SpngFailed(r);
    if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > PngFormat::MaxSide || ihdr.height > PngFormat::MaxSide)
        return TDecodeResult::Failed(PngFormat::SizeOutOfRange);
    const int channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                         : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR   ? 3
                         : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                          : 1;
    const std::uint64_t stored =
        (std::uint64_t{ihdr.width} * static_cast<std::uint64_t>(channels * ihdr.bit_depth) / 8 + 1) * ihdr.height;
    if (stored > PngFormat::MaxInflation * chunks.CompressedBytes + 1024)
        return TDecodeResult::Failed(PngFormat::ClaimsMoreThanData);

    const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // The passes fill the whole picture in turn: it decodes whole, then is fitted.
        std::size_t bytes = 0;
        if (const int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes); r != 0) return SpngFailed(r);
        if (bytes > kMostInterlacedBytes) return TDecodeResult::Failed("PNG: interlaced picture too large to decode");
        QImage whole(w, h, QImage::Format_RGBA8888);
        if (whole.isNull() || static_cast<std::size_t>(whole.sizeInBytes()) != bytes)
            return TDecodeResult::Failed(PngFormat::OutOfMemory);
        if (const int r = spng_decode_image(ctx.get(), whole.bits(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r != 0)
            return SpngFailed(r);
        for (int y = 0; y < h; ++y) RgbaToPremultipliedBgra(whole.scanLine(y), whole.scanLine(y), w);
        whole.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        Out = FitBitmapSize(whole);
        return Out.isNull() ? TDecodeResult::Failed(PngFormat::OutOfMemory) : TDecodeResult::Ok();
    }

    const QSize fit = FittedBitmapSize(QSize(w, h));
    const int fitW = fit.width(), fitH = fit.height();
    if (const int r = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE); r != 0)
        return SpngFailed(r);
    QImage img = NewBitmapImage(fitW, fitH);
    if (img.isNull()) return TDecodeResult::Failed(PngFormat::OutOfMemory);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    if (fitW == w && fitH == h) {
        for (int y = 0; y < h; ++y) {
            uchar* row = img.scanLine(y);
            if (const int r = spng_decode_row(ctx.get(), row, rowBytes); !RowDecoded(r)) return SpngFailed(r);
            RgbaToPremultipliedBgra(row, row, w);
            if (y % kReportRows == 0 && !ReportWorkProgress(y, h)) return TDecodeResult::Cancelled();
        }
    } else {
        TAreaDownscaler reduce(w, h, img);
        std::vector<uchar> row(rowBytes);
        for (int y = 0; y < h; ++y) {
            if (const int r = spng_decode_row(ctx.get(), row.data(), rowBytes); !RowDecoded(r)) return SpngFailed(r);
            RgbaToPremultipliedBgra(row.data(), row.data(), w);
            reduce.AddRow(row.data());
            if (y % kReportRows == 0 && !ReportWorkProgress(y, h)) return TDecodeResult::Cancelled();
        }
        reduce.Finish();
    }
    Out = img;
    return TDecodeResult::Ok();
}

} // namespace

TDecodeResult DecodePng(const QByteArray& Data, QImage& Out)
{
    QImage img;
    TDecodeResult r = DecodeUnturned(Data, img);
    if (!r.IsOk()) return r;
    ConvertToSrgb(img, ProfileOf(Data));
    Out = Upright(img, OrientationOf(Data));
    if (OpaqueByHeader(Data)) SetKnownOpaque(Out);
    return r;
}
