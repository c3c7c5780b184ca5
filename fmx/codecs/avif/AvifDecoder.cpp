#include "fmx/codecs/avif/AvifDecoder.h"

#include "fmx/codecs/avif/Dav1dMessages.h"
#include "fmx/codecs/LibraryMessages.h"
#include "fmx/codecs/heif/CodedColour.h"
#include "fmx/codecs/heif/HeifDecoder.h"
#include "fmx/codecs/heif/RgbSamples.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <avif/avif.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace {

// Above a megapixel, at least a byte of data for so many pixels: AV1 codes a flat picture in
// about a byte for 70000 pixels.
constexpr std::int64_t kSmallPicture = std::int64_t{1} << 20;
constexpr std::int64_t kMostPixelsPerByte = std::int64_t{1} << 17;

struct DecoderDestroy {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// An RGB image whose pixels libavif allocated.
struct TRgb {
    avifRGBImage image{};
    TRgb() = default;
    ~TRgb() { avifRGBImageFreePixels(&image); }
    TRgb(const TRgb&) = delete;
    TRgb& operator=(const TRgb&) = delete;
};

TDecodeResult Failed(avifResult Result, const avifDecoder& Decoder)
{
    std::string why = std::string("AVIF: ") + avifResultToString(Result);
    if (Decoder.diag.error[0]) why += std::string(" (") + Decoder.diag.error + ")";
    return TDecodeResult::Failed(why);
}

// The clean aperture's rectangle in Image, or the whole image when it has none or a wrong one.
avifCropRect CropOf(const avifImage& Image)
{
    avifCropRect whole = {0, 0, Image.width, Image.height};
    if (!(Image.transformFlags & AVIF_TRANSFORM_CLAP)) return whole;
    avifCropRect crop{};
    avifDiagnostics diag{};
    // The crop is made of RGB samples, so the chroma planes' alignment does not matter.
    if (!avifCropRectConvertCleanApertureBox(&crop, &Image.clap, Image.width, Image.height, AVIF_PIXEL_FORMAT_YUV444, &diag))
        return whole;
    return crop;
}

} // namespace

int OrientationOfTransforms(int Angle, bool Mirror, int Mode)
{
    // Rows: no mirror, left and right exchanged, top and bottom exchanged; columns: the angle.
    static constexpr int kOrientation[3][4] = {{1, 8, 3, 6}, {2, 7, 4, 5}, {4, 5, 2, 7}};
    return kOrientation[!Mirror ? 0 : Mode == 1 ? 1 : 2][Angle & 3];
}

namespace {

TDecodeResult Decode(const QByteArray& Data, QImage& Out)
{
    if (!Dav1dMessagesGathered()) return TDecodeResult::Failed("AVIF: dav1d's messages are not gathered");
    const std::unique_ptr<avifDecoder, DecoderDestroy> decoder(avifDecoderCreate());
    if (!decoder) return TDecodeResult::Failed("AVIF: no memory for the decoder");
    decoder->maxThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    decoder->imageSizeLimit = static_cast<std::uint32_t>(MostHeifPixels);
    // As browsers read them: files of older writers without the properties the strict rules ask for.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    avifResult r = avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const std::uint8_t*>(Data.constData()),
                                          static_cast<std::size_t>(Data.size()));
    if (r == AVIF_RESULT_OK) r = avifDecoderParse(decoder.get());
    if (r != AVIF_RESULT_OK) return Failed(r, *decoder);

    const std::int64_t pixels = std::int64_t{decoder->image->width} * decoder->image->height;
    if (pixels > MostHeifPixels) return TDecodeResult::Failed("AVIF: the picture has more pixels than may be decoded");
    if (pixels > kSmallPicture && pixels > kMostPixelsPerByte * Data.size())
        return TDecodeResult::Failed("AVIF: the picture has more pixels than its data could hold");

    if (!ReportWorkProgress(0, 2)) return TDecodeResult::Cancelled();
    r = avifDecoderNextImage(decoder.get());
    if (!WorkStillWanted()) return TDecodeResult::Cancelled();
    if (r != AVIF_RESULT_OK) return Failed(r, *decoder);
    const avifImage& image = *decoder->image;

    const avifCropRect crop = CropOf(image);
    const bool alpha = image.alphaPlane != nullptr;
    TCodedColour colour;
    if (image.icc.size > 0)
        colour.Icc = QByteArray(reinterpret_cast<const char*>(image.icc.data), static_cast<qsizetype>(image.icc.size));
    colour.Primaries = image.colorPrimaries;
    colour.Transfer = image.transferCharacteristics;
    const TSrgbRule rule = SrgbRuleOf(colour);
    const int orientation = OrientationOfTransforms((image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle : 0,
                                                    (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0, image.imir.mode);

    // An opaque 8-bit picture in sRGB, whole and within the largest bitmap: libavif's conversion
    // (libyuv's) writes the bitmap's own pixels, with nothing left to do to them.
    const QSize size(static_cast<int>(image.width), static_cast<int>(image.height));
    if (image.depth == 8 && !alpha && rule.Profile.isEmpty() && !rule.Hdr && crop.width == image.width &&
        crop.height == image.height && FittedBitmapSize(size) == size) {
        QImage bitmap = NewBitmapImage(size.width(), size.height());
        if (bitmap.isNull()) return TDecodeResult::Failed("AVIF: no memory for the bitmap");
        avifRGBImage direct{};
        avifRGBImageSetDefaults(&direct, &image);
        direct.format = AVIF_RGB_FORMAT_BGRA;
        direct.depth = 8;
        direct.pixels = bitmap.bits();
        direct.rowBytes = static_cast<std::uint32_t>(bitmap.bytesPerLine());
        if ((r = avifImageYUVToRGB(&image, &direct)) != AVIF_RESULT_OK) return Failed(r, *decoder);
        if (!ReportWorkProgress(2, 2)) return TDecodeResult::Cancelled();
        Out = Upright(bitmap, orientation);
        SetKnownOpaque(Out);
        return TDecodeResult::Ok();
    }

    TRgb rgb;
    avifRGBImageSetDefaults(&rgb.image, &image);
    rgb.image.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.image.depth = image.depth > 8 ? image.depth : 8;
    rgb.image.alphaPremultiplied = image.alphaPremultiplied;
    avifRGBImageAllocatePixels(&rgb.image);
    if (!rgb.image.pixels) return TDecodeResult::Failed("AVIF: no memory for the picture");
    if ((r = avifImageYUVToRGB(&image, &rgb.image)) != AVIF_RESULT_OK) return Failed(r, *decoder);
    const int bytesPerPixel = (alpha ? 4 : 3) * (rgb.image.depth > 8 ? 2 : 1);
    TRgbSamples samples;
    samples.Stride = rgb.image.rowBytes;
    samples.Data = rgb.image.pixels + crop.y * samples.Stride + std::ptrdiff_t{crop.x} * bytesPerPixel;
    samples.Width = static_cast<int>(crop.width);
    samples.Height = static_cast<int>(crop.height);
    samples.Depth = static_cast<int>(rgb.image.depth);
    samples.Alpha = alpha;
    samples.Premultiplied = alpha && image.alphaPremultiplied;

    return SamplesToBitmap(samples, rule, orientation, "AVIF", Out);
}

} // namespace

TDecodeResult DecodeAvif(const QByteArray& Data, QImage& Out)
{
    // What the codecs say on this thread goes with the reason of a failure.
    const TLibraryMessages messages;
    TDecodeResult result = Decode(Data, Out);
    if (result == TDecodeStatus::Failed && !messages.Text().empty()) result.Reason += " (" + messages.Text() + ")";
    return result;
}
