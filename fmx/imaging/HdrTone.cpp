/*
 * Turns PQ or HLG pixels into premultiplied 8-bit sRGB BGRA with one matrix and two lookup tables.
 * The constructor does the costly work once: the matrix, the roll-off constant and the tables from
 * signal to light and from light to sRGB code. Both Convert overloads look their colour samples up
 * in the first table and pass linear light to Pixel, which applies the HLG gain, matrix, roll-off,
 * second table and alpha in that order. Nothing is written to the object after construction.
 */
#include "fmx/imaging/HdrTone.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kReferenceWhite = 203.0;   // cd/m2
constexpr double kDefaultPeak = 1000.0;     // cd/m2, when the content does not say
constexpr float kKnee = 0.75f;
// Both step counts are last indexes, not sizes: the tables hold one entry more, so 1.0 lands
// exactly on the last.
constexpr int kSignalSteps = 65535;
constexpr int kEncodeSteps = 16383;

using TMatrix = std::array<double, 9>;

TMatrix Multiply(const TMatrix& a, const TMatrix& b)
{
    TMatrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

// The adjugate over the determinant. The matrix must not be singular, which for primaries means
// three points not on one line.
TMatrix Inverse(const TMatrix& m)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    const double d = 1.0 / det;
    return {(m[4] * m[8] - m[5] * m[7]) * d, (m[2] * m[7] - m[1] * m[8]) * d, (m[1] * m[5] - m[2] * m[4]) * d,
            (m[5] * m[6] - m[3] * m[8]) * d, (m[0] * m[8] - m[2] * m[6]) * d, (m[2] * m[3] - m[0] * m[5]) * d,
            (m[3] * m[7] - m[4] * m[6]) * d, (m[1] * m[6] - m[0] * m[7]) * d, (m[0] * m[4] - m[1] * m[3]) * d};
}

std::array<double, 3> Xyz(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

// RGB to XYZ for primaries and white given as x, y.
TMatrix RgbToXyz(const std::array<double, 8>& p)
{
    // Each column is one primary's XYZ at Y = 1, so every y must be non-zero.
    const TMatrix primaries = {p[0] / p[1], p[2] / p[3], p[4] / p[5], 1.0, 1.0, 1.0,
                               (1 - p[0] - p[1]) / p[1], (1 - p[2] - p[3]) / p[3], (1 - p[4] - p[5]) / p[5]};
    const auto w = Xyz(p[6], p[7]);
    const TMatrix inv = Inverse(primaries);
    double s[3];
    // Solves for the column scales that make RGB (1, 1, 1) give the white at Y = 1.
    for (int r = 0; r < 3; ++r) s[r] = inv[r * 3] * w[0] + inv[r * 3 + 1] * w[1] + inv[r * 3 + 2] * w[2];
    TMatrix m = primaries;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] *= s[c];
    return m;
}

// Bradford adaptation from one white to another.
TMatrix Adaptation(std::array<double, 3> from, std::array<double, 3> to)
{
    const TMatrix bradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    auto cone = [&](const std::array<double, 3>& v) {
        return std::array<double, 3>{bradford[0] * v[0] + bradford[1] * v[1] + bradford[2] * v[2],
                                     bradford[3] * v[0] + bradford[4] * v[1] + bradford[5] * v[2],
                                     bradford[6] * v[0] + bradford[7] * v[1] + bradford[8] * v[2]};
    };
    const auto f = cone(from), t = cone(to);
    const TMatrix scale = {t[0] / f[0], 0, 0, 0, t[1] / f[1], 0, 0, 0, t[2] / f[2]};
    // Applied right to left: into cone responses, scaled so that one white becomes the other, then
    // back to XYZ.
    return Multiply(Inverse(bradford), Multiply(scale, bradford));
}

double PqToNits(double e)
{
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096,
                     c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1.0 / m2);
    // At e = 1 the fraction is 0.1640625 / 0.1640625, giving 10000; the max keeps signals near 0
    // from a negative base.
    return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// HLG's inverse OETF: scene light from 0 to 1.
double HlgToScene(double e)
{
    constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073;
    e = std::clamp(e, 0.0, 1.0);
    // The two branches meet at e = 0.5, where both give 1/12.
    return e <= 0.5 ? e * e / 3.0 : (std::exp((e - c) / a) + b) / 12.0;
}

double SrgbCurve(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

float RollOff(float m, float peakSquared)
{
    if (m <= kKnee) return m;
    const float u = (m - kKnee) / (1.0f - kKnee);
    // The slope is 1 at the knee, and u = U gives exactly 1. With a 1000 cd/m2 peak, U² is about
    // 279 and m = 1 comes out near 0.875.
    return std::min(1.0f, kKnee + (1.0f - kKnee) * u * (1.0f + u / peakSquared) / (1.0f + u));
}

} // namespace

// hlgGamma_ is computed from hlgPeak_, so it must stay declared after it. A 2000 cd/m2 peak gives
// a gamma of about 1.326.
THdrToSdr::THdrToSdr(const THdrSource& Source)
    : hlg_(Source.Transfer == THdrTransfer::Hlg),
      hlgPeak_(Source.PeakNits > 0 ? Source.PeakNits : kDefaultPeak),
      hlgGamma_(1.2 + 0.42 * std::log10(hlgPeak_ / 1000.0))
{
    const TMatrix srgbToXyz = RgbToXyz({0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290});
    TMatrix toXyz = RgbToXyz(Source.Primaries);
    const auto d65 = Xyz(0.3127, 0.3290), white = Xyz(Source.Primaries[6], Source.Primaries[7]);
    // X and Z are enough to compare, since Y is 1 for both whites.
    if (std::abs(white[0] - d65[0]) > 1e-4 || std::abs(white[2] - d65[2]) > 1e-4)
        toXyz = Multiply(Adaptation(white, d65), toXyz);
    const TMatrix m = Multiply(Inverse(srgbToXyz), toXyz);
    std::ranges::transform(m, toSrgb_.begin(), [](double v) { return static_cast<float>(v); });

    // The content's peak, relative to white, meets white at the end of the roll-off.
    const double peak = (hlg_ ? hlgPeak_ : (Source.PeakNits > 0 ? Source.PeakNits : kDefaultPeak)) / kReferenceWhite;
    // For a peak at or below white, U is held at 1, which turns the curve into m' = m, capped at
    // 1.
    const double u = std::max((peak - kKnee) / (1.0 - kKnee), 1.0);
    peakSquared_ = static_cast<float>(u * u);

    linear_.resize(kSignalSteps + 1);
    for (int i = 0; i <= kSignalSteps; ++i) {
        const double e = static_cast<double>(i) / kSignalSteps;
        // PQ entries reach about 49.3 (10000 / 203). HLG entries stay scene light, because the
        // OOTF needs all three channels together.
        linear_[i] = static_cast<float>(hlg_ ? HlgToScene(e) : PqToNits(e) / kReferenceWhite);
    }
    encode_.resize(kEncodeSteps + 1);
    // Near black, where the curve is steepest, one step moves about 0.2 of an 8-bit code, so no
    // code is skipped.
    for (int i = 0; i <= kEncodeSteps; ++i)
        encode_[i] = static_cast<std::uint8_t>(std::lround(SrgbCurve(static_cast<double>(i) / kEncodeSteps) * 255.0));
}

void THdrToSdr::Pixel(float r, float g, float b, float a, std::uint8_t* out) const
{
    if (hlg_) {
        // The OOTF: display light from scene light, by the scene's luminance (BT.2020 weights).
        const float ys = 0.2627f * r + 0.6780f * g + 0.0593f * b;
        // Black needs its own case: below a peak of about 334 cd/m2 the exponent is negative and
        // pow(0) would be infinite.
        const float gain = ys > 0 ? static_cast<float>(hlgPeak_ / kReferenceWhite * std::pow(ys, hlgGamma_ - 1.0)) : 0.0f;
        r *= gain, g *= gain, b *= gain;
    }
    const auto& t = toSrgb_;
    float sr = std::max(0.0f, t[0] * r + t[1] * g + t[2] * b);
    float sg = std::max(0.0f, t[3] * r + t[4] * g + t[5] * b);
    float sb = std::max(0.0f, t[6] * r + t[7] * g + t[8] * b);
    const float m = std::max({sr, sg, sb});
    if (m > kKnee) {
        // m is above the knee here, so the division is sound, and the largest channel ends at 1 at
        // most.
        const float k = RollOff(m, peakSquared_) / m;
        sr *= k, sg *= k, sb *= k;
    }
    auto level = [&](float v) { return encode_[static_cast<int>(std::min(v, 1.0f) * kEncodeSteps + 0.5f)]; };
    const float alpha = std::clamp(a, 0.0f, 1.0f);
    const int a8 = static_cast<int>(alpha * 255.0f + 0.5f);
    // Alpha multiplies the encoded bytes, not linear light. A code of 255 gives exactly a8, so no
    // channel exceeds alpha.
    auto premultiplied = [&](std::uint8_t c) { return static_cast<std::uint8_t>((c * a8 + 127) / 255); };
    out[0] = premultiplied(level(sb));
    out[1] = premultiplied(level(sg));
    out[2] = premultiplied(level(sr));
    out[3] = static_cast<std::uint8_t>(a8);
}

void THdrToSdr::Convert(const float* in, std::uint8_t* out, int w) const
{
    auto linear = [&](float v) {
        return linear_[static_cast<int>(std::clamp(v, 0.0f, 1.0f) * kSignalSteps + 0.5f)];
    };
    for (int x = 0; x < w; ++x, in += 4, out += 4)
        Pixel(linear(in[0]), linear(in[1]), linear(in[2]), in[3], out);
}

void THdrToSdr::Convert(const std::uint16_t* in, int maxValue, std::uint8_t* out, int w) const
{
    // For 10 bits a step is 65535 / 1023, about 64.06. Samples above maxValue are held at the last
    // entry below, and their alpha is clamped in Pixel.
    const float toStep = static_cast<float>(kSignalSteps) / static_cast<float>(std::max(maxValue, 1));
    auto linear = [&](std::uint16_t v) {
        return linear_[std::min(kSignalSteps, static_cast<int>(v * toStep + 0.5f))];
    };
    const float toAlpha = 1.0f / static_cast<float>(std::max(maxValue, 1));
    for (int x = 0; x < w; ++x, in += 4, out += 4)
        Pixel(linear(in[0]), linear(in[1]), linear(in[2]), in[3] * toAlpha, out);
}
