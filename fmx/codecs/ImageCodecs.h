// Picture decoding from bytes (format choice, bounded first-frame decoding) and encoding by
// the target name's extension. The formats themselves are rows of the format table.
#pragma once

#include "fmx/codecs/DecodeResult.h"
#include "fmx/codecs/FormatTable.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QIODevice;

// Recognises a picture by its first bytes, in the format table's order (the README's table of
// first bytes): "GIF", "BM", the PNG signature, a camera's raw file as LibRaw identifies it (most
// are TIFF structures), "II*" or "MM*", a JPEG start with a JFIF or Exif marker, an icon or cursor
// directory, HEIF's and AVIF's file-type brands, JPEG XL's and JPEG XR's signatures, an XML
// document whose root is <svg> (or its gzip compression), JPEG 2000's signature box or codestream
// start, OpenEXR's magic number and Radiance's "#?RADIANCE" or "#?RGBE".
TImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size);

// Decodes the first picture of Data into 32-bit premultiplied BGRA, scaled down to fit
// MaxBitmapSize. The first bytes choose the decoder; failing that the extension of
// FileName (a path), and then the decoders' own content sniffing. A null image when nothing
// decodes; Why, when given, then says why.
QImage DecodeImage(const QByteArray& Data, std::string_view FileName, std::string* Why = nullptr);

// Decodes as DecodeImage does, with FormatHint (a format name of Qt's image readers, such as
// "png") in place of the file name's extension.
QImage DecodeImageWithHint(const QByteArray& Data, const QByteArray& FormatHint, std::string* Why = nullptr);

// JPEG quality when the caller gives none.
inline constexpr int DefaultJpegQuality = 90;

// The format written under a file name with this extension (as ExtractFileExt gives it: ".png"),
// without regard to case; Unknown when no format writes it.
TImageFormat EncoderForExtension(std::string_view Extension);

// Encodes Picture in Format onto Out: an opaque picture without an alpha channel, one with
// transparency keeping it where the format can (JPEG and 24-bit BMP compose it onto black). JpegQuality
// runs from 1 to 100. False when the encoder or the device fails; Why, when given, then says
// why, with what the libraries said (which is never printed on standard error).
bool EncodeImage(const QImage& Picture, TImageFormat Format, int JpegQuality, QIODevice& Out,
                 std::string* Why = nullptr);
