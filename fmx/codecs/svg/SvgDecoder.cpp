#include "fmx/codecs/svg/SvgDecoder.h"

#include "fmx/codecs/LibraryMessages.h"
#include "fmx/codecs/svg/SvgCost.h"
#include "fmx/codecs/svg/SvgDocument.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

// GLib names a structure's member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <librsvg/rsvg.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace {

// CSS pixels: 96 to the inch.
constexpr double kDpi = 96;

struct TGObjectUnref {
    void operator()(void* o) const { g_object_unref(o); }
};
struct TErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct TSurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct TCairoDestroy {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using THandle = std::unique_ptr<RsvgHandle, TGObjectUnref>;
using TError = std::unique_ptr<GError, TErrorFree>;

TDecodeResult Failed(const char* Doing, GError* Error)
{
    const TError owned(Error);
    std::string why = std::string("SVG: ") + Doing;
    if (Error && Error->message) why += std::string(": ") + Error->message;
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return TDecodeResult::Failed(why);
}

// A length in pixels, or not a number when it is relative to a viewport (a percentage).
double Pixels(const RsvgLength& L)
{
    switch (L.unit) {
    case RSVG_UNIT_PX: return L.length;
    case RSVG_UNIT_IN: return L.length * kDpi;
    case RSVG_UNIT_CM: return L.length * kDpi / 2.54;
    case RSVG_UNIT_MM: return L.length * kDpi / 25.4;
    case RSVG_UNIT_PT: return L.length * kDpi / 72;
    case RSVG_UNIT_PC: return L.length * kDpi / 6;
    // Font-relative lengths at the initial font size, 12 points (the x-height taken as half).
    case RSVG_UNIT_EM: return L.length * 16;
    case RSVG_UNIT_EX: return L.length * 8;
    default: return std::nan("");
    }
}

// The drawing's own size in pixels (see DecodeSvg).
QSizeF NaturalSize(RsvgHandle* Handle)
{
    double w = 0, h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(Handle, &w, &h)) return QSizeF(w, h);
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength width{}, height{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(Handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox, &box);
    const double pw = hasWidth ? Pixels(width) : std::nan(""), ph = hasHeight ? Pixels(height) : std::nan("");
    if (hasViewBox && box.width > 0 && box.height > 0) {
        if (!std::isnan(pw)) return QSizeF(pw, pw * box.height / box.width);
        if (!std::isnan(ph)) return QSizeF(ph * box.width / box.height, ph);
        return QSizeF(box.width, box.height);
    }
    // Percentages (a missing width or height is 100 %) resolve against the default size.
    return QSizeF(std::isnan(pw) ? SvgDefaultWidth : pw, std::isnan(ph) ? SvgDefaultHeight : ph);
}

// Where the drawing goes: its own size (natural), in whole pixels rounded up so that no fraction
// of it is cut off (w x h), and the bitmap's size, fitted.
struct TCanvas {
    QSizeF natural;
    double w = 0, h = 0;
    QSize size;
};

TDecodeResult Measure(RsvgHandle* Handle, TCanvas& Canvas)
{
    Canvas.natural = NaturalSize(Handle);
    const double w = std::ceil(Canvas.natural.width()), h = std::ceil(Canvas.natural.height());
    if (!(w >= 1 && h >= 1) || !std::isfinite(w) || !std::isfinite(h)) return TDecodeResult::Failed(SvgNoSize);
    // Sides beyond what QSize holds keep their proportions on the way to the fit.
    const double most = std::max(w, h), cap = std::min(most, double(std::int64_t{1} << 30));
    const QSize whole(static_cast<int>(std::max(1.0, std::round(w * cap / most))),
                      static_cast<int>(std::max(1.0, std::round(h * cap / most))));
    Canvas.w = w;
    Canvas.h = h;
    Canvas.size = FittedBitmapSize(whole);
    return TDecodeResult::Ok();
}

TDecodeResult Draw(RsvgHandle* Handle, const TCanvas& Canvas, QImage& Out)
{
    const QSizeF natural = Canvas.natural;
    const double w = Canvas.w, h = Canvas.h;
    const QSize size = Canvas.size;
    QImage img = NewBitmapImage(size.width(), size.height());
    if (img.isNull()) return TDecodeResult::Failed(SvgOutOfMemory);
    img.fill(Qt::transparent);

    // Cairo's ARGB32 is the bitmap's own premultiplied BGRA: librsvg draws straight into it.
    const std::unique_ptr<cairo_surface_t, TSurfaceDestroy> surface(cairo_image_surface_create_for_data(
        img.bits(), CAIRO_FORMAT_ARGB32, img.width(), img.height(), static_cast<int>(img.bytesPerLine())));
    const std::unique_ptr<cairo_t, TCairoDestroy> cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return TDecodeResult::Failed(SvgOutOfMemory);
    // Drawn at the fitted size: the scale applies to the drawing, not to pixels drawn larger.
    cairo_scale(cr.get(), size.width() / w, size.height() / h);
    const RsvgRectangle viewport{0, 0, natural.width(), natural.height()};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(Handle, cr.get(), &viewport, &error)) return Failed("cannot draw", error);
    cairo_surface_flush(surface.get());
    Out = img;
    return TDecodeResult::Ok();
}

} // namespace

TDecodeResult DecodeSvg(const QByteArray& Data, QImage& Out)
{
    // What Qt's readers say of embedded pictures while their sizes are read stays off standard error.
    const TLibraryMessages messages;
    try {
        QByteArray plain;
        std::string why;
        if (!PlainSvgDocument(Data, plain, why)) return TDecodeResult::Failed(why);
        // Never passed on to another reader: Qt's SVG reader would follow references to files.
        if (!IsSvgDocument(reinterpret_cast<const std::uint8_t*>(plain.constData()), static_cast<std::size_t>(plain.size())))
            return TDecodeResult::Failed(SvgNotADrawing);
        const TSvgCost cost = SvgCost(plain);
        if (cost.ReferencedElements > SvgMostReferencedElements) return TDecodeResult::Failed(SvgReferencesMultiply);
        if (cost.EmbeddedPixels > SvgMostEmbeddedPixels) return TDecodeResult::Failed(SvgEmbeddedTooLarge);
        if (cost.BadEmbedding) return TDecodeResult::Failed(SvgBadEmbedding);
        if (cost.KernelTooLarge) return TDecodeResult::Failed(SvgKernelTooLarge);

        // Without a base file, librsvg resolves no reference outside the document.
        const std::unique_ptr<GInputStream, TGObjectUnref> stream(
            g_memory_input_stream_new_from_data(plain.constData(), plain.size(), nullptr));
        GError* error = nullptr;
        const THandle handle(rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
        if (!handle) return Failed("cannot read the document", error);
        rsvg_handle_set_dpi(handle.get(), kDpi);
        TCanvas canvas;
        if (TDecodeResult measured = Measure(handle.get(), canvas); !measured.IsOk()) return measured;

        const auto pixels = static_cast<std::uint64_t>(canvas.size.width()) * static_cast<std::uint64_t>(canvas.size.height());
        if (cost.FilterWork(pixels) > SvgMostFilterWork) return TDecodeResult::Failed(SvgFiltersTooCostly);

        // librsvg cannot be stopped while it draws: a drawing given up is dropped when it is done.
        if (!ReportWorkProgress(1, 2)) return TDecodeResult::Cancelled();
        QImage img;
        const TDecodeResult drawn = Draw(handle.get(), canvas, img);
        if (!drawn.IsOk()) return drawn;
        if (!ReportWorkProgress(2, 2)) return TDecodeResult::Cancelled();
        Out = img;
        return TDecodeResult::Ok();
    } catch (const std::bad_alloc&) {
        return TDecodeResult::Failed(SvgOutOfMemory);
    }
}
