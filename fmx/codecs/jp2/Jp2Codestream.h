// The first bytes of a JPEG 2000 file, and the size marker of its codestream read before the
// library sees the file: what a header claims (the picture's size, its tiles, its components)
// is checked against the bytes that are there, so that a hostile header fails before anything
// is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A JP2 or JPX file: the 12-byte signature box (00 00 00 0C 'jP  ' 0D 0A 87 0A).
bool IsJp2Container(const std::uint8_t* Data, std::size_t Size);
// A bare codestream: the start of codestream marker followed by the size marker (FF 4F FF 51).
bool IsJ2kCodestream(const std::uint8_t* Data, std::size_t Size);

// Why a JPEG 2000 file fails before the library reads it.
inline constexpr const char* J2kNoCodestream = "JPEG 2000: no codestream in the data";
inline constexpr const char* J2kSizeCut = "JPEG 2000: the size marker is cut short";
inline constexpr const char* J2kBadGrid = "JPEG 2000: the size marker's picture or tile grid is empty or out of range";
inline constexpr const char* J2kTooManyComponents = "JPEG 2000: more components than a picture to show has";
inline constexpr const char* J2kImplausibleTiles = "JPEG 2000: header claims more tiles than the data could hold";
inline constexpr const char* J2kImplausibleSize = "JPEG 2000: header claims more pixels than the data could hold";

// The most components read; a picture to show has four at most (colour and alpha), a few more
// in files that carry extra channels.
inline constexpr int J2kMostComponents = 16;

struct TJ2kComponent {
    int Precision = 8;    // bits
    bool Signed = false;
    int Dx = 1, Dy = 1;   // sample spacing on the reference grid
};

// The size marker (SIZ): the reference grid's picture area, its tiles and components.
struct TJ2kHeader {
    std::uint32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;            // the picture area [X0, X1) x [Y0, Y1)
    std::uint32_t TileX0 = 0, TileY0 = 0, TileW = 0, TileH = 0;
    std::vector<TJ2kComponent> Components;

    std::uint32_t Width() const { return X1 - X0; }
    std::uint32_t Height() const { return Y1 - Y0; }
    std::uint64_t TilesAcross() const { return (std::uint64_t{X1} - TileX0 + TileW - 1) / TileW; }
    std::uint64_t TilesDown() const { return (std::uint64_t{Y1} - TileY0 + TileH - 1) / TileH; }
};

// Finds the codestream in Data (a JP2 or JPX file's codestream box, or Data itself when it is a
// bare codestream), reads its size marker into Header and checks it against the bytes there: the
// reason it fails, or empty when the header is plausible.
std::string ReadJ2kHeader(const std::uint8_t* Data, std::size_t Size, TJ2kHeader& Header);
