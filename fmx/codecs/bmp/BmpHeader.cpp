#include "fmx/codecs/bmp/BmpHeader.h"

#include "fmx/codecs/ByteOrder.h"
#include "fmx/codecs/bmp/BmpRows.h"
#include "fmx/imaging/PixelBuffer.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace {

constexpr std::int64_t kFileHeader = 14;

// Compressions as the Windows headers number them (OS/2's 64-byte header numbers 3 and 4
// otherwise: Huffman coding and 24-bit run lengths, which nothing here reads).
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// The colour space of a V5 header whose profile is embedded: 'MBED'.
constexpr std::uint32_t kEmbeddedProfile = 0x4D424544;

// A picture of more than a million pixels whose file holds more than this many pixels per byte
// is a header's false claim (run lengths stay far below it): nothing is allocated for it, so
// what a load allocates stays bounded by what its file can hold.
constexpr std::int64_t kLargePicture = std::int64_t{1} << 20;
constexpr std::int64_t kMostPixelsPerByte = 4096;

// A channel's bits run from the mask's lowest set bit to its highest: a mask with gaps (which no
// writer makes) reads its gaps as zeros instead of giving levels beyond its width.
TBmpChannel Channel(std::uint32_t Mask)
{
    if (Mask == 0) return {};
    const int low = std::countr_zero(Mask);
    return {Mask, low, 32 - std::countl_zero(Mask) - low};
}

bool KnownHeaderSize(std::uint32_t Size)
{
    return Size == 12 || Size == 40 || Size == 52 || Size == 56 || Size == 64 || Size == 108 || Size == 124;
}

TDecodeResult Fail(const char* Why) { return TDecodeResult::Failed(Why); }

} // namespace

TDecodeResult ReadBmpHeader(const QByteArray& Data, TBmpHeader& H)
{
    const std::int64_t size = Data.size();
    if (size < kFileHeader + 16) return Fail("BMP: header cut short");
    const auto* d = reinterpret_cast<const std::uint8_t*>(Data.constData());
    const std::uint8_t* info = d + kFileHeader;
    const std::uint32_t headerSize = Le32(info);
    const std::int64_t offset = Le32(d + 10);
    if (offset > size || kFileHeader + headerSize > size)
        return Fail("BMP: header or pixel data said to lie beyond the data");
    if (!KnownHeaderSize(headerSize)) return Fail("BMP: unknown info header size");

    std::int64_t width = 0, height = 0;
    std::uint32_t compression = kRgb, coloursUsed = 0;
    if (headerSize == 12) {
        width = Le16(info + 4);
        height = Le16(info + 6);
        H.bits = int(Le16(info + 10));
    } else {
        width = static_cast<std::int32_t>(Le32(info + 4));
        height = static_cast<std::int32_t>(Le32(info + 8));
        H.bits = int(Le16(info + 14));
        compression = Le32(info + 16);
        coloursUsed = Le32(info + 32);
    }
    H.topDown = height < 0;
    if (height == INT_MIN || width <= 0 || height == 0) return Fail("BMP: no pixels in the picture's size");
    H.width = int(width);
    H.height = int(height < 0 ? -height : height);

    const bool os2 = headerSize == 12 || headerSize == 64;
    const bool paletted = H.bits == 1 || H.bits == 2 || H.bits == 4 || H.bits == 8;
    std::int64_t masksAfter = 0;   // bytes of colour masks after a 40-byte header
    if (compression == kRgb) {
        if (!paletted && H.bits != 16 && H.bits != 24 && H.bits != 32) return Fail("BMP: unknown pixel depth");
        H.coding = H.bits == 16 || H.bits == 32 ? TBmpCoding::Masks : TBmpCoding::Plain;
    } else if (compression == kRle8 || compression == kRle4) {
        if (H.bits != (compression == kRle8 ? 8 : 4)) return Fail("BMP: run lengths of another depth than their kind");
        H.coding = compression == kRle8 ? TBmpCoding::Rle8 : TBmpCoding::Rle4;
    } else if ((compression == kBitFields || compression == kAlphaBitFields) && !os2) {
        if (H.bits != 16 && H.bits != 32) return Fail("BMP: colour masks for a depth other than 16 or 32 bits");
        H.coding = TBmpCoding::Masks;
        if (headerSize == 40) masksAfter = compression == kAlphaBitFields ? 16 : 12;
    } else {
        return Fail("BMP: unknown compression");
    }

    if (H.coding == TBmpCoding::Masks) {
        const std::uint8_t* masks = info + 40;   // in the longer headers, or after the 40-byte one
        if (kFileHeader + headerSize + masksAfter > size) return Fail("BMP: colour masks cut short");
        const bool given = compression != kRgb;
        const bool withAlpha = given && (masksAfter == 16 || headerSize >= 56);
        H.red = Channel(given ? Le32(masks) : 0);
        H.green = Channel(given ? Le32(masks + 4) : 0);
        H.blue = Channel(given ? Le32(masks + 8) : 0);
        H.alpha = Channel(withAlpha ? Le32(masks + 12) : 0);
        // Without masks, or with one of the colours' missing, the depth's own layout: 5-5-5
        // or 8-8-8, opaque.
        if (H.red.bits == 0 || H.green.bits == 0 || H.blue.bits == 0) {
            const bool wide = H.bits == 32;
            H.red = Channel(wide ? 0x00FF0000 : 0x7C00);
            H.green = Channel(wide ? 0x0000FF00 : 0x03E0);
            H.blue = Channel(wide ? 0x000000FF : 0x001F);
            H.alpha = {};
        }
    }

    // The palette follows the headers (and masks): three bytes an entry in OS/2's first header,
    // four in every other.
    const std::int64_t paletteAt = kFileHeader + headerSize + masksAfter;
    const std::int64_t entry = headerSize == 12 ? 3 : 4;
    std::int64_t entries = 0;
    if (paletted) {
        const std::int64_t most = std::int64_t{1} << H.bits;
        if (coloursUsed > most) return Fail(BmpPaletteTooLarge);
        entries = coloursUsed != 0 ? coloursUsed : most;
        // A palette ends where the pixels start: OS/2 headers cannot say it is shorter.
        if (offset > paletteAt) entries = std::min(entries, (offset - paletteAt) / entry);
    } else {
        entries = coloursUsed;   // of no use to the pixels, but it must lie in the data
    }
    if (paletteAt + entries * entry > size) return Fail(BmpPaletteBeyondData);
    if (paletted) {
        H.palette.resize(std::size_t(entries));
        for (std::int64_t i = 0; i < entries; ++i) {
            const std::uint8_t* c = d + paletteAt + i * entry;
            H.palette[std::size_t(i)] = qRgb(c[2], c[1], c[0]);
        }
    }
    H.pixels = std::max(offset, paletteAt + (paletted ? entries * entry : 0));

    const std::int64_t pixels = std::int64_t(H.width) * H.height;
    if (pixels > kLargePicture && pixels / size > kMostPixelsPerByte) return Fail(BmpImplausibleSize);
    if (H.width > MaxRowPixels) return Fail(BmpRowTooWide);

    if (headerSize == 124 && Le32(info + 56) == kEmbeddedProfile) {
        const std::int64_t at = kFileHeader + Le32(info + 112), bytes = Le32(info + 116);
        if (bytes > 0 && at + bytes <= size) {
            H.profileAt = at;
            H.profileSize = bytes;
        }
    }
    return TDecodeResult::Ok();
}
