/*
 * Allocates premultiplied BGRA images, small ones through Qt and large ones from the shared spare
 * buffers, and brings oversized pictures within MaxBitmapSize. A large buffer is entered in a
 * table behind a mutex while it is lent; the cleanup function that Qt runs with the last image
 * sharing it removes the entry and gives the block back. The same table holds the opaque mark,
 * which therefore lasts no longer than the loan. FitBitmapSize draws on the rest: it converts the
 * format, computes the size, allocates and feeds the rows to the reducer.
 */
#include "fmx/imaging/PixelBuffer.h"

#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/os/LargeBuffer.h"
#include "fmx/os/SpareBuffers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace {

// The large buffers images hold, by their first byte: each one's block, and the cache key the
// image had when its decoder said it is opaque (0 when nobody has).
struct TLent {
    TSpareBuffers::TBlock block;
    qint64 opaqueKey = 0;
};

struct TLentBuffers {
    std::mutex mutex;
    std::map<const uchar*, TLent> lent;
};

TLentBuffers& Lent()
{
    static TLentBuffers lent;
    return lent;
}

// The last image of a buffer is gone: the buffer goes back for the next picture.
void ReturnBuffer(void* p)
{
    TLentBuffers& l = Lent();
    TSpareBuffers::TBlock block;
    {
        const std::lock_guard lock(l.mutex);
        const auto it = l.lent.find(static_cast<const uchar*>(p));
        if (it == l.lent.end()) return;
        block = it->second.block;
        l.lent.erase(it);
    }
    // Given back only once the entry is erased: as soon as the block can be taken again,
    // NewBitmapImage may enter the same address, and a later erase would remove the new entry.
    TSpareBuffers::Shared().Give(block);
}

} // namespace

QSize FittedBitmapSize(QSize s)
{
    if (s.width() <= MaxBitmapSize && s.height() <= MaxBitmapSize)
        return s;
    // The side furthest over the limit sets the factor: 16384 x 4096 gives min(0.5, 2) = 0.5, so
    // 8192 x 2048.
    const double k = std::min(static_cast<double>(MaxBitmapSize) / s.width(),
                              static_cast<double>(MaxBitmapSize) / s.height());
    // A very thin picture would round to nothing: 100000 x 3 gives k = 0.08192 and a height of
    // 0.25, which is kept at 1.
    return QSize(std::max(1, static_cast<int>(std::lround(s.width() * k))),
                 std::max(1, static_cast<int>(std::lround(s.height() * k))));
}

QImage NewBitmapImage(int w, int h)
{
    if (w <= 0 || h <= 0 || w > MaxBitmapSize || h > MaxBitmapSize)
        return {};
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(h);
    if (bytes < HugePageSize) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        return img;
    }
    const TSpareBuffers::TBlock block = TSpareBuffers::Shared().Take(bytes);
    if (!block.data) return {};
    auto* p = reinterpret_cast<uchar*>(block.data);
    {
        TLentBuffers& l = Lent();
        const std::lock_guard lock(l.mutex);
        // Entered before the image exists, because ReturnBuffer gives back only blocks it finds in
        // the table.
        l.lent[p] = TLent{block};
    }
    // Qt neither copies nor frees p itself; ReturnBuffer gets p as its argument, the key of the
    // entry above.
    return QImage(p, w, h, static_cast<qsizetype>(stride), QImage::Format_ARGB32_Premultiplied, ReturnBuffer, p);
}

void PrepareForNextPicture()
{
    constexpr std::size_t kPicture = std::size_t{32} << 20 << 2;   // 32 megapixels of 4 bytes
    TSpareBuffers::Shared().Prepare(kPicture);
}

void SetKnownOpaque(const QImage& Image)
{
    TLentBuffers& l = Lent();
    const std::lock_guard lock(l.mutex);
    const auto it = l.lent.find(Image.constBits());
    if (it != l.lent.end()) it->second.opaqueKey = Image.cacheKey();
}

bool KnownOpaque(const QImage& Image)
{
    if (Image.isNull()) return false;
    TLentBuffers& l = Lent();
    const std::lock_guard lock(l.mutex);
    const auto it = l.lent.find(Image.constBits());
    return it != l.lent.end() && it->second.opaqueKey == Image.cacheKey();
}

QImage InBitmapFormat(const QImage& Image)
{
    return Image.isNull() || Image.format() == QImage::Format_ARGB32_Premultiplied
               ? Image
               : Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage FitBitmapSize(const QImage& Image)
{
    const QImage src = InBitmapFormat(Image);
    const QSize fitted = FittedBitmapSize(src.size());
    if (src.isNull() || fitted == src.size())
        return src;
    QImage out = NewBitmapImage(fitted.width(), fitted.height());
    if (out.isNull()) return {};
    TAreaDownscaler reduce(src.width(), src.height(), out);
    for (int y = 0; y < src.height(); ++y) reduce.AddRow(src.constScanLine(y));
    reduce.Finish();
    return out;
}
