// HEIF pictures (a phone's HEIC) through libheif: the primary image with its transformations
// (clean aperture crop, rotation, mirror: these win over an Exif orientation), grids of tiles,
// alpha, 8 to 12 bits, colour from its ICC profile or code points; thumbnails and depth images
// are not read.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>

// The most pixels a HEIF or AVIF picture may have (11585 x 11585, a 134-megapixel camera's
// picture fits): these libraries decode the whole picture before it can be reduced.
inline constexpr std::int64_t MostHeifPixels = std::int64_t{1} << 27;

// Decodes Data's primary image into premultiplied sRGB BGRA fitted to MaxBitmapSize. Fails on a
// picture of more than MostHeifPixels, and on one of more than a megapixel whose data could not
// hold it (fewer than one byte for every 4096 pixels: a grid of one tile repeated, a header that
// claims what the file does not have). libheif cannot be stopped while it decodes: a decoding
// given up meanwhile is dropped when it returns (Cancelled).
TDecodeResult DecodeHeif(const QByteArray& Data, QImage& Out);
