// AVIF pictures through libavif (AV1 by dav1d): the primary image, or the first frame of a
// picture sequence (an animation, whether or not it also has a still image); its clean aperture
// crop, rotation and mirror as HEIF readers apply them; grids; alpha; 8 to 12 bits; colour from
// its ICC profile or code points. A gain map, like any other auxiliary image, is not read: the
// base picture shows.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

// Decodes Data's picture into premultiplied sRGB BGRA fitted to MaxBitmapSize. Fails on a picture
// of more than MostHeifPixels, and on one of more than a megapixel whose data could not hold it
// (fewer than one byte for every 131072 pixels). libavif cannot be stopped while it decodes: a
// decoding given up meanwhile is dropped when it returns (Cancelled).
TDecodeResult DecodeAvif(const QByteArray& Data, QImage& Out);

// The Exif orientation (1 to 8) that stands for a HEIF rotation of Angle quarter turns
// anticlockwise (0 to 3) followed, when Mirror, by a mirror about the axis that Mode names (0 the
// horizontal axis: top and bottom exchanged; 1 the vertical axis: left and right exchanged).
int OrientationOfTransforms(int Angle, bool Mirror, int Mode);
