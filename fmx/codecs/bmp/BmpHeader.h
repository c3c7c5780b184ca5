// A BMP's file and info headers, its colour masks and palette, read and checked against the
// data before any pixel is: what the rows hold and where they lie.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QRgb>

#include <cstdint>
#include <vector>

// How the rows are stored.
enum class TBmpCoding {
    Plain,   // packed pixels, rows padded to whole 32-bit words: palette indices or BGR bytes
    Masks,   // 16 or 32-bit pixels whose channels the colour masks pick out
    Rle8,    // run lengths of 8-bit palette indices
    Rle4,    // run lengths of 4-bit palette indices
};

// One channel of a masked pixel: where its bits lie and how many there are (0: absent).
struct TBmpChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

struct TBmpHeader {
    int width = 0;
    int height = 0;                  // rows, whichever way they run
    bool topDown = false;            // the first stored row is the top one
    int bits = 0;                    // per pixel: 1, 2, 4, 8, 16, 24 or 32
    TBmpCoding coding = TBmpCoding::Plain;
    TBmpChannel red, green, blue, alpha;   // Masks only (alpha may be absent)
    std::vector<QRgb> palette;       // opaque colours; indices beyond it are black
    std::int64_t pixels = 0;         // where the rows start in the data
    std::int64_t profileAt = 0;      // an embedded ICC profile (V5 header), 0 bytes when none
    std::int64_t profileSize = 0;
};

// Failure reasons of the header checks that tests tell apart.
inline constexpr const char* BmpPaletteTooLarge = "BMP: palette larger than the pixel depth allows";
inline constexpr const char* BmpPaletteBeyondData = "BMP: palette said to lie beyond the data";
inline constexpr const char* BmpImplausibleSize = "BMP: header claims more pixels than the data could hold";

// Reads and checks the headers of Data: OS/2's 12- and 64-byte info headers (palettes of three
// and four bytes), the Windows 40-byte one and its successors (52, 56, V4, V5), colour masks in
// or after the header. A palette larger than the depth allows or than the data holds, a size the
// data could never fill, or anything else no picture can be fails with its reason before any
// memory is taken for the picture. A palette that would run into the pixels is shortened to the
// room before them, as OS/2 files with fewer colours than their depth allows store it.
TDecodeResult ReadBmpHeader(const QByteArray& Data, TBmpHeader& Header);
