/*
 * Takes the picture to premultiplied 32-bit pixels, sets up a libspng encoder, then feeds it
 * straight-alpha rows while a callback passes the finished bytes to the device. The callback and
 * the error report share one Sink, so a failed write can add the device's own words to libspng's
 * reason. A false result may leave part of a PNG in the device.
 */
#include "fmx/codecs/png/PngAlphaEncoder.h"

#include "fmx/codecs/LibraryMessages.h"
#include "fmx/os/WorkProgress.h"

#include <QIODevice>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include <spng.h>

namespace {

struct ContextFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

struct Sink {
    QIODevice& out;
    bool failed = false;
};

int WriteToDevice(spng_ctx*, void* user, void* data, size_t length)
{
    Sink& sink = *static_cast<Sink*>(user);
    // A short write counts as failure too, since the PNG would miss bytes.
    if (sink.out.write(static_cast<const char*>(data), static_cast<qint64>(length)) != static_cast<qint64>(length)) {
        sink.failed = true;
        return SPNG_IO_ERROR;
    }
    return 0;
}

bool Failed(int Code, const Sink& Out)
{
    std::string why = std::string("libspng: ") + spng_strerror(Code);
    if (Out.failed && !Out.out.errorString().isEmpty()) why += " (" + Out.out.errorString().toStdString() + ")";
    ReportLibraryMessage(why);
    return false;
}

} // namespace

bool WriteTranslucentPng(const QImage& Picture, QIODevice& Out)
{
    const QImage img = Picture.format() == QImage::Format_ARGB32_Premultiplied
                           ? Picture
                           : Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Covers a null Picture as well as a conversion that ran out of memory.
    if (img.isNull()) return false;
    const std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return false;
    Sink sink{Out};
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(img.width());
    ihdr.height = static_cast<std::uint32_t>(img.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int rc = spng_set_png_stream(ctx.get(), WriteToDevice, &sink);
    if (!rc) rc = spng_set_ihdr(ctx.get(), &ihdr);
    // Null and 0 pass no pixels: progressive mode only starts the encode here, and finalize lets
    // the last row end the file.
    if (!rc) rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (rc) return Failed(rc, sink);
    const int w = img.width(), h = img.height();
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Red 64 at alpha 128 becomes 128.
            const QRgb p = qUnpremultiply(in[x]);
            unsigned char* o = row.data() + static_cast<std::size_t>(x) * 4;
            o[0] = static_cast<unsigned char>(qRed(p));
            o[1] = static_cast<unsigned char>(qGreen(p));
            o[2] = static_cast<unsigned char>(qBlue(p));
            o[3] = static_cast<unsigned char>(qAlpha(p));
        }
        rc = spng_encode_row(ctx.get(), row.data(), row.size());
        if (rc && rc != SPNG_EOI) return Failed(rc, sink);
        if ((y & 255) == 255 && !ReportWorkProgress(y + 1, h)) return false;
    }
    // Only SPNG_EOI from the last row proves that the picture is complete.
    return rc == SPNG_EOI || Failed(rc, sink);
}
