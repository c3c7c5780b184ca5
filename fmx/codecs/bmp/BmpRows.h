// Large uncompressed 24-bit BMPs read row by row from the file's bytes into the reduction, so
// that the whole picture is never held.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

inline constexpr const char* BmpRowTooWide = "BMP: a row needs more memory than a picture may take";
inline constexpr const char* BmpOutOfMemory = "BMP: not enough memory for the picture";

// Decodes Data when it is an uncompressed 24-bit BMP (an info header of 40 bytes or one of its
// longer successors, rows bottom-up or top-down) larger than MaxBitmapSize on a side: each row
// goes straight from the bytes into the reduction to the fitted size. Rows the data ends before
// are black, as the general decoder shows them. Unsupported for every other BMP (other depths,
// run lengths, bit fields, palettes, OS/2 headers, pictures that fit), which the general decoder
// reads. The caller has checked that the file and info headers lie within Data.
TDecodeResult DecodeLargeBmp(const QByteArray& Data, QImage& Out);
