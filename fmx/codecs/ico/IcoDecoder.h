// Icons and cursors: the first image of the directory, a PNG image through the PNG decoders,
// a BMP image through gdk-pixbuf's icon loader (which applies its AND mask).
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

// Decodes the first image of the icon or cursor, whatever larger ones follow it, into
// premultiplied BGRA: a BMP image with its AND mask (masked pixels transparent), a PNG image
// as a PNG file decodes.
TDecodeResult DecodeIco(const QByteArray& Data, QImage& Out);

// An icon or cursor directory: reserved zero, type 1 (icon) or 2 (cursor), at least one image.
// (A TGA without a colour map starts 00 00 02 00 too, but has no count after it.)
bool IsIconDirectory(const std::uint8_t* Data, std::size_t Size);
