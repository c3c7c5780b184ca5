// Radiance's RGBE pictures (".hdr", ".pic"): our own reader of the header, the resolution line
// with its eight orientations, and flat or run-length scan lines.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

// Why an RGBE picture fails.
inline constexpr const char* RgbeNoHeaderEnd = "Radiance HDR: the header has no end";
inline constexpr const char* RgbeBadFormat = "Radiance HDR: FORMAT is neither 32-bit_rle_rgbe nor 32-bit_rle_xyze";
inline constexpr const char* RgbeBadResolution = "Radiance HDR: no resolution line after the header";
inline constexpr const char* RgbeTooLarge = "Radiance HDR: a side is longer than any picture to show";
inline constexpr const char* RgbeImplausible = "Radiance HDR: header claims more pixels than the data could hold";
inline constexpr const char* RgbeCut = "Radiance HDR: the data ends before the picture does";
inline constexpr const char* RgbeBadScanline = "Radiance HDR: a scan line's length or runs do not match its width";
inline constexpr const char* RgbeOutOfMemory = "Radiance HDR: not enough memory for the picture";

// "#?RADIANCE" or "#?RGBE", the first line of a Radiance picture.
bool IsRadianceHdr(const std::uint8_t* Data, std::size_t Size);

// Decodes Data into opaque BGRA as a screen shows scene light (SceneLinear.h), upright by its
// resolution line; a picture over MaxBitmapSize is reduced row by row while it is read. XYZE
// pictures convert to sRGB's primaries; the header's EXPOSURE is not applied (the pixels as
// stored, as other viewers show them).
TDecodeResult DecodeRadianceHdr(const QByteArray& Data, QImage& Out);
