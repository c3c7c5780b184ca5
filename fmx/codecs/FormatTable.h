// The picture formats: one row each, with how to recognise, read and write it. Adding a format
// is adding a row (and its codec's files).
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class QIODevice;

enum class TImageFormat { Unknown, Gif, Bmp, Png, Tiff, Jpeg, Ico, Tga, Heif, Avif, JpegXl, JpegXr, Raw, Svg, Jpeg2000, OpenExr, RadianceHdr };

struct TImageFormatRow {
    TImageFormat Format;
    // Its name among Qt's image readers and writers ("png").
    QByteArray Name;
    // Its first bytes; the rows are tried in table order. Always false for a format without a
    // signature, which its extension alone chooses.
    bool (*Sniff)(const std::uint8_t* Data, std::size_t Size);
    // Extensions, lower case with their dot, that name it when the first bytes do not tell.
    std::vector<std::string_view> ReadExtensions;
    // Our own decoder, or null for Qt's reader alone. Qt's reader also takes what ours leave
    // to it (Unsupported).
    TDecodeResult (*Decode)(const QByteArray& Data, QImage& Out);
    // Extensions, lower case with their dot, saved in this format; none when it is not written.
    std::vector<std::string_view> WriteExtensions;
    // Writes the picture, given in the bitmap's pixels with transparency already composed away
    // where the format has none (NoAlpha); Opaque tells whether it has any transparency.
    bool (*Encode)(const QImage& Picture, bool Opaque, int JpegQuality, QIODevice& Out);
    // The format keeps no alpha: transparent pixels are composed onto black before encoding.
    bool NoAlpha;
};

// Every format, in the order their first bytes are tried.
std::span<const TImageFormatRow> ImageFormats();

// The row of a format, or of Qt's name for it ("jpeg", or an extension's: "jpg"); null when none.
const TImageFormatRow* FormatRow(TImageFormat Format);
const TImageFormatRow* FormatRowNamed(const QByteArray& Name);
