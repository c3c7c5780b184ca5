// Bitmap pixels: 32-bit premultiplied BGRA (QImage::Format_ARGB32_Premultiplied on a
// little-endian machine), their size limit, and the one way a picture is brought within it.
#pragma once

#include <QImage>

#include <cstdint>

// The largest side of a bitmap; larger pictures are scaled down to fit at load.
inline constexpr int MaxBitmapSize = 8192;

// The widest row a decoder reads: 64 Mi pixels, 256 MiB as BGRA. No picture to show is that
// wide; a header that claims a wider row fails before any row is read.
inline constexpr std::int64_t MaxRowPixels = std::int64_t{64} << 20;

// The size a picture of Size takes as a bitmap: as it is when it fits MaxBitmapSize on both
// sides, otherwise scaled down to fit, keeping its proportions.
QSize FittedBitmapSize(QSize Size);

// A new premultiplied BGRA image of W x H whose pixels are uninitialised; large buffers are
// aligned so that the kernel can back them with huge pages, and come from the buffers of
// pictures already gone where one fits (TSpareBuffers): their old pixels are still there. A
// null image when W x H is empty, larger than MaxBitmapSize on a side, or cannot be allocated.
QImage NewBitmapImage(int w, int h);

// Has memory made ready, on a thread of its own while the user chooses a file, for a picture of
// up to 32 megapixels (TSpareBuffers::Prepare); nothing when a buffer is kept already.
void PrepareForNextPicture();

// Image's decoder knows it is opaque (every alpha 255), so that nothing has to look at every
// pixel to find out. Holds for these pixels only: once they change (the cache key with them), the
// image is no longer known to be opaque. Only large images from NewBitmapImage are remembered.
void SetKnownOpaque(const QImage& Image);
// True when SetKnownOpaque was said of exactly these pixels; false says nothing either way.
bool KnownOpaque(const QImage& Image);

// Image in the bitmap's pixel format (a null image stays null).
QImage InBitmapFormat(const QImage& Image);

// Image in the bitmap's pixel format, area-averaged down to FittedBitmapSize when it is larger;
// an image that fits comes back as it is. Decoders that reduce while they decode use the same
// reduction (TAreaDownscaler) row by row.
QImage FitBitmapSize(const QImage& Image);
