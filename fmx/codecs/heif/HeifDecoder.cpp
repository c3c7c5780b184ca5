#include "fmx/codecs/heif/HeifDecoder.h"

#include "fmx/codecs/LibraryMessages.h"
#include "fmx/codecs/heif/CodedColour.h"
#include "fmx/codecs/heif/DerivedCanvas.h"
#include "fmx/codecs/heif/RgbSamples.h"
#include "fmx/os/WorkProgress.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace {

// libheif's own limit, on each side: what MostHeifPixels lets through.
constexpr int kLibraryLimitSide = 32768;
// Above a megapixel, at least a byte of data for so many pixels: HEVC codes a flat picture in
// about a byte for 1600 pixels.
constexpr std::int64_t kSmallPicture = std::int64_t{1} << 20;
constexpr std::int64_t kMostPixelsPerByte = 4096;

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};

TDecodeResult Failed(const heif_error& Error) { return TDecodeResult::Failed(std::string("HEIF: ") + Error.message); }

// The tiles of a grid as they are decoded go to the progress of the thread that asked for the
// decoding (libheif may call from threads of its own), as the first half of the work.
struct TileProgress {
    TWorkProgress* Progress = CurrentWorkProgress();
    std::mutex Lock;
    int Tiles = 0;
};

void OnStart(heif_progress_step, int Max, void* User) { static_cast<TileProgress*>(User)->Tiles = Max; }
void OnTile(heif_progress_step, int Done, void* User)
{
    auto* p = static_cast<TileProgress*>(User);
    const std::lock_guard lock(p->Lock);
    if (p->Progress && p->Tiles > 0) p->Progress->Advance(Done, 2 * std::int64_t{p->Tiles});
}
void OnEnd(heif_progress_step, void*) {}

// The colours of the decoded samples: the handle's ICC profile, and the code points of its colour
// box or, without one, those the decoded image carries from its stream.
TCodedColour ColourOf(const heif_image_handle* Handle, const heif_image* Image)
{
    TCodedColour colour;
    if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(Handle); size > 0) {
        QByteArray icc(static_cast<qsizetype>(size), '\0');
        if (heif_image_handle_get_raw_color_profile(Handle, icc.data()).code == heif_error_Ok) colour.Icc = icc;
    }
    heif_color_profile_nclx* raw = nullptr;
    if (heif_image_handle_get_nclx_color_profile(Handle, &raw).code != heif_error_Ok || !raw)
        heif_image_get_nclx_color_profile(Image, &raw);
    const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw);
    if (nclx) {
        colour.Primaries = nclx->color_primaries;
        colour.Transfer = nclx->transfer_characteristics;
    }
    return colour;
}

} // namespace

namespace {

TDecodeResult Decode(const QByteArray& Data, QImage& Out)
{
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) return TDecodeResult::Failed("HEIF: no memory for the decoder");
    heif_context_set_maximum_image_size_limit(context.get(), kLibraryLimitSide);
    if (const heif_error e = heif_context_read_from_memory_without_copy(context.get(), Data.constData(),
                                                                        static_cast<std::size_t>(Data.size()), nullptr);
        e.code != heif_error_Ok)
        return Failed(e);
    heif_image_handle* rawHandle = nullptr;
    if (const heif_error e = heif_context_get_primary_image_handle(context.get(), &rawHandle); e.code != heif_error_Ok)
        return Failed(e);
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);

    // A grid or overlay is as large as its canvas, whatever its properties say.
    const TCanvasSize canvas = DerivedCanvasSize(reinterpret_cast<const std::uint8_t*>(Data.constData()), static_cast<std::size_t>(Data.size()));
    const std::int64_t pixels = std::max(std::int64_t{heif_image_handle_get_width(handle.get())} * heif_image_handle_get_height(handle.get()),
                                         std::int64_t{canvas.Width} * canvas.Height);
    if (pixels > MostHeifPixels) return TDecodeResult::Failed("HEIF: the picture has more pixels than may be decoded");
    if (pixels > kSmallPicture && pixels > kMostPixelsPerByte * Data.size())
        return TDecodeResult::Failed("HEIF: the picture has more pixels than its data could hold");

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool wide = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    const heif_chroma chroma = wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    TileProgress progress;
    options->start_progress = OnStart;
    options->on_progress = OnTile;
    options->end_progress = OnEnd;
    options->progress_user_data = &progress;
    if (!ReportWorkProgress(0, 2)) return TDecodeResult::Cancelled();
    heif_image* rawImage = nullptr;
    const heif_error decoded = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    if (!WorkStillWanted()) return TDecodeResult::Cancelled();
    if (decoded.code != heif_error_Ok) return Failed(decoded);

    TRgbSamples samples;
    int stride = 0;
    samples.Data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    samples.Stride = stride;
    samples.Width = heif_image_get_width(image.get(), heif_channel_interleaved);
    samples.Height = heif_image_get_height(image.get(), heif_channel_interleaved);
    samples.Depth = wide ? heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) : 8;
    samples.Alpha = alpha;
    samples.Premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    return SamplesToBitmap(samples, SrgbRuleOf(ColourOf(handle.get(), image.get())), 1, "HEIF", Out);
}

} // namespace

TDecodeResult DecodeHeif(const QByteArray& Data, QImage& Out)
{
    // What the codecs say on this thread goes with the reason of a failure.
    const TLibraryMessages messages;
    TDecodeResult result = Decode(Data, Out);
    if (result == TDecodeStatus::Failed && !messages.Text().empty()) result.Reason += " (" + messages.Text() + ")";
    return result;
}
