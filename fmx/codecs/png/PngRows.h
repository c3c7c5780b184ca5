// Turning PNG's stored rows into the bitmap's pixels: undoing the per-row filters (for three
// or four bytes per pixel) and converting to premultiplied BGRA.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdlib>

// The Paeth predictor of a byte from its left (a), upper (b) and upper-left (c) neighbours.
inline uchar PaethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uchar>(a);
    return static_cast<uchar>(pb <= pc ? b : c);
}

// Writes the row that Filtered (Bytes long, filter type Filter) encodes into Out, given the
// row above it, already unfiltered (all zero for the first row). Bpp is 3 or 4. False for an
// unknown filter type.
bool UnfilterRow(uchar Filter, const uchar* Filtered, const uchar* Above, uchar* Out, std::size_t Bytes, int Bpp);

// W pixels of 8-bit RGB into opaque BGRA.
void RgbToBgra(const uchar* In, uchar* Out, int W);

// W pixels of 8-bit RGBA into premultiplied BGRA; In may be Out.
void RgbaToPremultipliedBgra(const uchar* In, uchar* Out, int W);
