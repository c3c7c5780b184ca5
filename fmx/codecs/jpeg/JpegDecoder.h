// JPEG decoding with libjpeg-turbo straight into the bitmap's pixels.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

// Why a JPEG fails, besides libjpeg's own errors ("JPEG: " and libjpeg's message).
inline constexpr const char* JpegNoPicture = "JPEG: no picture in the data";
inline constexpr const char* JpegImplausible = "JPEG: header claims more pixels than its data could hold";
inline constexpr const char* JpegStrayBytes = "JPEG: megabytes of bytes that are no marker before the picture data";
inline constexpr const char* JpegOutOfMemory = "JPEG: not enough memory for the picture";

// Decodes Data (YCbCr, grey, RGB or CMYK) into opaque premultiplied BGRA. Pictures over
// MaxBitmapSize are reduced while they decode (DCT scaling, then area averaging), so the whole
// picture is never held. Data that ends before the picture does shows the rows it holds and the
// rest as libjpeg fills it, unless the header claims far more pixels than the data could hold.
// The picture comes out upright by its Exif orientation.
TDecodeResult DecodeJpeg(const QByteArray& Data, QImage& Out);
