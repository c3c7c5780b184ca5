#include "fmx/codecs/QtImageIO.h"

#include "fmx/codecs/LibraryMessages.h"
#include "fmx/imaging/PixelBuffer.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <string>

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

} // namespace

QByteArray QtFormatOfContent(const QByteArray& Data)
{
    QBuffer buffer;
    buffer.setData(Data);
    return buffer.open(QIODevice::ReadOnly) ? QImageReader::imageFormat(&buffer) : QByteArray();
}

TDecodeResult ReadWithQt(const QByteArray& Data, const QByteArray& Format, QImage& Out)
{
    const TLibraryMessages messages;   // the readers' warnings: into the reason, not on standard error
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    QBuffer buffer;
    buffer.setData(Data);
    if (!buffer.open(QIODevice::ReadOnly))
        return TDecodeResult::Failed("Qt reader: cannot read the data");
    QImageReader reader(&buffer, Format);
    reader.setDecideFormatFromContent(Format.isEmpty());
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && ImplausiblyLarge(qint64(size.width()) * size.height(), Data.size()))
        return TDecodeResult::Failed("Qt reader: header claims more pixels than the data could hold");
    if (reader.format() == "gif") {
        const qint64 canvas = GifCanvasPixels(Data);
        if (canvas > kSmallPicture && canvas / std::max<qint64>(1, Data.size()) > kMostPixelsPerByte)
            return TDecodeResult::Failed("GIF: canvas larger than the data could fill");
    }
    QImage img;
    if (!reader.read(&img) || img.isNull())
        return TDecodeResult::Failed("Qt reader (" + reader.format().toStdString() + "): " +
                                     reader.errorString().toStdString() +
                                     (messages.Text().empty() ? std::string() : "; " + messages.Text()));
    Out = FitBitmapSize(img);
    return Out.isNull() ? TDecodeResult::Failed("Qt reader: not enough memory for the picture") : TDecodeResult::Ok();
}

bool WriteWithQt(const QImage& Picture, const char* Format, QIODevice& Out, int Quality, int Compression)
{
    TLibraryMessages messages;   // handed on to the encoder's caller
    QImageWriter writer(&Out, Format);
    if (Quality >= 0) writer.setQuality(Quality);
    if (Compression >= 0) writer.setCompression(Compression);
    if (writer.write(Picture)) return true;
    messages.Add("Qt writer (" + std::string(Format) + "): " + writer.errorString().toStdString());
    return false;
}
