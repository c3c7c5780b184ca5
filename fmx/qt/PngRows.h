// Turning PNG's stored rows into the bitmap's pixels: undoing the per-row filters (for three
// or four bytes per pixel) and converting to premultiplied BGRA.
#pragma once

#include <QtGlobal>

#include <cstddef>

// Writes the row that Filtered (Bytes long, filter type Filter) encodes into Out, given the
// row above it, already unfiltered (all zero for the first row). Bpp is 3 or 4. False for an
// unknown filter type.
bool UnfilterRow(uchar Filter, const uchar* Filtered, const uchar* Above, uchar* Out, std::size_t Bytes, int Bpp);

// W pixels of 8-bit RGB into opaque BGRA.
void RgbToBgra(const uchar* In, uchar* Out, int W);

// W pixels of 8-bit RGBA into premultiplied BGRA; In may be Out.
void RgbaToPremultipliedBgra(const uchar* In, uchar* Out, int W);
