// PNG decoding straight into the bitmap's pixels: the two-thread fast path for 8-bit RGB and
// RGBA, libspng for every other kind.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

// Decodes Data into premultiplied BGRA, reducing pictures over MaxBitmapSize row by row.
// Unsupported for interlaced pictures, which another decoder handles.
TDecodeResult DecodePng(const QByteArray& Data, QImage& Out);
