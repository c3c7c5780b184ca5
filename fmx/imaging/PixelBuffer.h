// Bitmap pixels: 32-bit premultiplied BGRA (QImage::Format_ARGB32_Premultiplied on a
// little-endian machine), their size limit, and the one way a picture is brought within it.
#pragma once

#include <QImage>

// The largest side of a bitmap; larger pictures are scaled down to fit at load.
inline constexpr int MaxBitmapSize = 8192;

// The size a picture of Size takes as a bitmap: as it is when it fits MaxBitmapSize on both
// sides, otherwise scaled down to fit, keeping its proportions.
QSize FittedBitmapSize(QSize Size);

// A new premultiplied BGRA image of W x H whose pixels are uninitialised; large buffers are
// aligned so that the kernel can back them with huge pages. A null image when W x H is empty,
// larger than MaxBitmapSize on a side, or cannot be allocated.
QImage NewBitmapImage(int w, int h);

// Image in the bitmap's pixel format (a null image stays null).
QImage InBitmapFormat(const QImage& Image);

// Image in the bitmap's pixel format, area-averaged down to FittedBitmapSize when it is larger;
// an image that fits comes back as it is. Decoders that reduce while they decode use the same
// reduction (TAreaDownscaler) row by row.
QImage FitBitmapSize(const QImage& Image);
