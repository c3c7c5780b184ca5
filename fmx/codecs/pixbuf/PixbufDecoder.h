// BMP, the BMP images of icons and TGA through gdk-pixbuf's loaders, which decode these formats
// as their references do (5- and 6-bit channels widened to full range, any bit-field masks, OS/2
// and V2/V3 headers, an icon's AND mask, TGA's ID field, origins, run lengths and colour maps).
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>


// Why such a picture fails, besides the loader's own messages ("BMP: " and its words).
inline constexpr const char* PixbufImplausibleSize = "header claims more pixels than the data could hold";

// Decodes the first picture of Data into premultiplied BGRA, fitted to MaxBitmapSize once it
// is decoded. A header claiming more pixels than the data could hold fails before the loader
// allocates them. Data that ends before the picture does shows the rows it holds where the
// loader accepts it (BMP), the rest black
// (transparent where the picture has alpha). Unsupported when the system has no loader for
// the format.
// A plain 24-bit BMP larger than MaxBitmapSize is read by rows instead (DecodeLargeBmp).
TDecodeResult DecodeBmp(const QByteArray& Data, QImage& Out);
// TGA has no signature: it is chosen by its extension alone.
TDecodeResult DecodeTga(const QByteArray& Data, QImage& Out);
// Decodes Data with gdk-pixbuf's loader of Type ("bmp"), failure reasons starting with Name.
TDecodeResult DecodeWithPixbuf(const QByteArray& Data, const char* Type, const char* Name, QImage& Out);
