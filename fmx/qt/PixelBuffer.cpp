#include "PixelBuffer.h"

#include "../Graphics.h"

#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePage = 2u << 20;

void FreeBuffer(void* p) { std::free(p); }

} // namespace

QImage NewBitmapImage(int w, int h)
{
    if (w <= 0 || h <= 0 || w > MaxBitmapSize || h > MaxBitmapSize)
        return {};
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(h);
    if (bytes < kHugePage) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        return img;
    }
    // Huge pages make the first touch of a large buffer several times cheaper.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) return {};
    madvise(p, rounded, MADV_HUGEPAGE);
    return QImage(static_cast<uchar*>(p), w, h, static_cast<qsizetype>(stride), QImage::Format_ARGB32_Premultiplied,
                  FreeBuffer, p);
}
