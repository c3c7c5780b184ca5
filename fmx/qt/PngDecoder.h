// PNG decoding with libspng straight into the bitmap's pixels.
#pragma once

#include "JpegDecoder.h"

// Decodes Data into premultiplied BGRA, reducing pictures over MaxBitmapSize row by row.
// Unsupported for interlaced pictures, which another decoder handles.
TDecodeStatus DecodePng(const QByteArray& Data, QImage& Out);
