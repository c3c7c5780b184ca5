// The rows of a TIFF page as stored (before any turn), as premultiplied BGRA, a band of rows at
// a time: through libtiff's RGBA reading for the kinds it knows, or from floating-point samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

class TTiffRows {
public:
    virtual ~TTiffRows() = default;
    // The most rows Read takes at once; bands start at multiples of it.
    virtual std::uint32_t Band() const = 0;
    // The bytes this reader holds for a band besides the band's BGRA rows (nothing is allocated
    // before the first Read, so a band too large can still be refused).
    virtual std::uint64_t WorkingBytes() const = 0;
    // Rows First .. First + Count - 1 (Count <= Band(), First the start of a band, bands in
    // order) into Out, the page's width apart. False when libtiff cannot read them.
    virtual bool Read(std::uint32_t First, std::uint32_t Count, std::uint32_t* Out) = 0;
};

// A reader through libtiff's RGBA reading (every integer bit depth, palettes, grey, CMYK, YCbCr,
// Lab, associated and unassociated alpha), or null with Why when it cannot read the page.
std::unique_ptr<TTiffRows> TiffRgbaRows(TIFF* Tif, std::string& Why);

// A reader of 32- or 64-bit floating-point grey or RGB samples (with or without alpha), 0.0 to
// 1.0 mapped to 0 to 255 (rounded, clamped outside), or null with Why for other colour models.
std::unique_ptr<TTiffRows> TiffFloatRows(TIFF* Tif, std::string& Why);

// The rows one band of scan lines should hold for a page Width pixels wide: about a megabyte of
// BGRA, at least one row, at most Height.
std::uint32_t TiffScanlineBand(std::uint32_t Width, std::uint32_t Height);
