#include "fmx/imaging/AreaDownscaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fmx/imaging/Simd.h"

namespace {

constexpr int kOne = 1 << 14;  // a whole output pixel's (or row's) weight
constexpr double kEdge = 1e-9;

// The share of [Start, End) that lies before T, in 1/kOne, rounded. Consecutive differences of
// it are weights that add up to exactly kOne over the whole span.
int Cumulative(double T, double Start, double End)
{
    if (T + kEdge >= End) return kOne;
    return std::clamp(static_cast<int>(std::lround((T - Start) / (End - Start) * kOne)), 0, kOne);
}

} // namespace

TAreaDownscaler::TAreaDownscaler(int SrcW, int SrcH, QImage& Dst)
    : srcH_(SrcH), dstW_(Dst.width()), dstH_(Dst.height()), dst_(Dst),
      row_(static_cast<std::size_t>(dstW_) * 4 + 8, 0), acc_(static_cast<std::size_t>(dstW_) * 4 + 8, 0)
{
    // Each output column's source columns and their weights.
    const double fx = static_cast<double>(SrcW) / dstW_;
    std::vector<std::vector<std::int16_t>> columns;
    std::size_t widest = 0;
    for (int x = 0; x < dstW_; ++x) {
        const double a = x * fx, b = x + 1 == dstW_ ? SrcW : std::min<double>((x + 1) * fx, SrcW);
        const int first = static_cast<int>(std::floor(a));
        const int last = std::max(first, std::min(SrcW - 1, static_cast<int>(std::ceil(b - kEdge)) - 1));
        std::vector<std::int16_t> w;
        for (int s = first; s <= last; ++s)
            w.push_back(static_cast<std::int16_t>(Cumulative(s + 1.0, a, b) - Cumulative(std::max<double>(s, a), a, b)));
        first_.push_back(first);
        widest = std::max(widest, w.size());
        columns.push_back(std::move(w));
    }
#if LUMENFOLD_SSE2
    // Up to a reduction by three, every column reads four source columns (some with no weight),
    // which needs no branch per column.
    fourTaps_ = SrcW >= 4 && widest <= 4;
#endif
    for (int x = 0; x < dstW_; ++x) {
        std::vector<std::int16_t>& w = columns[static_cast<std::size_t>(x)];
        int& first = first_[static_cast<std::size_t>(x)];
        if (fourTaps_) {
            const int start = std::min(first, SrcW - 4);
            w.insert(w.begin(), static_cast<std::size_t>(first - start), 0);
            w.resize(4, 0);
            first = start;
        } else if (w.size() % 2 != 0) {
            // The SIMD path reads source columns two at a time: pad with a column of no weight.
            if (first + static_cast<int>(w.size()) < SrcW) {
                w.push_back(0);
            } else if (first > 0) {
                --first;
                w.insert(w.begin(), 0);
            } else {
                paired_ = false;
            }
        }
        taps_.push_back(static_cast<int>(w.size()));
        weightAt_.push_back(static_cast<int>(weights_.size()));
        weights_.insert(weights_.end(), w.begin(), w.end());
    }
}

#if LUMENFOLD_SSE2
namespace {

// Four pixels' channels as 16-bit pairs of the same channel of two neighbours, times the
// weights of the four (W holds them as 16-bit integers), summed per channel: b g r a.
inline __m128i FourTaps(const uchar* P, const std::int16_t* W)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    lo = _mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8));
    hi = _mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8));
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(W));
    return _mm_add_epi32(_mm_madd_epi16(lo, _mm_shuffle_epi32(w, 0x00)), _mm_madd_epi16(hi, _mm_shuffle_epi32(w, 0x55)));
}

} // namespace

void TAreaDownscaler::NarrowFourTaps(const uchar* Row)
{
    std::int16_t* out = row_.data();
    const std::int16_t* w = weights_.data();
    const int* first = first_.data();
    const __m128i half = _mm_set1_epi32(64);
    int x = 0;
    for (; x + 2 <= dstW_; x += 2, w += 8) {
        const __m128i a = _mm_srai_epi32(_mm_add_epi32(FourTaps(Row + first[x] * std::size_t{4}, w), half), 7);
        const __m128i b = _mm_srai_epi32(_mm_add_epi32(FourTaps(Row + first[x + 1] * std::size_t{4}, w + 4), half), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * 4), _mm_packs_epi32(a, b));
    }
    if (x < dstW_) {
        const __m128i a = _mm_srai_epi32(_mm_add_epi32(FourTaps(Row + first[x] * std::size_t{4}, w), half), 7);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * 4), _mm_packs_epi32(a, a));
    }
}
#else
void TAreaDownscaler::NarrowFourTaps(const uchar*) {}
#endif

// Narrows Row to the output width into row_.
void TAreaDownscaler::Narrow(const uchar* Row)
{
    if (fourTaps_) {
        NarrowFourTaps(Row);
        return;
    }
    std::int16_t* out = row_.data();
#if LUMENFOLD_SSE2
    if (paired_) {
        const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(64);
        for (int x = 0; x < dstW_; ++x) {
            const uchar* p = Row + static_cast<std::size_t>(first_[x]) * 4;
            const std::int16_t* w = weights_.data() + weightAt_[x];
            __m128i sum = zero;
            for (int t = taps_[x]; t > 0; t -= 2, p += 8, w += 2) {
                // Two pixels, their channels side by side (b0 b1 g0 g1 r0 r1 a0 a1), times their weights.
                __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
                px = _mm_unpacklo_epi16(px, _mm_srli_si128(px, 8));
                std::int32_t pair;
                std::memcpy(&pair, w, sizeof pair);
                sum = _mm_add_epi32(sum, _mm_madd_epi16(px, _mm_set1_epi32(pair)));
            }
            sum = _mm_srai_epi32(_mm_add_epi32(sum, half), 7);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * 4), _mm_packs_epi32(sum, sum));
        }
        return;
    }
#endif
    for (int x = 0; x < dstW_; ++x) {
        const uchar* p = Row + static_cast<std::size_t>(first_[x]) * 4;
        const std::int16_t* w = weights_.data() + weightAt_[x];
        std::int32_t sum[4] = {0, 0, 0, 0};
        for (int t = 0; t < taps_[x]; ++t, p += 4)
            for (int c = 0; c < 4; ++c) sum[c] += w[t] * p[c];
        for (int c = 0; c < 4; ++c) out[x * 4 + c] = static_cast<std::int16_t>((sum[c] + 64) >> 7);
    }
}

// Adds the narrowed row, weighted, to the output row being gathered (or starts it when First).
void TAreaDownscaler::Accumulate(int Weight, bool First)
{
    const std::size_t n = static_cast<std::size_t>(dstW_) * 4;
    const std::int16_t* h = row_.data();
    std::int32_t* acc = acc_.data();
    std::size_t i = 0;
#if LUMENFOLD_SSE2
    const __m128i zero = _mm_setzero_si128(), w = _mm_set1_epi32(Weight);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), w);
        __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), w);
        auto* a = reinterpret_cast<__m128i*>(acc + i);
        if (!First) {
            lo = _mm_add_epi32(lo, _mm_loadu_si128(a));
            hi = _mm_add_epi32(hi, _mm_loadu_si128(a + 1));
        }
        _mm_storeu_si128(a, lo);
        _mm_storeu_si128(a + 1, hi);
    }
#endif
    for (; i < n; ++i) acc[i] = (First ? 0 : acc[i]) + Weight * h[i];
    accWeight_ = (First ? 0 : accWeight_) + Weight;
}

// The weight of the part [From, To) of output row dstY_.
int TAreaDownscaler::RowShare(double From, double To) const
{
    const double fy = static_cast<double>(srcH_) / dstH_;
    const double start = dstY_ * fy, end = dstY_ + 1 == dstH_ ? srcH_ : (dstY_ + 1) * fy;
    return Cumulative(To, start, end) - Cumulative(From, start, end);
}

void TAreaDownscaler::AddRow(const uchar* Row)
{
    if (dstY_ >= dstH_) return;
    Narrow(Row);
    // This source row covers [srcY_, srcY_ + 1); output row d covers [d fy, (d + 1) fy).
    const double fy = static_cast<double>(srcH_) / dstH_;
    const double bottom = srcY_ + 1.0;
    double from = srcY_;
    while (dstY_ < dstH_) {
        const double end = dstY_ + 1 == dstH_ ? srcH_ : (dstY_ + 1) * fy;
        const bool closes = bottom + kEdge >= end;
        const int w = RowShare(from, closes ? end : bottom);
        if (w > 0) Accumulate(w, accWeight_ == 0);
        if (!closes) break;
        EmitRow();
        from = end;
        if (from + kEdge >= bottom) break;
    }
    ++srcY_;
}

void TAreaDownscaler::Finish()
{
    if (dstY_ < dstH_ && accWeight_ > 0) EmitRow();
}

void TAreaDownscaler::EmitRow()
{
    uchar* out = dst_.scanLine(dstY_);
    const std::int32_t* acc = acc_.data();
    const std::size_t n = static_cast<std::size_t>(dstW_) * 4;
    std::size_t i = 0;
    if (accWeight_ == kOne) {
        // acc holds 2^7 * 2^14 times each channel's average.
#if LUMENFOLD_SSE2
        const __m128i half = _mm_set1_epi32(1 << 20);
        for (; i + 16 <= n; i += 16) {
            const auto* a = reinterpret_cast<const __m128i*>(acc + i);
            __m128i v[4];
            for (int k = 0; k < 4; ++k) v[k] = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(a + k), half), 21);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        }
#endif
        for (; i < n; ++i) out[i] = static_cast<uchar>(std::min((acc[i] + (1 << 20)) >> 21, 255));
    } else if (accWeight_ > 0) {
        // A row only partly covered (the picture ended early): average what there is.
        const double k = 1.0 / (128.0 * accWeight_);
        for (; i < n; ++i) out[i] = static_cast<uchar>(std::clamp(std::lround(acc[i] * k), 0L, 255L));
    }
    accWeight_ = 0;
    ++dstY_;
}
