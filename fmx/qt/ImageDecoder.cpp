// Picture decoding through Qt's image readers.
#include "../Graphics.h"
#include "../ImageCodecs.h"
#include "JpegDecoder.h"
#include "PixelBuffer.h"
#include "PngDecoder.h"
#include "QtString.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cmath>
#include <cstring>

namespace {

// Largest single allocation a decoder may make, in MiB: a header that claims a huge picture
// fails instead of exhausting memory.
constexpr int kAllocationLimitMiB = 1024;

// Qt's readers decode a picture whole before it is reduced. A picture beyond the largest bitmap
// whose file is so small that no codec could hold that many pixels in it (more than this many
// per byte) is a header's false claim: it would cost seconds and a gigabyte to find out.
constexpr qint64 kLargePicture = qint64(MaxBitmapSize) * MaxBitmapSize;
constexpr qint64 kMostPixelsPerByte = 4096;   // beyond LZW's and deflate's best
constexpr qint64 kSmallPicture = 1 << 20;

bool ImplausiblyLarge(qint64 pixels, qsizetype bytes)
{
    return pixels > kLargePicture && pixels / std::max<qint64>(1, bytes) > kMostPixelsPerByte;
}

// The canvas of a GIF as Qt's reader makes it, filled whole before the first frame is drawn on it:
// the logical screen, widened to hold the first frame. LZW cannot pack more than about 2730
// pixels into a byte, so a GIF whose canvas exceeds kMostPixelsPerByte per byte of the file is a
// false claim at any size.
qint64 GifCanvasPixels(const QByteArray& data)
{
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    auto le16 = [&](qsizetype at) { return at + 1 < n ? qint64(b[at] | (b[at + 1] << 8)) : 0; };
    if (n < 13) return 0;
    qint64 w = le16(6), h = le16(8);
    qsizetype at = 13 + ((b[10] & 0x80) ? 3 * (qsizetype(2) << (b[10] & 7)) : 0);
    while (at < n && b[at] == 0x21) {   // extensions before the first image
        at += 2;
        while (at < n && b[at] != 0) at += b[at] + 1;
        ++at;
    }
    if (at + 9 < n && b[at] == 0x2C) {
        w = std::max(w, le16(at + 1) + le16(at + 5));
        h = std::max(h, le16(at + 3) + le16(at + 7));
    }
    return w * h;
}

QImage ReadWithQt(const QByteArray& data, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && ImplausiblyLarge(qint64(size.width()) * size.height(), data.size())) return {};
    if (reader.format() == "gif") {
        const qint64 canvas = GifCanvasPixels(data);
        if (canvas > kSmallPicture && canvas / std::max<qint64>(1, data.size()) > kMostPixelsPerByte) return {};
    }
    if (size.isValid() && FittedBitmapSize(size) != size)
        reader.setScaledSize(FittedBitmapSize(size));
    QImage img;
    if (!reader.read(&img) || img.isNull())
        return {};
    return FitBitmapSize(img).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Our own decoders for the formats where speed and bounded memory matter most; Qt's readers for
// the rest, and for what ours leave to them.
QImage ReadWith(const QByteArray& data, QByteArray format)
{
    if (format.isEmpty()) {
        QBuffer buffer;
        buffer.setData(data);
        if (buffer.open(QIODevice::ReadOnly)) format = QImageReader::imageFormat(&buffer);
    }
    QImage img;
    TDecodeStatus status = TDecodeStatus::Unsupported;
    if (format == "jpeg" || format == "jpg") status = DecodeJpeg(data, img);
    else if (format == "png") status = DecodePng(data, img);
    switch (status) {
    case TDecodeStatus::Ok: return img;
    case TDecodeStatus::Failed: return {};
    case TDecodeStatus::Unsupported: break;
    }
    return ReadWithQt(data, format);
}

const char* QtFormatName(TImageFormat f)
{
    switch (f) {
    case TImageFormat::Gif: return "gif";
    case TImageFormat::Bmp: return "bmp";
    case TImageFormat::Png: return "png";
    case TImageFormat::Tiff: return "tiff";
    case TImageFormat::Jpeg: return "jpeg";
    case TImageFormat::Unknown: break;
    }
    return "";
}

// A format's name as Qt's readers give it: lower case, "jpeg" and "tiff" in full.
QByteArray NormalFormatName(const QByteArray& Name)
{
    QByteArray n = Name.toLower();
    if (n == "jpg") n = "jpeg";
    if (n == "tif") n = "tiff";
    return n;
}

// The lower-cased extension of the last path component, without its dot.
QByteArray ExtensionOf(const String& FileName)
{
    const std::string name = FileName.ToUtf8();
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return QByteArray::fromStdString(name.substr(dot + 1)).toLower();
}

} // namespace

TImageFormat SniffImageFormat(const std::uint8_t* d, std::size_t n)
{
    auto starts = [&](std::initializer_list<std::uint8_t> sig) {
        if (n < sig.size()) return false;
        return std::equal(sig.begin(), sig.end(), d);
    };
    if (starts({'G', 'I', 'F'})) return TImageFormat::Gif;
    if (starts({'B', 'M'})) return TImageFormat::Bmp;
    if (starts({0x89, 0x50, 0x4E, 0x47})) return TImageFormat::Png;
    if (starts({0x49, 0x49, 0x2A}) || starts({0x4D, 0x4D, 0x2A})) return TImageFormat::Tiff;
    if (starts({0xFF, 0xD8, 0xFF, 0xE0}) || starts({0xFF, 0xD8, 0xFF, 0xE1})) return TImageFormat::Jpeg;
    return TImageFormat::Unknown;
}

QImage DecodeImage(const QByteArray& Data, const String& FileName)
{
    return DecodeImageWithHint(Data, ExtensionOf(FileName));
}

QImage DecodeImageWithHint(const QByteArray& Data, const QByteArray& FormatHint)
{
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Data.constData());
    const TImageFormat sniffed = SniffImageFormat(bytes, static_cast<std::size_t>(Data.size()));
    if (sniffed != TImageFormat::Unknown)
        return ReadWith(Data, QtFormatName(sniffed));

    const QByteArray hint = NormalFormatName(FormatHint);
    if (!hint.isEmpty() && QImageReader::supportedImageFormats().contains(hint)) {
        QImage img = ReadWith(Data, hint);
        if (!img.isNull())
            return img;
        // The content says the same format: it has just failed, so reading again would only
        // repeat the failure (for a big picture, the whole decode).
        QBuffer buffer;
        buffer.setData(Data);
        if (buffer.open(QIODevice::ReadOnly) && NormalFormatName(QImageReader::imageFormat(&buffer)) == hint)
            return {};
    }
    return ReadWith(Data, QByteArray());
}

QImage FitBitmapSize(const QImage& Image)
{
    const QSize fitted = FittedBitmapSize(Image.size());
    if (Image.isNull() || fitted == Image.size())
        return Image;
    return Image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
