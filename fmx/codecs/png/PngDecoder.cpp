#include "fmx/codecs/png/PngDecoder.h"

#include "fmx/codecs/png/PngRows.h"
#include "fmx/codecs/png/PngShared.h"
#include "fmx/codecs/png/PngStreamDecoder.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"

#include <spng.h>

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

} // namespace

TDecodeResult DecodePng(const QByteArray& Data, QImage& Out)
{
    if (TDecodeResult fast = DecodePngStream(Data, Out); fast.Status != TDecodeStatus::Unsupported) return fast;
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return TDecodeResult::Failed(PngFormat::OutOfMemory);
    spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCache);
    if (const int r = spng_set_png_buffer(ctx.get(), Data.constData(), static_cast<std::size_t>(Data.size())); r != 0)
        return SpngFailed(r);
    spng_ihdr ihdr{};
    if (const int r = spng_get_ihdr(ctx.get(), &ihdr); r != 0) return SpngFailed(r);
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) return TDecodeResult::Unsupported("PNG: interlaced");
    if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > PngFormat::MaxSide || ihdr.height > PngFormat::MaxSide)
        return TDecodeResult::Failed(PngFormat::SizeOutOfRange);

    const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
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
        }
    } else {
        TAreaDownscaler reduce(w, h, img);
        std::vector<uchar> row(rowBytes);
        for (int y = 0; y < h; ++y) {
            if (const int r = spng_decode_row(ctx.get(), row.data(), rowBytes); !RowDecoded(r)) return SpngFailed(r);
            RgbaToPremultipliedBgra(row.data(), row.data(), w);
            reduce.AddRow(row.data());
        }
        reduce.Finish();
    }
    Out = img;
    return TDecodeResult::Ok();
}
