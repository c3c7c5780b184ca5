// PNG's constants, shared by its decoders and its encoder, and the rules a damaged PNG breaks.
#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>

namespace PngFormat {

inline constexpr std::array<uchar, 8> Signature = {137, 80, 78, 71, 13, 10, 26, 10};

// A chunk type from its four-letter name.
constexpr std::uint32_t Tag(const char (&Name)[5])
{
    return static_cast<std::uint32_t>(static_cast<uchar>(Name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<uchar>(Name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<uchar>(Name[2])) << 8 | static_cast<uchar>(Name[3]);
}

// A critical chunk's name starts with a capital letter.
constexpr bool Critical(std::uint32_t Type) { return (Type & 0x20000000u) == 0; }

inline std::uint32_t BigEndian32(const uchar* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The check sum after a chunk's Length bytes of data at Data (which follow its type) holds.
bool CrcHolds(const uchar* Data, std::uint32_t Length);

// The largest side we decode (libspng's own limit).
inline constexpr std::uint32_t MaxSide = 1u << 24;

// How many times its size a deflate stream can hold at the most (about 1032), with room to spare.
inline constexpr std::uint64_t MaxInflation = 1100;

// Why a PNG fails.
inline constexpr const char* IhdrCrcMismatch = "PNG: IHDR check sum mismatch";
inline constexpr const char* IdatCrcMismatch = "PNG: IDAT check sum mismatch";
inline constexpr const char* SizeOutOfRange = "PNG: picture size out of range";
inline constexpr const char* NoPictureData = "PNG: no IDAT chunk";
inline constexpr const char* ChunkCut = "PNG: a chunk runs past the end of the data";
inline constexpr const char* ClaimsMoreThanData = "PNG: header claims more picture than its data could hold";
inline constexpr const char* DataEndsEarly = "PNG: picture data ends early";
inline constexpr const char* DoesNotInflate = "PNG: picture data does not inflate";
inline constexpr const char* DeflateCheckMismatch = "PNG: deflate check sum mismatch";
inline constexpr const char* UnknownFilter = "PNG: invalid filter type";
inline constexpr const char* OutOfMemory = "PNG: not enough memory for the picture";

} // namespace PngFormat
