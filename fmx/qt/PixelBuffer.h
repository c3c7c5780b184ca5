// Pixel buffers for bitmaps.
#pragma once

#include <QImage>

#include <cstddef>
#include <memory>

// The size a picture of Size takes as a bitmap: as it is when it fits MaxBitmapSize on both
// sides, otherwise scaled down to fit, keeping its proportions.
QSize FittedBitmapSize(QSize Size);

// A new premultiplied BGRA image of W x H whose pixels are uninitialised; large buffers are
// aligned so that the kernel can back them with huge pages. A null image when W x H is empty,
// larger than MaxBitmapSize on a side, or cannot be allocated.
QImage NewBitmapImage(int w, int h);

// Size bytes of uninitialised memory, aligned and advised like a large bitmap's when Size is
// large; null when it cannot be allocated.
struct TFreeLargeBuffer {
    void operator()(void* p) const;
};
std::unique_ptr<char, TFreeLargeBuffer> NewLargeBuffer(std::size_t Size);
