#include "fmx/codecs/jp2/Jp2Codestream.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool StartsWith(const std::uint8_t* d, std::size_t n, std::initializer_list<std::uint8_t> sig)
{
    return n >= sig.size() && std::equal(sig.begin(), sig.end(), d);
}

std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
std::uint64_t Be64(const std::uint8_t* p) { return std::uint64_t{Be32(p)} << 32 | Be32(p + 4); }

// The codestream box's contents: where they start in Data and how many bytes they take; Size 0
// when the file has none. The boxes of the top level are walked by their lengths; a length of 0
// runs to the end of the file, a length of 1 is given in 64 bits after the box's type.
struct TSpan {
    std::size_t At = 0, Size = 0;
};

TSpan CodestreamBox(const std::uint8_t* Data, std::size_t Size)
{
    std::size_t at = 0;
    while (Size - at >= 8) {
        std::uint64_t length = Be32(Data + at);
        std::size_t header = 8;
        if (length == 1) {
            if (Size - at < 16) break;
            length = Be64(Data + at + 8);
            header = 16;
        } else if (length == 0) {
            length = Size - at;
        }
        if (length < header) break;
        const std::size_t end = length > Size - at ? Size : at + static_cast<std::size_t>(length);
        if (std::equal(Data + at + 4, Data + at + 8, "jp2c")) return {at + header, end - (at + header)};
        at = end;
    }
    return {};
}

// What every tile takes at the least: its start of tile-part marker segment (12 bytes) and its
// start of data marker (2).
constexpr std::uint64_t kLeastTileBytes = 14;
// The standard numbers tiles in 16 bits.
constexpr std::uint64_t kMostTiles = 65535;

// A header that claims far more pixels than its data could ever hold is a false claim (or a
// bomb). A flat picture compresses far in JPEG 2000, but a picture worth showing does not go
// below a few bits per thousand pixels: this bound is the one the other formats use, and small
// pictures are never held to it.
constexpr std::uint64_t kMostPixelsPerByte = 4096;
constexpr std::uint64_t kSmallPicture = 1u << 20;

} // namespace

bool IsJp2Container(const std::uint8_t* d, std::size_t n)
{
    return StartsWith(d, n, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A});
}

bool IsJ2kCodestream(const std::uint8_t* d, std::size_t n) { return StartsWith(d, n, {0xFF, 0x4F, 0xFF, 0x51}); }

std::string ReadJ2kHeader(const std::uint8_t* Data, std::size_t Size, TJ2kHeader& Header)
{
    const TSpan box = IsJ2kCodestream(Data, Size) ? TSpan{0, Size} : CodestreamBox(Data, Size);
    if (!IsJ2kCodestream(Data + box.At, box.Size)) return J2kNoCodestream;
    const std::uint8_t* siz = Data + box.At + 4;   // after the two markers: the segment's length
    const std::size_t left = box.Size - 4;
    constexpr std::size_t kFixed = 38;   // the length field up to the component count, included
    if (left < kFixed || Be16(siz) < kFixed) return J2kSizeCut;
    const std::uint32_t components = Be16(siz + 36);
    if (components == 0 || components > J2kMostComponents) return J2kTooManyComponents;
    if (Be16(siz) < kFixed + 3 * components || left < kFixed + 3 * components) return J2kSizeCut;

    TJ2kHeader h;
    h.X1 = Be32(siz + 4);
    h.Y1 = Be32(siz + 8);
    h.X0 = Be32(siz + 12);
    h.Y0 = Be32(siz + 16);
    h.TileW = Be32(siz + 20);
    h.TileH = Be32(siz + 24);
    h.TileX0 = Be32(siz + 28);
    h.TileY0 = Be32(siz + 32);
    for (std::uint32_t c = 0; c < components; ++c) {
        const std::uint8_t* p = siz + kFixed + 3 * c;
        TJ2kComponent comp;
        comp.Signed = (p[0] & 0x80) != 0;
        comp.Precision = (p[0] & 0x7F) + 1;
        comp.Dx = p[1];
        comp.Dy = p[2];
        if (comp.Dx == 0 || comp.Dy == 0) return J2kBadGrid;
        h.Components.push_back(comp);
    }
    // The first tile must reach into the picture, and the picture must not be empty.
    if (h.X1 <= h.X0 || h.Y1 <= h.Y0 || h.TileW == 0 || h.TileH == 0 || h.TileX0 > h.X0 || h.TileY0 > h.Y0 ||
        std::uint64_t{h.TileX0} + h.TileW <= h.X0 || std::uint64_t{h.TileY0} + h.TileH <= h.Y0)
        return J2kBadGrid;
    const std::uint64_t tiles = h.TilesAcross() * h.TilesDown();
    if (tiles > kMostTiles) return J2kBadGrid;
    if (tiles * kLeastTileBytes > box.Size) return J2kImplausibleTiles;
    const std::uint64_t pixels = std::uint64_t{h.Width()} * h.Height();
    if (pixels > kSmallPicture && pixels > kMostPixelsPerByte * box.Size) return J2kImplausibleSize;
    Header = std::move(h);
    return {};
}
