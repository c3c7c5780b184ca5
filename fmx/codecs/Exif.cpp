/*
 * Walks the first directory of a TIFF structure, in either byte order, to its orientation entry,
 * and answers 1 as soon as a check fails.
 */
#include "fmx/codecs/Exif.h"

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

} // namespace

int ExifOrientation(const std::uint8_t* d, std::size_t n)
{
    if (!d || n < 8) return 1;
    const bool little = d[0] == 'I' && d[1] == 'I';
    if (!little && !(d[0] == 'M' && d[1] == 'M')) return 1;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? d[at] | d[at + 1] << 8 : d[at] << 8 | d[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    if (u16(2) != 42) return 1;
    const std::uint32_t ifd = u32(4);
    // n is at least 8 here, so n - 2 cannot wrap, and the entry count's two bytes lie inside the
    // block.
    if (ifd < 8 || ifd > n - 2) return 1;
    const std::uint32_t entries = u16(ifd);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + std::size_t{12} * i;
        if (at + 12 > n) return 1;
        if (u16(at) != kOrientationTag) continue;
        if (u16(at + 2) != kShort || u32(at + 4) != 1) return 1;
        // A single short fills the first two of the four value bytes in either byte order.
        const std::uint32_t value = u16(at + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}
