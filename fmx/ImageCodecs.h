// Picture decoding from bytes: format choice and bounded, first-frame decoding.
#pragma once

#include "System.h"

#include <cstddef>
#include <cstdint>

class QImage;
class QByteArray;

enum class TImageFormat { Unknown, Gif, Bmp, Png, Tiff, Jpeg };

// Recognises a picture by its first bytes, in this order: "GIF", "BM", the PNG signature,
// "II*" or "MM*", and a JPEG start with a JFIF or Exif marker.
TImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size);

// Decodes the first picture of Data into 32-bit premultiplied BGRA, scaled down to fit
// MaxBitmapSize. The first bytes choose the decoder; failing that the extension of
// FileName, and then the decoders' own content sniffing. A null image when nothing decodes.
QImage DecodeImage(const QByteArray& Data, const String& FileName);

// Decodes as DecodeImage does, with FormatHint (a format name of Qt's image readers, such as
// "png") in place of the file name's extension.
QImage DecodeImageWithHint(const QByteArray& Data, const QByteArray& FormatHint);

// Image scaled down smoothly to fit MaxBitmapSize on both sides, keeping its proportions;
// an image that fits comes back as it is.
QImage FitBitmapSize(const QImage& Image);
