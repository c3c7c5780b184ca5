// BMP read by our own decoder: every kind of the Windows and OS/2 headers (1, 2, 4, 8, 16, 24
// and 32 bits, palettes of three or four bytes, colour masks with or without alpha, run lengths
// stored either way up) and a V5 header's embedded colour profile.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

// Decodes Data into premultiplied BGRA in sRGB, fitted to MaxBitmapSize: a picture larger than
// that goes row by row into the reduction, never held whole. Rows the data ends before are black
// (transparent in a picture with alpha: 32 bits, an alpha mask or run lengths), as are pixels
// run lengths leave out. A header the data cannot back (a palette beyond the depth or the data,
// a size its bytes could never fill, pixels said to lie beyond it) fails before anything is
// allocated for the picture.
TDecodeResult DecodeBmp(const QByteArray& Data, QImage& Out);
