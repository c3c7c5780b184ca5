#include "fmx/imaging/Orientation.h"

#include <QTransform>

#include <algorithm>
#include <cstring>

namespace {

QImage Turned(const QImage& Picture, int Degrees)
{
    // Exact quarter turns: Qt moves whole pixels, without interpolation.
    return Picture.transformed(QTransform().rotate(Degrees));
}

} // namespace

QImage Upright(const QImage& Picture, int Orientation)
{
    switch (Orientation) {
    case 2: return Picture.mirrored(true, false);
    case 3: return Turned(Picture, 180);
    case 4: return Picture.mirrored(false, true);
    case 5: return Turned(Picture, 90).mirrored(true, false);    // transposed
    case 6: return Turned(Picture, 90);
    case 7: return Turned(Picture, 270).mirrored(true, false);   // transposed across the other diagonal
    case 8: return Turned(Picture, 270);
    default: return Picture;
    }
}

QSize UprightSize(QSize Stored, int Orientation)
{
    return Orientation >= 5 && Orientation <= 8 ? Stored.transposed() : Stored;
}

TUprightRows::TUprightRows(QImage& Target, QSize StoredSize, int Orientation) : width_(StoredSize.width())
{
    const qptrdiff line = Target.bytesPerLine() / 4;
    const qptrdiff lastX = StoredSize.width() - 1, lastY = StoredSize.height() - 1;
    qptrdiff origin = 0;
    // Stored pixel (x, y) goes to origin + x * stepX + y * stepY of the upright picture.
    switch (Orientation) {
    case 2: origin = lastX, stepX_ = -1, stepY_ = line; break;
    case 3: origin = lastY * line + lastX, stepX_ = -1, stepY_ = -line; break;
    case 4: origin = lastY * line, stepX_ = 1, stepY_ = -line; break;
    case 5: origin = 0, stepX_ = line, stepY_ = 1; break;
    case 6: origin = lastY, stepX_ = line, stepY_ = -1; break;
    case 7: origin = lastX * line + lastY, stepX_ = -line, stepY_ = -1; break;
    case 8: origin = lastX * line, stepX_ = -line, stepY_ = 1; break;
    default: origin = 0, stepX_ = 1, stepY_ = line; break;
    }
    origin_ = reinterpret_cast<quint32*>(Target.bits()) + origin;
}

void TUprightRows::Put(const uchar* const* Rows, int Count)
{
    quint32* const first = origin_ + y_ * stepY_;
    if (stepX_ == 1 || stepX_ == -1) {
        // Rows stay rows, mirrored or not.
        for (int r = 0; r < Count; ++r) {
            const auto* in = reinterpret_cast<const quint32*>(Rows[r]);
            quint32* out = first + r * stepY_;
            if (stepX_ == 1) std::memcpy(out, in, static_cast<std::size_t>(width_) * 4);
            else std::reverse_copy(in, in + width_, out - (width_ - 1));
        }
    } else {
        // Rows become columns: the batch's pixels of one column lie side by side in the target,
        // so each column is written as one short run.
        for (int x = 0; x < width_; ++x) {
            quint32* out = first + x * stepX_;
            for (int r = 0; r < Count; ++r) out[r * stepY_] = reinterpret_cast<const quint32*>(Rows[r])[x];
        }
    }
    y_ += Count;
}
