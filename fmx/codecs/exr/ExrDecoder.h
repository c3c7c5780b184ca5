// OpenEXR pictures through the OpenEXR library's RGBA interface (RGB, luminance and chroma,
// alpha; scan lines or tiles; every compression it knows).
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

// Why an OpenEXR picture fails, besides the library's own words ("OpenEXR: " and its message).
inline constexpr const char* ExrNoDataWindow = "OpenEXR: the header has no data window";
inline constexpr const char* ExrTooWide = "OpenEXR: a side is longer than any picture to show";
inline constexpr const char* ExrImplausible = "OpenEXR: header claims more pixels than the data could hold";
inline constexpr const char* ExrOutOfMemory = "OpenEXR: not enough memory for the picture";

// The magic number 76 2F 31 01.
bool IsOpenExr(const std::uint8_t* Data, std::size_t Size);

// Decodes the first part's data window into premultiplied BGRA as a screen shows scene light
// (SceneLinear.h), alpha kept; a picture over MaxBitmapSize is reduced while it is read, a band
// of rows at a time. The header's data window is checked against the bytes there before the
// library reads anything else.
TDecodeResult DecodeOpenExr(const QByteArray& Data, QImage& Out);
