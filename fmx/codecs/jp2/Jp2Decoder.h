// JPEG 2000 decoding with OpenJPEG: JP2 and JPX files and bare codestreams.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

// Why a JPEG 2000 picture fails, besides the header's rules (Jp2Codestream.h) and the library's
// own words ("JPEG 2000: " and what OpenJPEG said).
inline constexpr const char* J2kRowTooWide = "JPEG 2000: a side is longer than any picture to show";
inline constexpr const char* J2kTooFewLevels = "JPEG 2000: too few resolution levels to decode the picture near the size it is shown at";
inline constexpr const char* J2kOutOfMemory = "JPEG 2000: not enough memory for the picture";
inline constexpr const char* J2kNotCovered = "JPEG 2000: the decoded components do not cover the picture";

// A JP2 or JPX file (its signature box) or a bare codestream (FF 4F FF 51).
bool IsJpeg2000(const std::uint8_t* Data, std::size_t Size);

// Decodes Data into premultiplied BGRA in sRGB: grey, RGB, sYCC (with subsampled chroma) or
// CMYK components of any precision rounded to 8 bits, alpha as the channel definitions give it,
// an ICC profile to sRGB. A picture over MaxBitmapSize decodes at the lowest resolution level
// that still covers its fitted size and is reduced the rest of the way; a large one decodes a
// band of rows at a time, so the library never holds more than a band. OpenJPEG decodes on
// two threads of its own; a decoding no longer wanted stops between bands, or is dropped when
// the library returns.
TDecodeResult DecodeJpeg2000(const QByteArray& Data, QImage& Out);

// What the library's planes for one band may take (32 bits a sample, held twice: the tile's and
// the picture's): a photo of 20 megapixels decodes in one piece, larger pictures a band at a time.
inline constexpr std::uint64_t J2kBandBytes = std::uint64_t{512} << 20;

// Decodes as DecodeJpeg2000 does with bands of BandBytes instead of J2kBandBytes (at least one
// row of code-blocks each), so that banded decoding can be tried on small pictures.
TDecodeResult DecodeJpeg2000InBands(const QByteArray& Data, QImage& Out, std::uint64_t BandBytes);
