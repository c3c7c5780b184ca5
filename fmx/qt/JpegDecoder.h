// JPEG decoding with libjpeg-turbo straight into the bitmap's pixels.
#pragma once

#include <QByteArray>
#include <QImage>

enum class TDecodeStatus { Ok, Failed, Unsupported };

// Decodes Data into opaque premultiplied BGRA. Pictures over MaxBitmapSize are reduced while
// they decode (DCT scaling, then area averaging), so the whole picture is never held. A file
// that ends before its picture does is damaged data: it fails at once instead of decoding the
// rest as grey. Unsupported for colour spaces the decoder cannot turn into BGRA (CMYK).
TDecodeStatus DecodeJpeg(const QByteArray& Data, QImage& Out);
