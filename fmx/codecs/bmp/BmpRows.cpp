#include "fmx/codecs/bmp/BmpRows.h"

#include "fmx/codecs/ByteOrder.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000;

// The palette's colours, opaque black for the indices beyond it.
std::array<std::uint32_t, 256> PaletteTable(const TBmpHeader& H)
{
    std::array<std::uint32_t, 256> table;
    table.fill(kOpaqueBlack);
    const std::size_t n = std::min<std::size_t>(H.palette.size(), table.size());
    for (std::size_t i = 0; i < n; ++i) table[i] = H.palette[i] | kOpaqueBlack;
    return table;
}

} // namespace

TBmpPackedRows::Levels::Levels(const TBmpChannel& Channel) : channel(Channel)
{
    // Fewer than 8 bits: the level's bits repeated until 8 are filled, so that the top level is
    // 255 and the levels lie evenly (a 1-bit alpha is 0 or 255, 5 bits' 16 is 132).
    const int bits = channel.bits;
    if (bits == 0 || bits >= 8) return;
    for (std::uint32_t v = 0; v < (1u << bits); ++v) {
        std::uint32_t out = 0;
        int filled = 0;
        for (; filled < 8; filled += bits) out = out << bits | v;
        table[v] = std::uint8_t(out >> (filled - 8));
    }
}

std::uint8_t TBmpPackedRows::Levels::Of(std::uint32_t Pixel) const
{
    const std::uint32_t v = (Pixel & channel.mask) >> channel.shift;
    return channel.bits >= 8 ? std::uint8_t(v >> (channel.bits - 8)) : table[v];
}

TBmpPackedRows::TBmpPackedRows(const TBmpHeader& Header)
    : h_(Header), rowBytes_((std::int64_t(Header.width) * Header.bits + 7) / 8), palette_(PaletteTable(Header)),
      red_(Header.red), green_(Header.green), blue_(Header.blue), alpha_(Header.alpha)
{
}

void TBmpPackedRows::Convert(const std::uint8_t* In, std::uint32_t* Out) const
{
    const int w = h_.width;
    switch (h_.bits) {
    case 24:
        for (int x = 0; x < w; ++x, In += 3)
            Out[x] = kOpaqueBlack | std::uint32_t(In[2]) << 16 | std::uint32_t(In[1]) << 8 | In[0];
        return;
    case 16:
    case 32:
        ConvertMasked(In, Out);
        return;
    default: {
        // Palette indices, the leftmost pixel in the high bits of its byte.
        const int bits = h_.bits, perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < w; ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            Out[x] = palette_[(In[x / perByte] >> shift) & mask];
        }
    }
    }
}

void TBmpPackedRows::ConvertMasked(const std::uint8_t* In, std::uint32_t* Out) const
{
    const int w = h_.width, bytes = h_.bits / 8;
    const bool alpha = alpha_.channel.bits > 0;
    for (int x = 0; x < w; ++x, In += bytes) {
        const std::uint32_t v = bytes == 2 ? Le16(In) : Le32(In);
        const QRgb c = qRgba(red_.Of(v), green_.Of(v), blue_.Of(v), alpha ? alpha_.Of(v) : 0xFF);
        Out[x] = alpha ? qPremultiply(c) : c;
    }
}

TBmpRunRows::TBmpRunRows(const TBmpHeader& Header, const QByteArray& Data)
    : h_(Header), data_(reinterpret_cast<const std::uint8_t*>(Data.constData())), size_(Data.size()),
      at_(Header.pixels), palette_(PaletteTable(Header))
{
}

void TBmpRunRows::Put(std::uint32_t* Out, unsigned Index)
{
    if (x_ < h_.width) Out[x_] = palette_[Index];
    ++x_;
}

void TBmpRunRows::Next(std::uint32_t* Out)
{
    std::fill(Out, Out + h_.width, 0u);
    if (skipped_ > 0) {
        --skipped_;
        return;
    }
    const bool four = h_.coding == TBmpCoding::Rle4;
    while (!ended_) {
        if (at_ + 2 > size_) {
            ended_ = true;
            break;
        }
        const unsigned count = data_[at_], value = data_[at_ + 1];
        at_ += 2;
        if (count > 0) {   // a run of one index, or in 4 bits of two alternating
            for (unsigned i = 0; i < count; ++i) Put(Out, !four ? value : (i & 1) ? value & 15 : value >> 4);
        } else if (value == 0) {   // the end of the row
            x_ = 0;
            return;
        } else if (value == 1) {   // the end of the picture
            ended_ = true;
        } else if (value == 2) {   // a jump right and on to a later row
            if (at_ + 2 > size_) {
                ended_ = true;
                break;
            }
            x_ += data_[at_];
            const unsigned down = data_[at_ + 1];
            at_ += 2;
            if (down > 0) {
                skipped_ = down - 1;
                return;
            }
        } else {   // Value indices as they stand, padded to a whole 16-bit word
            const std::int64_t bytes = four ? (value + 1) / 2 : value;
            // Data that ends within them gives the whole words it holds.
            const std::int64_t have = std::min(bytes, (size_ - at_) & ~std::int64_t{1});
            for (unsigned i = 0; i < value && (four ? i / 2 : i) < have; ++i) {
                const unsigned b = data_[at_ + (four ? i / 2 : i)];
                Put(Out, !four ? b : (i & 1) ? b & 15 : b >> 4);
            }
            at_ += bytes + (bytes & 1);
        }
    }
}
