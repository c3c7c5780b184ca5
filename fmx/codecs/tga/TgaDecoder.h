// TGA through gdk-pixbuf's loader (an image-ID field, either origin, run lengths, colour maps,
// 8 to 32 bits), its colour map first put in the one form that loader reads right.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

// Decodes Data into premultiplied BGRA, as DecodeWithPixbuf does. TGA has no signature: it is
// chosen by its extension alone.
TDecodeResult DecodeTga(const QByteArray& Data, QImage& Out);

// Data with a colour-mapped picture's map rewritten, where the loader would misread it, into
// 24-bit (32-bit, where it has alpha) entries from index 0: a map whose first entry stands for an
// index above 0 gets black entries before it; 15- and 16-bit entries are widened to 8 bits a
// channel (a 5-bit level's bits repeated: 31 is 255). Any other data comes back as it is.
QByteArray TgaWithPlainColourMap(const QByteArray& Data);
