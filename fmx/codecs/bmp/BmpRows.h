// A BMP's stored rows as the bitmap's premultiplied BGRA: packed rows one at a time from their
// bytes, run lengths row after row in the order they are stored.
#pragma once

#include "fmx/codecs/bmp/BmpHeader.h"

#include <QByteArray>

#include <array>
#include <cstdint>

inline constexpr const char* BmpRowTooWide = "BMP: a row needs more memory than a picture may take";
inline constexpr const char* BmpOutOfMemory = "BMP: not enough memory for the picture";

// Converts the packed rows (Plain or Masks coding) of one picture.
class TBmpPackedRows {
public:
    explicit TBmpPackedRows(const TBmpHeader& Header);
    // The bytes of a stored row, without the padding to a whole 32-bit word, and with it.
    std::int64_t RowBytes() const { return rowBytes_; }
    std::int64_t Stride() const { return (rowBytes_ + 3) / 4 * 4; }
    // The stored row at In (RowBytes() of them) as Width pixels at Out.
    void Convert(const std::uint8_t* In, std::uint32_t* Out) const;

private:
    // A channel widened to 8 bits: its levels (up to 256) by a table, wider ones cut to their
    // top 8 bits.
    struct Levels {
        TBmpChannel channel;
        std::array<std::uint8_t, 256> table{};
        explicit Levels(const TBmpChannel& Channel);
        std::uint8_t Of(std::uint32_t Pixel) const;
    };
    void ConvertMasked(const std::uint8_t* In, std::uint32_t* Out) const;
    const TBmpHeader& h_;
    std::int64_t rowBytes_;
    std::array<std::uint32_t, 256> palette_{};   // entries beyond the file's opaque black
    Levels red_, green_, blue_, alpha_;
};

// Decodes run lengths (Rle8 or Rle4 coding) row by row, in the order they are stored. Pixels
// the runs leave out, and rows after the data ends, are transparent.
class TBmpRunRows {
public:
    TBmpRunRows(const TBmpHeader& Header, const QByteArray& Data);
    // The next stored row's Width pixels at Out.
    void Next(std::uint32_t* Out);

private:
    void Put(std::uint32_t* Out, unsigned Index);
    const TBmpHeader& h_;
    const std::uint8_t* data_;
    std::int64_t size_;
    std::int64_t at_;
    std::array<std::uint32_t, 256> palette_{};
    std::int64_t x_ = 0;          // where the next pixel of the row goes
    std::int64_t skipped_ = 0;    // rows a jump passed over, still to be given
    bool ended_ = false;          // the end of the picture, or of the data
};
