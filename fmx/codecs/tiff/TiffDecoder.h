// TIFF decoding with libtiff, straight from the bytes in memory.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

// Why a TIFF fails, besides libtiff's own messages ("TIFF: " and libtiff's words).
inline constexpr const char* TiffImplausibleSize = "TIFF: header claims more pixels than the data could hold";
inline constexpr const char* TiffRowTooWide = "TIFF: a row is wider than any picture to show";
inline constexpr const char* TiffBandTooLarge = "TIFF: a strip or tile row needs more memory than a picture may take";
inline constexpr const char* TiffOutOfMemory = "TIFF: not enough memory for the picture";

// Decodes the first page of Data into premultiplied BGRA through libtiff's RGBA reading (every
// integer bit depth, planar and tiled layouts, YCbCr, CMYK, palettes, associated and
// unassociated alpha) or, for floating-point samples, from the samples libtiff decodes; upright
// as its orientation tag says, in sRGB as its ICC profile says. The page is read a band at a
// time (scan lines of contiguous strips, however long the strip; otherwise a strip or a row of
// tiles); a page over MaxBitmapSize is reduced while it is read, so the whole page is never
// held. libtiff allocates no more than one strip or tile row needs, and a strip it cannot read
// fails the picture.
TDecodeResult DecodeTiff(const QByteArray& Data, QImage& Out);
