#include "fmx/codecs/hdr/SceneLinear.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {

// The linear range 0 to 1 in 65536 steps: finer than the 8-bit curve's steepest step near black
// (12.92 / 65535 of a level is 0.05 of a level).
constexpr int kSteps = 65535;

// The sRGB curve (IEC 61966-2-1) for each step, rounded to 8 bits.
const std::array<uchar, kSteps + 1>& Curve()
{
    static const auto table = [] {
        std::array<uchar, kSteps + 1> t{};
        for (int i = 0; i <= kSteps; ++i) {
            const double v = static_cast<double>(i) / kSteps;
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            t[static_cast<std::size_t>(i)] = static_cast<uchar>(std::lround(e * 255));
        }
        return t;
    }();
    return table;
}

// A value clipped to 0 .. 1 (NaN to 0), as a step of the table.
int Step(float v)
{
    if (!(v > 0)) return 0;
    if (v >= 1) return kSteps;
    return static_cast<int>(v * kSteps + 0.5f);
}

} // namespace

void SceneLinearToBgra(const float* Rgba, uchar* Bgra, int W, bool Premultiplied)
{
    const auto& curve = Curve();
    for (int x = 0; x < W; ++x, Rgba += 4, Bgra += 4) {
        const int a = Step(Rgba[3]);
        if (a == kSteps) {
            Bgra[0] = curve[static_cast<std::size_t>(Step(Rgba[2]))];
            Bgra[1] = curve[static_cast<std::size_t>(Step(Rgba[1]))];
            Bgra[2] = curve[static_cast<std::size_t>(Step(Rgba[0]))];
            Bgra[3] = 255;
            continue;
        }
        const float alpha = static_cast<float>(a) / kSteps;
        const uchar alpha8 = static_cast<uchar>(std::lround(alpha * 255));
        for (int i = 0; i < 3; ++i) {
            const float straight = a == 0 ? 0 : Premultiplied ? Rgba[2 - i] / alpha : Rgba[2 - i];
            // The encoded colour times alpha, within alpha (premultiplied pixels never exceed it).
            const int c = static_cast<int>(std::lround(curve[static_cast<std::size_t>(Step(straight))] * alpha));
            Bgra[i] = static_cast<uchar>(c < alpha8 ? c : alpha8);
        }
        Bgra[3] = alpha8;
    }
}
