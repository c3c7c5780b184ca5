// Pixel buffers for bitmaps.
#pragma once

#include <QImage>

// A new premultiplied BGRA image of W x H whose pixels are uninitialised; large buffers are
// aligned so that the kernel can back them with huge pages. A null image when W x H is empty,
// larger than MaxBitmapSize on a side, or cannot be allocated.
QImage NewBitmapImage(int w, int h);
