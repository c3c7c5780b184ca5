/*
 * Buffers below 2 MiB are allocated the ordinary way, larger ones aligned and advised for huge
 * pages. The large ones come from the C allocator in both cases, so the image's cleanup function
 * and the pointer's deleter both release them with free.
 */
#include "PixelBuffer.h"

#include "../Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePage = 2u << 20;

void FreeBuffer(void* p) { std::free(p); }

// Memory the kernel may back with huge pages: the first touch of each 2 MiB costs one fault
// instead of 512, several times cheaper.
void* HugePageable(std::size_t bytes)
{
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 5 MiB
    // becomes 6.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

} // namespace

void TFreeLargeBuffer::operator()(void* p) const { std::free(p); }

std::unique_ptr<char, TFreeLargeBuffer> NewLargeBuffer(std::size_t Size)
{
    // A Size of 0 still asks for one byte, because malloc(0) may return null, which callers would
    // take for failure.
    return std::unique_ptr<char, TFreeLargeBuffer>(
        static_cast<char*>(Size < kHugePage ? std::malloc(std::max<std::size_t>(Size, 1)) : HugePageable(Size)));
}

QSize FittedBitmapSize(QSize s)
{
    if (s.width() <= MaxBitmapSize && s.height() <= MaxBitmapSize)
        return s;
    // The tighter side sets the scale: twice the limit by the limit gives 0.5 and halves both. The
    // floor of 1 keeps a very thin picture from rounding to nothing.
    const double k = std::min(static_cast<double>(MaxBitmapSize) / s.width(),
                              static_cast<double>(MaxBitmapSize) / s.height());
    return QSize(std::max(1, static_cast<int>(std::lround(s.width() * k))),
                 std::max(1, static_cast<int>(std::lround(s.height() * k))));
}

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
    void* p = HugePageable(bytes);
    if (!p) return {};
    // The image takes ownership of p and calls FreeBuffer when its last shared copy goes.
    return QImage(static_cast<uchar*>(p), w, h, static_cast<qsizetype>(stride), QImage::Format_ARGB32_Premultiplied,
                  FreeBuffer, p);
}
