// Picture encoding: Qt's writers for BMP, JPEG, PNG and TIFF, giflib for GIF.
#include "../ImageCodecs.h"
#include "GifWriter.h"
#include "PngEncoder.h"

#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <map>

namespace {

// TIFF compression as Qt's writer numbers it.
constexpr int kTiffLzw = 1;

// Judges by the pixels, not the format: an image with an alpha channel still counts as opaque when
// all its alphas are 255. Formats other than the two 32-bit ones are converted first, so that a
// pixel can be read as one QRgb.
bool Opaque(const QImage& img)
{
    if (!img.hasAlphaChannel()) return true;
    const QImage argb = img.format() == QImage::Format_ARGB32_Premultiplied || img.format() == QImage::Format_ARGB32
                            ? img
                            : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        if (!std::all_of(line, line + argb.width(), [](QRgb p) { return qAlpha(p) == 255; })) return false;
    }
    return true;
}

// The picture composed onto black: its premultiplied colours, made opaque.
QImage OntoBlack(const QImage& img)
{
    QImage flat = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < flat.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(flat.scanLine(y));
        // A premultiplied colour over black is the colour itself, so only the alpha byte changes:
        // half-transparent white, 0x80808080, becomes the grey 0xFF808080.
        for (int x = 0; x < flat.width(); ++x) line[x] |= 0xFF000000u;
    }
    // Both formats have the same 32-bit layout, so only the label changes and no pixels are
    // converted.
    flat.reinterpretAsFormat(QImage::Format_RGB32);
    return flat;
}

// A negative quality or compression leaves the writer's own default in place.
bool WriteWithQt(const QImage& img, const char* format, QIODevice& out, int quality = -1, int compression = -1)
{
    QImageWriter writer(&out, format);
    if (quality >= 0) writer.setQuality(quality);
    if (compression >= 0) writer.setCompression(compression);
    return writer.write(img);
}

} // namespace

TImageFormat EncoderForFileName(const String& FileName)
{
    // Keys are lower case with the dot, matching the lower-cased lookup below. Names ending in
    // .ico and .hdp get PNG data.
    static const std::map<String, TImageFormat> encoders = {
        {".bmp", TImageFormat::Bmp},  {".jpg", TImageFormat::Jpeg}, {".jpeg", TImageFormat::Jpeg},
        {".png", TImageFormat::Png},  {".gif", TImageFormat::Gif},  {".tif", TImageFormat::Tiff},
        {".tiff", TImageFormat::Tiff}, {".ico", TImageFormat::Png}, {".hdp", TImageFormat::Png},
    };
    const auto it = encoders.find(ExtractFileExt(FileName).LowerCase());
    return it == encoders.end() ? TImageFormat::Unknown : it->second;
}

bool EncodeImage(const QImage& Picture, TImageFormat Format, int JpegQuality, QIODevice& Out)
{
    if (Picture.isNull()) return false;
    // JPEG and Qt's BMP writer (24-bit) have no alpha: transparency is composed onto black.
    const bool noAlpha = Format == TImageFormat::Jpeg || Format == TImageFormat::Bmp;
    const bool opaque = Opaque(Picture);
    // Opaque pictures lose their alpha channel whatever the format. Transparent ones keep it for
    // PNG, TIFF and GIF.
    const QImage img = opaque ? Picture.convertToFormat(QImage::Format_RGB32)
                       : noAlpha ? OntoBlack(Picture)
                                 : Picture;
    switch (Format) {
    case TImageFormat::Bmp: return WriteWithQt(img, "bmp", Out);
    // The clamp turns 0 into 1 and 150 into 100, and keeps a negative value from selecting the
    // writer's default.
    case TImageFormat::Jpeg: return WriteWithQt(img, "jpeg", Out, std::clamp(JpegQuality, 1, 100));
    // WriteOpaquePng is reached only with an RGB32 image.
    case TImageFormat::Png: return opaque ? WriteOpaquePng(img, Out) : WriteWithQt(img, "png", Out);
    case TImageFormat::Tiff: return WriteWithQt(img, "tiff", Out, -1, kTiffLzw);
    case TImageFormat::Gif: return WriteGif(img, Out);
    case TImageFormat::Unknown: break;
    }
    return false;
}
