#include "fmx/codecs/pixbuf/PixbufDecoder.h"

#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

// Qt's keyword macro would rename a member of GLib's headers.
#pragma push_macro("signals")
#undef signals
#include <gdk-pixbuf/gdk-pixbuf.h>
#pragma pop_macro("signals")

namespace {

// A picture of more than a million pixels whose file holds more than this many pixels per byte
// is a header's false claim (BMP's and TGA's run lengths stay far below it): nothing is allocated
// for it, so what a load allocates stays bounded by what its file can hold.
constexpr std::int64_t kLargePicture = std::int64_t{1} << 20;
constexpr std::int64_t kMostPixelsPerByte = 4096;

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

// What the loader said about the picture's size before allocating it.
struct SizeCheck {
    qsizetype bytes = 0;
    bool implausible = false;
};

void OnSizePrepared(GdkPixbufLoader* loader, gint w, gint h, gpointer user)
{
    auto& check = *static_cast<SizeCheck*>(user);
    const std::int64_t pixels = std::int64_t(std::max(w, 0)) * std::max(h, 0);
    if (pixels > kLargePicture && pixels / std::max<qsizetype>(1, check.bytes) > kMostPixelsPerByte) {
        check.implausible = true;
        // A size of 0 x 0 stops the loader before it allocates the picture.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

// The loader's picture is allocated, not yet written: it starts black (transparent where it has
// alpha), so that rows a file ends before stay so instead of showing whatever the memory held.
// (The loaders used today leave nothing to show: the icon loader's picture comes zeroed from
// gdk_pixbuf_new, and the TGA loader refuses data that ends early.)
void OnAreaPrepared(GdkPixbufLoader* loader, gpointer)
{
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gdk_pixbuf_fill(pixbuf, 0);
}

// The pixbuf's rows as premultiplied BGRA.
QImage ToBitmap(GdkPixbuf* pixbuf)
{
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return {};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels != (alpha ? 4 : 3)) return {};
    const QImage view(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                      gdk_pixbuf_get_rowstride(pixbuf), alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return FitBitmapSize(view);   // converts (a copy), and reduces when larger
}

// gdk-pixbuf's own warnings (a loader that failed without saying why): the failure's reason
// says enough, and nothing goes to the terminal.
void Quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

} // namespace

TDecodeResult DecodeWithPixbuf(const QByteArray& Data, const char* Type, const char* Name, QImage& Out)
{
    static const guint quiet = g_log_set_handler("GdkPixbuf", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                                                 Quiet, nullptr);
    (void)quiet;
    const std::string prefix = std::string(Name) + ": ";
    GError* raw = nullptr;
    const std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new_with_type(Type, &raw));
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (!loader) return TDecodeResult::Unsupported(prefix + "no gdk-pixbuf loader on this system");

    SizeCheck check{Data.size()};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &check);
    g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(OnAreaPrepared), nullptr);
    // Fed a slice at a time, so that how far it is can be told and a decoding no longer wanted
    // stops.
    constexpr qsizetype kSlice = qsizetype{4} << 20;
    const auto* bytes = reinterpret_cast<const guchar*>(Data.constData());
    bool written = true, wanted = true;
    for (qsizetype at = 0; written && wanted && at < Data.size(); at += kSlice) {
        raw = nullptr;
        const qsizetype n = std::min(kSlice, Data.size() - at);
        written = gdk_pixbuf_loader_write(loader.get(), bytes + at, static_cast<gsize>(n), &raw);
        error.reset(raw);
        wanted = ReportWorkProgress(at + n, Data.size());
    }
    raw = nullptr;
    // Closing ends the decode whether or not the data went in whole.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
    if (!error) error.reset(raw);
    if (!wanted) return TDecodeResult::Cancelled();
    if (check.implausible) return TDecodeResult::Failed(prefix + PixbufImplausibleSize);
    if (!written || !closed)
        return TDecodeResult::Failed(prefix + (error ? error->message : "the loader gave up"));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());   // owned by the loader
    if (!pixbuf) return TDecodeResult::Failed(prefix + "no picture in the data");
    const QImage img = ToBitmap(pixbuf);
    if (img.isNull()) return TDecodeResult::Failed(prefix + "not enough memory for the picture");
    Out = img;
    return TDecodeResult::Ok();
}

