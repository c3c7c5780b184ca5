#include "fmx/imaging/PixelBuffer.h"

#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/os/LargeBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

void FreeBuffer(void* p) { std::free(p); }

} // namespace

QSize FittedBitmapSize(QSize s)
{
    if (s.width() <= MaxBitmapSize && s.height() <= MaxBitmapSize)
        return s;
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
    if (bytes < HugePageSize) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        return img;
    }
    TLargeBuffer memory = NewLargeBuffer(bytes);
    if (!memory) return {};
    void* p = memory.release();
    return QImage(static_cast<uchar*>(p), w, h, static_cast<qsizetype>(stride), QImage::Format_ARGB32_Premultiplied,
                  FreeBuffer, p);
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
