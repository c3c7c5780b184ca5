// Picture decoding from bytes (format choice, bounded first-frame decoding) and encoding by
// the target name's extension.
#pragma once

#include "System.h"

#include <cstddef>
#include <cstdint>

class QImage;
class QByteArray;
class QIODevice;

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
// JPEG quality when the caller gives none.
inline constexpr int DefaultJpegQuality = 90;

// The encoder for a file name, chosen by its extension (as ExtractFileExt gives it) without
// regard to case: ".bmp" BMP, ".jpg" and ".jpeg" JPEG, ".png" PNG, ".gif" GIF, ".tif" and
// ".tiff" TIFF, and PNG data for ".ico" and ".hdp". Unknown for any other name.
TImageFormat EncoderForFileName(const String& FileName);

// Encodes Picture in Format onto Out: an opaque picture without an alpha channel, one with
// transparency keeping it where the format can (JPEG and 24-bit BMP compose it onto black). JpegQuality
// runs from 1 to 100. False when the encoder or the device fails.
bool EncodeImage(const QImage& Picture, TImageFormat Format, int JpegQuality, QIODevice& Out);
