/*
 * The stream decoder gets the first try, and libspng takes over only when that answers
 * Unsupported. The fallback reads RGBA rows from top to bottom and converts each to premultiplied
 * BGRA, either in place in the bitmap or in a one-row buffer that feeds the downscaler. It assigns
 * Out only after the last row, so its failures leave Out untouched.
 */
#include "PngDecoder.h"

#include "../Graphics.h"
#include "AreaDownscaler.h"
#include "PixelBuffer.h"
#include "PngRows.h"
#include "PngStreamDecoder.h"

#include <spng.h>

#include <memory>
#include <vector>

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// A row came out: there are more, or it was the last one.
bool RowDecoded(int result) { return result == 0 || result == SPNG_EOI; }

// Chunks a picture never needs to be this large; a chunk claiming more is damage or an attack.
constexpr std::size_t kChunkLimit = 64u << 20;
// The first limit holds for a single chunk, this one for the chunks libspng keeps in memory
// together.
constexpr std::size_t kChunkCache = 128u << 20;

} // namespace

TDecodeStatus DecodePng(const QByteArray& Data, QImage& Out)
{
    if (const TDecodeStatus fast = DecodePngStream(Data, Out); fast != TDecodeStatus::Unsupported) return fast;
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return TDecodeStatus::Failed;
    spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCache);
    // libspng reads from these bytes without copying them, so Data must outlive the context.
    if (spng_set_png_buffer(ctx.get(), Data.constData(), static_cast<std::size_t>(Data.size())) != 0)
        return TDecodeStatus::Failed;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return TDecodeStatus::Failed;
    // Interlaced rows come in several passes, which the single top-to-bottom loops below cannot
    // take.
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) return TDecodeStatus::Unsupported;
    // The bound keeps both sides within int and a row of RGBA within 64 MiB (2^24 pixels of 4
    // bytes).
    if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > (1u << 24) || ihdr.height > (1u << 24))
        return TDecodeStatus::Failed;

    const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
    const QSize fit = FittedBitmapSize(QSize(w, h));
    const int fitW = fit.width(), fitH = fit.height();
    // With the progressive flag and no buffer this only prepares decoding; the rows come from
    // spng_decode_row.
    if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
        return TDecodeStatus::Failed;

    QImage img = NewBitmapImage(fitW, fitH);
    if (img.isNull()) return TDecodeStatus::Failed;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    if (fitW == w && fitH == h) {
        for (int y = 0; y < h; ++y) {
            uchar* row = img.scanLine(y);
            if (!RowDecoded(spng_decode_row(ctx.get(), row, rowBytes))) return TDecodeStatus::Failed;
            RgbaToPremultipliedBgra(row, row, w);
        }
    } else {
        // Only one full-width row is held at a time. Finish comes after all h rows have been
        // added.
        TAreaDownscaler reduce(w, h, img);
        std::vector<uchar> row(rowBytes);
        for (int y = 0; y < h; ++y) {
            if (!RowDecoded(spng_decode_row(ctx.get(), row.data(), rowBytes))) return TDecodeStatus::Failed;
            RgbaToPremultipliedBgra(row.data(), row.data(), w);
            reduce.AddRow(row.data());
        }
        reduce.Finish();
    }
    Out = img;
    return TDecodeStatus::Ok;
}
