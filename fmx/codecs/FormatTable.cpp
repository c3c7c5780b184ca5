#include "fmx/codecs/FormatTable.h"

#include "fmx/codecs/QtImageIO.h"
#include "fmx/codecs/avif/AvifDecoder.h"
#include "fmx/codecs/bmp/BmpDecoder.h"
#include "fmx/codecs/exr/ExrDecoder.h"
#include "fmx/codecs/gif/GifWriter.h"
#include "fmx/codecs/heif/HeifBrands.h"
#include "fmx/codecs/heif/HeifDecoder.h"
#include "fmx/codecs/hdr/RgbeDecoder.h"
#include "fmx/codecs/ico/IcoDecoder.h"
#include "fmx/codecs/jp2/Jp2Decoder.h"
#include "fmx/codecs/jpeg/JpegDecoder.h"
#include "fmx/codecs/jxl/JpegXlDecoder.h"
#include "fmx/codecs/jxr/JpegXrDecoder.h"
#include "fmx/codecs/png/PngAlphaEncoder.h"
#include "fmx/codecs/png/PngDecoder.h"
#include "fmx/codecs/png/PngEncoder.h"
#include "fmx/codecs/png/PngShared.h"
#include "fmx/codecs/raw/RawDecoder.h"
#include "fmx/codecs/svg/SvgDecoder.h"
#include "fmx/codecs/svg/SvgDocument.h"
#include "fmx/codecs/tga/TgaDecoder.h"
#include "fmx/codecs/tiff/TiffDecoder.h"

#include <QImage>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace {

// TIFF compression as Qt's writer numbers it.
constexpr int kTiffLzw = 1;

bool StartsWith(const std::uint8_t* d, std::size_t n, std::initializer_list<std::uint8_t> sig)
{
    return n >= sig.size() && std::equal(sig.begin(), sig.end(), d);
}

bool IsGif(const std::uint8_t* d, std::size_t n) { return StartsWith(d, n, {'G', 'I', 'F'}); }
bool IsBmp(const std::uint8_t* d, std::size_t n) { return StartsWith(d, n, {'B', 'M'}); }
bool IsPng(const std::uint8_t* d, std::size_t n) { return StartsWith(d, n, {0x89, 0x50, 0x4E, 0x47}); }
bool IsTiff(const std::uint8_t* d, std::size_t n)
{
    return StartsWith(d, n, {0x49, 0x49, 0x2A}) || StartsWith(d, n, {0x4D, 0x4D, 0x2A});
}
// A JPEG start followed by a JFIF (APP0) or Exif (APP1) marker.
bool IsJpeg(const std::uint8_t* d, std::size_t n)
{
    return StartsWith(d, n, {0xFF, 0xD8, 0xFF, 0xE0}) || StartsWith(d, n, {0xFF, 0xD8, 0xFF, 0xE1});
}

// TGA has no signature (and a footer only in some files).
bool NoSignature(const std::uint8_t*, std::size_t) { return false; }

bool EncodeBmp(const QImage& img, bool, int, QIODevice& out) { return WriteWithQt(img, "bmp", out); }
bool EncodeJpeg(const QImage& img, bool, int quality, QIODevice& out)
{
    return WriteWithQt(img, "jpeg", out, std::clamp(quality, 1, 100));
}
// Opaque pictures through our own fast writer, the others through libspng.
bool EncodePng(const QImage& img, bool opaque, int, QIODevice& out)
{
    return opaque ? WriteOpaquePng(img, out) : WriteTranslucentPng(img, out);
}
bool EncodeTiff(const QImage& img, bool, int, QIODevice& out) { return WriteWithQt(img, "tiff", out, -1, kTiffLzw); }
bool EncodeGif(const QImage& img, bool, int, QIODevice& out) { return WriteGif(img, out); }

const std::vector<TImageFormatRow>& Rows()
{
    // Qt's BMP writer writes 24 bits: no alpha, like JPEG.
    static const std::vector<TImageFormatRow> rows = {
        {TImageFormat::Gif, "gif", IsGif, {".gif"}, nullptr, {".gif"}, EncodeGif, false},
        {TImageFormat::Bmp, "bmp", IsBmp, {".bmp"}, DecodeBmp, {".bmp"}, EncodeBmp, true},
        {TImageFormat::Png, "png", IsPng, {".png"}, DecodePng, {".png", ".ico", ".hdp"}, EncodePng, false},
        // Before TIFF: most camera raw files are TIFF structures whose first picture is a preview.
        {TImageFormat::Raw, "raw", IsCameraRaw, {".dng", ".cr2", ".cr3", ".crw", ".nef", ".nrw", ".arw", ".srf", ".sr2", ".orf",
                                                 ".rw2", ".raf", ".pef", ".srw", ".x3f", ".mrw", ".3fr", ".fff", ".iiq", ".mos",
                                                 ".kdc", ".dcr", ".erf", ".mef", ".rwl", ".raw"}, DecodeRaw, {}, nullptr, false},
        {TImageFormat::Tiff, "tiff", IsTiff, {".tif", ".tiff"}, DecodeTiff, {".tif", ".tiff"}, EncodeTiff, false},
        {TImageFormat::Jpeg, "jpeg", IsJpeg, {".jpg", ".jpeg"}, DecodeJpeg, {".jpg", ".jpeg"}, EncodeJpeg, true},
        // Read only: an ".ico" name is saved as PNG data.
        {TImageFormat::Ico, "ico", IsIconDirectory, {".ico", ".cur"}, DecodeIco, {}, nullptr, false},
        {TImageFormat::Tga, "tga", NoSignature, {".tga"}, DecodeTga, {}, nullptr, false},
        // Read only, chosen by the brands of their file-type box.
        {TImageFormat::Heif, "heif", IsHeif, {".heic", ".heif", ".hif"}, DecodeHeif, {}, nullptr, false},
        {TImageFormat::Avif, "avif", IsAvif, {".avif", ".avifs"}, DecodeAvif, {}, nullptr, false},
        // Read only, by libjxl.
        {TImageFormat::JpegXl, "jxl", IsJpegXl, {".jxl"}, DecodeJpegXl, {}, nullptr, false},
        // Read only, by jxrlib, chosen by content alone: ".hdp" names are saved as PNG data, and
        // such a file opens as the PNG it holds.
        {TImageFormat::JpegXr, "jxr", IsJpegXr, {".jxr", ".wdp"}, DecodeJpegXr, {}, nullptr, false},
        {TImageFormat::Svg, "svg", IsSvgDocument, {".svg", ".svgz"}, DecodeSvg, {}, nullptr, false},
        {TImageFormat::Jpeg2000, "jp2", IsJpeg2000, {".jp2", ".jpx", ".jpf", ".j2k", ".j2c", ".jpc"}, DecodeJpeg2000, {}, nullptr, false},
        {TImageFormat::OpenExr, "exr", IsOpenExr, {".exr"}, DecodeOpenExr, {}, nullptr, false},
        {TImageFormat::RadianceHdr, "hdr", IsRadianceHdr, {".hdr", ".pic"}, DecodeRadianceHdr, {}, nullptr, false},
    };
    return rows;
}

} // namespace

std::span<const TImageFormatRow> ImageFormats() { return Rows(); }

const TImageFormatRow* FormatRow(TImageFormat Format)
{
    for (const TImageFormatRow& row : Rows())
        if (row.Format == Format) return &row;
    return nullptr;
}

const TImageFormatRow* FormatRowNamed(const QByteArray& Name)
{
    // Qt knows some formats under the name of each extension ("jpg" and "jpeg").
    const QByteArray name = Name.toLower();
    const std::string extension = "." + name.toStdString();
    for (const TImageFormatRow& row : Rows())
        if (row.Name == name || std::ranges::find(row.ReadExtensions, extension) != row.ReadExtensions.end())
            return &row;
    return nullptr;
}
