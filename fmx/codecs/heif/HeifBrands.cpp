#include "fmx/codecs/heif/HeifBrands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

using TBrand = std::array<char, 4>;

constexpr std::string_view kAvifBrands[] = {"avif", "avis", "avio"};
constexpr std::string_view kHevcBrands[] = {"heic", "heix", "hevc", "heim", "heis", "hevm", "hevs"};
constexpr std::string_view kGenericBrands[] = {"mif1", "msf1"};

// The box's length, its type and the major brand with its version take 16 bytes; a box of more
// brands than this is no file-type box of a picture.
constexpr std::uint32_t kMostBoxBytes = 4096;

template <std::size_t N>
bool Among(const TBrand& Brand, const std::string_view (&List)[N])
{
    return std::ranges::any_of(List, [&](std::string_view b) { return std::equal(b.begin(), b.end(), Brand.begin()); });
}

} // namespace

THeifBrand HeifBrandOf(const std::uint8_t* d, std::size_t n)
{
    if (n < 16 || std::memcmp(d + 4, "ftyp", 4) != 0) return THeifBrand::None;
    const std::uint32_t length = std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
    if (length < 16 || length > kMostBoxBytes || length % 4 != 0) return THeifBrand::None;
    // The major brand, then the compatible ones (those the data holds of them).
    const std::size_t count = 1 + (std::min<std::size_t>(length, n) - 16) / 4;
    const auto brand = [d](std::size_t i) {
        TBrand b;
        std::memcpy(b.data(), d + (i == 0 ? 8 : 12 + 4 * i), 4);
        return b;
    };
    // The major brand says it first; a generic one leaves it to the compatible brands.
    const TBrand major = brand(0);
    if (Among(major, kAvifBrands)) return THeifBrand::Avif;
    if (Among(major, kHevcBrands)) return THeifBrand::Heif;
    bool hevc = false, generic = Among(major, kGenericBrands);
    for (std::size_t i = 1; i < count; ++i) {
        const TBrand b = brand(i);
        if (Among(b, kAvifBrands)) return THeifBrand::Avif;
        hevc = hevc || Among(b, kHevcBrands);
        generic = generic || Among(b, kGenericBrands);
    }
    return hevc || generic ? THeifBrand::Heif : THeifBrand::None;
}

bool IsHeif(const std::uint8_t* d, std::size_t n) { return HeifBrandOf(d, n) == THeifBrand::Heif; }
bool IsAvif(const std::uint8_t* d, std::size_t n) { return HeifBrandOf(d, n) == THeifBrand::Avif; }
