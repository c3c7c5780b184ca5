/*
 * Shrinks a picture in two passes, each output pixel being the average of the source area it
 * covers. The constructor works out the column weights once. AddRow then shares each source row
 * among the output rows it overlaps, summing at full source width through Accumulate, and EmitRow
 * shrinks the finished sum across and writes it. Rows must come from the top down, with Finish
 * after the last.
 */
#include "AreaDownscaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

TAreaDownscaler::TAreaDownscaler(int SrcW, int SrcH, QImage& Dst)
    : dstW_(Dst.width()), dstH_(Dst.height()), fy_(static_cast<double>(SrcH) / Dst.height()),
      dst_(Dst), acc_(static_cast<std::size_t>(SrcW) * 4, 0)
{
    // Reducing 5 columns to 2 gives fx 2.5: column 0 covers 0 to 2.5, so source columns 0, 1 and 2
    // weigh 0.4, 0.4 and 0.2.
    const double fx = static_cast<double>(SrcW) / dstW_;
    for (int x = 0; x < dstW_; ++x) {
        const double a = x * fx, b = std::min<double>((x + 1) * fx, SrcW);
        const int first = static_cast<int>(std::floor(a));
        const int last = std::min(SrcW - 1, static_cast<int>(std::ceil(b)) - 1);
        first_.push_back(first);
        count_.push_back(last - first + 1);
        weightAt_.push_back(static_cast<int>(weights_.size()));
        for (int s = first; s <= last; ++s) {
            const double overlap = std::min<double>(s + 1, b) - std::max<double>(s, a);
            weights_.push_back(static_cast<float>(overlap / (b - a)));
        }
    }
}

// Adds Row, weighted, to the row being gathered (or starts it with Row when First).
void TAreaDownscaler::Accumulate(const uchar* Row, unsigned Weight, bool First)
{
    const std::size_t n = acc_.size();
    std::uint32_t* acc = acc_.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_set1_epi16(static_cast<short>(Weight));
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + i));
        // A weight is at most 256 and a channel at most 255, so the product, 65280 at most, still
        // fits 16 unsigned bits.
        const __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w);
        const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w);
        const __m128i parts[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                  _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
        for (int k = 0; k < 4; ++k) {
            auto* a = reinterpret_cast<__m128i*>(acc + i + 4 * k);
            _mm_storeu_si128(a, First ? parts[k] : _mm_add_epi32(_mm_loadu_si128(a), parts[k]));
        }
    }
#endif
    // Takes the channels left after the last full block of 16, or the whole row without SSE2.
    for (; i < n; ++i) acc[i] = (First ? 0 : acc[i]) + Weight * Row[i];
    accWeight_ = (First ? 0 : accWeight_) + Weight;
}

void TAreaDownscaler::AddRow(const uchar* Row)
{
    if (dstY_ >= dstH_) return;
    // This source row covers [srcY_, srcY_ + 1); output row dstY_ covers [dstY_ fy, (dstY_ + 1) fy).
    // A row's share of an output row is its overlap, in 256ths.
    const double top = srcY_, bottom = srcY_ + 1.0;
    double from = top;
    while (dstY_ < dstH_) {
        const double end = (dstY_ + 1) * fy_;
        const double to = std::min(bottom, end);
        const auto w = static_cast<unsigned>(std::lround((to - from) * 256));
        if (w > 0) Accumulate(Row, w, accWeight_ == 0);
        // With fy_ 2.5, source row 2 gives 128 to output row 0, which is emitted, and 128 to row
        // 1. The 1e-9 lets a row that ends at the border still close the output row when rounding
        // puts end a hair beyond it.
        if (bottom + 1e-9 < end) break;
        EmitRow();
        from = to;
        if (from >= bottom) break;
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
    // Dividing by the weight actually gathered keeps the brightness right even where the rounded
    // weights don't add up to fy_ times 256.
    const float k = accWeight_ > 0 ? 1.0f / static_cast<float>(accWeight_) : 0.0f;
    const std::uint32_t* acc = acc_.data();
    for (int x = 0; x < dstW_; ++x) {
        const std::uint32_t* p = acc + static_cast<std::size_t>(first_[x]) * 4;
        const float* w = weights_.data() + weightAt_[x];
        const int count = count_[x];
#if defined(__SSE2__)
        __m128 sum = _mm_setzero_ps();
        for (int t = 0; t < count; ++t, p += 4)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                             _mm_set1_ps(w[t])));
        const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sum, _mm_set1_ps(k)), _mm_set1_ps(0.5f)));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
        const int bytes = _mm_cvtsi128_si32(packed);
        std::memcpy(out + static_cast<std::size_t>(x) * 4, &bytes, 4);
#else
        float c[4] = {0, 0, 0, 0};
        for (int t = 0; t < count; ++t, p += 4)
            for (int j = 0; j < 4; ++j) c[j] += w[t] * static_cast<float>(p[j]);
        for (int j = 0; j < 4; ++j)
            out[x * 4 + j] = static_cast<uchar>(std::clamp(c[j] * k + 0.5f, 0.0f, 255.0f));
#endif
    }
    // Zero makes the next Accumulate overwrite the old sums, so acc_ needs no clearing.
    accWeight_ = 0;
    ++dstY_;
}
