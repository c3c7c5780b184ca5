#include "fmx/imaging/Orientation.h"

#include <QTransform>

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
