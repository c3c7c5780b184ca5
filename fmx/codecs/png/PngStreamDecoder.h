// The fast path for the commonest PNGs, photographs and screenshots: 8-bit RGB or RGBA, not
// interlaced, without a transparency key. The compressed data is inflated on the calling
// thread while a second thread undoes the row filters and converts the rows into the bitmap,
// so the two halves of the work run side by side.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

// Decodes Data into premultiplied BGRA, reducing pictures over MaxBitmapSize row by row.
// Unsupported for any other kind of PNG (or not a PNG), which the general decoder handles;
// Failed for damaged data (a chunk that runs past the end or fails its check, picture data
// that ends early or does not inflate, an unknown filter type).
TDecodeResult DecodePngStream(const QByteArray& Data, QImage& Out);
