// JPEG decoding with libjpeg-turbo straight into the bitmap's pixels.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

// Why a JPEG fails, besides libjpeg's own errors ("JPEG: " and libjpeg's message).
inline constexpr const char* JpegNoPicture = "JPEG: no picture in the data";
inline constexpr const char* JpegEndedEarly = "JPEG: arithmetic-coded data ends before the picture does";
inline constexpr const char* JpegOutOfMemory = "JPEG: not enough memory for the picture";

// Decodes Data into opaque premultiplied BGRA. Pictures over MaxBitmapSize are reduced while
// they decode (DCT scaling, then area averaging), so the whole picture is never held. A file
// that ends before its picture does is damaged data: it fails at once instead of decoding the
// rest as grey. Unsupported for colour spaces the decoder cannot turn into BGRA (CMYK).
TDecodeResult DecodeJpeg(const QByteArray& Data, QImage& Out);
