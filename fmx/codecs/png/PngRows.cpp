/*
 * Undoes PNG's row filters and converts the finished bytes to BGRA. UnfilterRow takes one row at a
 * time, top to bottom, since Above must be the previous row already unfiltered; a converter then
 * runs on its output. Paeth alone has an SSE2 version, picked at compile time, which gives the
 * same bytes as the plain loop for rows of whole pixels.
 */
#include "fmx/codecs/png/PngRows.h"

#include <cstdint>
#include <cstring>

#include "fmx/imaging/Simd.h"

namespace {

enum : uchar { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

#if LUMENFOLD_SSE2
// One pixel of Bpp (3 or 4) bytes, widened to 16-bit lanes.
// Three bytes are put together in a register: copied into a word in memory they would be read
// back as one load that spans two stores, which stalls on every pixel.
template <int Bpp>
inline __m128i Load(const uchar* p)
{
    // Exactly Bpp bytes are read, so the last pixel never reads past the row; for three bytes the
    // fourth lane is zero.
    std::uint32_t v;
    if constexpr (Bpp == 4) {
        std::memcpy(&v, p, 4);
    } else {
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        v = low | (std::uint32_t{p[2]} << 16);
    }
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

// The pack saturates instead of wrapping, so lanes must already lie in 0..255. Only Bpp bytes are
// written, leaving the next pixel alone.
template <int Bpp>
inline void Store(uchar* p, __m128i v)
{
    const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    std::memcpy(p, &bytes, Bpp);
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i Select(__m128i Mask, __m128i IfSet, __m128i Otherwise)
{
    return _mm_or_si128(_mm_and_si128(Mask, IfSet), _mm_andnot_si128(Mask, Otherwise));
}

// Paeth, one pixel at a time in 16-bit lanes: each pixel depends on the one to its left.
template <int Bpp>
void PaethPixels(const uchar* In, const uchar* Above, uchar* Out, std::size_t Bytes)
{
    const __m128i low = _mm_set1_epi16(0xFF);
    // The pixels left of the row count as zero.
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i + Bpp <= Bytes; i += Bpp) {
        const __m128i b = Load<Bpp>(Above + i);
        // With p = a + b - c, the distances reduce to |b - c|, |a - c| and the absolute value of
        // their signed sum; at most 510, they fit 16 bits.
        const __m128i pa0 = _mm_sub_epi16(b, c), pb0 = _mm_sub_epi16(a, c);
        const __m128i pa = Abs16(pa0), pb = Abs16(pb0), pc = Abs16(_mm_add_epi16(pa0, pb0));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // Ties go to a, then b, then c: a = 10, b = 25, c = 20 gives distances 5, 10, 5 and picks
        // 10.
        const __m128i nearest = Select(_mm_cmpeq_epi16(pa, smallest), a, Select(_mm_cmpeq_epi16(pb, smallest), b, c));
        // The sum wraps modulo 256 (200 + 100 gives 44); unmasked, Store would clamp it to 255 and
        // the next pixel would start from a wrong left neighbour.
        a = _mm_and_si128(_mm_add_epi16(nearest, Load<Bpp>(In + i)), low);
        Store<Bpp>(Out + i, a);
        c = b;
    }
}

void PaethRow(const uchar* In, const uchar* Above, uchar* Out, std::size_t Bytes, int Bpp)
{
    if (Bpp == 3)
        PaethPixels<3>(In, Above, Out, Bytes);
    else
        PaethPixels<4>(In, Above, Out, Bytes);
}
#else
void PaethRow(const uchar* In, const uchar* Above, uchar* Out, std::size_t Bytes, int Bpp)
{
    const auto n = static_cast<std::size_t>(Bpp);
    for (std::size_t i = 0; i < Bytes; ++i) {
        const int a = i >= n ? Out[i - n] : 0, c = i >= n ? Above[i - n] : 0;
        Out[i] = static_cast<uchar>(In[i] + PaethPredictor(a, Above[i], c));
    }
}
#endif

} // namespace

bool UnfilterRow(uchar Filter, const uchar* In, const uchar* Above, uchar* Out, std::size_t Bytes, int Bpp)
{
    const auto n = static_cast<std::size_t>(Bpp);
    // The first pixel has no left neighbour; the minimum keeps a row shorter than a pixel in
    // bounds.
    const std::size_t head = n < Bytes ? n : Bytes;
    switch (Filter) {
    case kNone:
        std::memcpy(Out, In, Bytes);
        return true;
    case kSub:
        std::memcpy(Out, In, head);
        for (std::size_t i = n; i < Bytes; ++i) Out[i] = static_cast<uchar>(In[i] + Out[i - n]);
        return true;
    case kUp:
        for (std::size_t i = 0; i < Bytes; ++i) Out[i] = static_cast<uchar>(In[i] + Above[i]);
        return true;
    case kAverage:
        for (std::size_t i = 0; i < head; ++i) Out[i] = static_cast<uchar>(In[i] + (Above[i] >> 1));
        // The sum is taken as int, so it keeps its ninth bit: 200 and 100 average to 150.
        for (std::size_t i = n; i < Bytes; ++i) Out[i] = static_cast<uchar>(In[i] + ((Out[i - n] + Above[i]) >> 1));
        return true;
    case kPaeth:
        PaethRow(In, Above, Out, Bytes, Bpp);
        return true;
    default:
        return false;
    }
}

void RgbToBgra(const uchar* In, uchar* Out, int W)
{
    // Out grows faster than In, so this cannot run in place.
    for (int x = 0; x < W; ++x, In += 3, Out += 4) {
        Out[0] = In[2];
        Out[1] = In[1];
        Out[2] = In[0];
        Out[3] = 255;
    }
}

void RgbaToPremultipliedBgra(const uchar* In, uchar* Out, int W)
{
    for (int x = 0; x < W; ++x, In += 4, Out += 4) {
        // All four bytes are read before any is written, which is what lets In be Out.
        const unsigned r = In[0], g = In[1], b = In[2], a = In[3];
        if (a == 255) {
            Out[0] = static_cast<uchar>(b);
            Out[1] = static_cast<uchar>(g);
            Out[2] = static_cast<uchar>(r);
        } else {
            // Adding 127 rounds to the nearest value: 201 at alpha 128 is 25728 / 255 = 100.9,
            // stored as 101.
            Out[0] = static_cast<uchar>((b * a + 127) / 255);
            Out[1] = static_cast<uchar>((g * a + 127) / 255);
            Out[2] = static_cast<uchar>((r * a + 127) / 255);
        }
        Out[3] = static_cast<uchar>(a);
    }
}
