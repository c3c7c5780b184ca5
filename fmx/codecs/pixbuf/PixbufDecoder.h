// The BMP images of icons and TGA through gdk-pixbuf's loaders (an icon's AND mask, TGA's ID
// field, origins, run lengths and colour maps).
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>


// Why such a picture fails, besides the loader's own messages ("TGA: " and its words).
inline constexpr const char* PixbufImplausibleSize = "header claims more pixels than the data could hold";

// Decodes the first picture of Data with gdk-pixbuf's loader of Type ("tga") into premultiplied
// BGRA, fitted to MaxBitmapSize once it is decoded; failure reasons start with Name. A header
// claiming more pixels than the data could hold fails before the loader allocates them. Data
// that ends before the picture does shows the rows it holds where the loader accepts it, the
// rest black (transparent where the picture has alpha). Unsupported when the system has no
// loader for the format.
TDecodeResult DecodeWithPixbuf(const QByteArray& Data, const char* Type, const char* Name, QImage& Out);
