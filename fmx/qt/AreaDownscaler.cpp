#include "AreaDownscaler.h"

#include <algorithm>
#include <cmath>

TAreaDownscaler::TAreaDownscaler(int SrcW, int SrcH, QImage& Dst)
    : dstW_(Dst.width()), dstH_(Dst.height()), fy_(static_cast<double>(SrcH) / Dst.height()), dst_(Dst),
      row_(static_cast<std::size_t>(dstW_) * 4), acc_(static_cast<std::size_t>(dstW_) * 4, 0.0f)
{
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

void TAreaDownscaler::AddRow(const uchar* Row)
{
    if (dstY_ >= dstH_) return;
    for (int x = 0; x < dstW_; ++x) {
        float c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        const uchar* p = Row + static_cast<std::size_t>(first_[x]) * 4;
        const float* w = weights_.data() + weightAt_[x];
        for (int k = 0; k < count_[x]; ++k, p += 4) {
            c0 += w[k] * p[0];
            c1 += w[k] * p[1];
            c2 += w[k] * p[2];
            c3 += w[k] * p[3];
        }
        float* r = row_.data() + static_cast<std::size_t>(x) * 4;
        r[0] = c0; r[1] = c1; r[2] = c2; r[3] = c3;
    }
    // This source row covers [srcY_, srcY_ + 1); the output row dstY_ covers [dstY_ fy, (dstY_ + 1) fy).
    const double top = srcY_, bottom = srcY_ + 1.0;
    double from = top;
    while (dstY_ < dstH_) {
        const double end = (dstY_ + 1) * fy_;
        const double to = std::min(bottom, end);
        const auto w = static_cast<float>(to - from);
        if (w > 0) {
            for (std::size_t i = 0; i < acc_.size(); ++i) acc_[i] += w * row_[i];
            accWeight_ += w;
        }
        if (bottom + 1e-9 < end) break;
        EmitRow(accWeight_);
        from = to;
        if (from >= bottom) break;
    }
    ++srcY_;
}

void TAreaDownscaler::Finish()
{
    if (dstY_ < dstH_ && accWeight_ > 0) EmitRow(accWeight_);
}

void TAreaDownscaler::EmitRow(double weight)
{
    uchar* out = dst_.scanLine(dstY_);
    const float k = weight > 0 ? static_cast<float>(1.0 / weight) : 0.0f;
    for (std::size_t i = 0; i < acc_.size(); ++i)
        out[i] = static_cast<uchar>(std::clamp(acc_[i] * k + 0.5f, 0.0f, 255.0f));
    std::fill(acc_.begin(), acc_.end(), 0.0f);
    accWeight_ = 0;
    ++dstY_;
}
