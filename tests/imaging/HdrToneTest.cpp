#include "fmx/imaging/HdrTone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The PQ signal of a luminance (SMPTE ST 2084's inverse EOTF).
float PqSignal(double nits)
{
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096,
                     c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(nits / 10000.0, m1);
    return static_cast<float>(std::pow((c1 + c2 * y) / (1 + c3 * y), m2));
}

// The level a grey of this many cd/m2 gets by the stated rule, worked out in doubles.
int ExpectedGrey(double nits, double peakNits)
{
    if (peakNits <= 0) peakNits = 1000;
    const double m = nits / 203.0, k = 0.75;
    double v = m;
    if (m > k) {
        const double u = (m - k) / (1 - k), peak = std::max((peakNits / 203.0 - k) / (1 - k), 1.0);
        v = std::min(1.0, k + (1 - k) * u * (1 + u / (peak * peak)) / (1 + u));
    }
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255));
}

struct TBgra { int B, G, R, A; };

TBgra Convert(const THdrSource& source, float r, float g, float b, float a = 1.0f)
{
    const float in[4] = {r, g, b, a};
    std::uint8_t out[4];
    THdrToSdr(source).Convert(in, out, 1);
    return {out[0], out[1], out[2], out[3]};
}

constexpr std::array<double, 8> SrgbPrimaries = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

TEST(HdrToneTest, GreysFollowTheRuleFromBlackPastThePeak)
{
    struct TCase { double Nits, PeakNits; int Anchor; };   // Anchor: a level worked out by hand, or -1
    const TCase cases[] = {
        {0, 0, 0}, {1, 0, -1}, {50, 0, -1}, {100, 0, 187}, {150, 0, -1},   // below the knee: as SDR
        {203, 0, -1}, {500, 0, -1}, {1000, 0, 255}, {4000, 0, 255},         // peak unknown: 1000
        {1000, 4000, -1}, {2000, 4000, -1}, {4000, 4000, 255}, {300, 300, 255},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Nits << " cd/m2, peak " << c.PeakNits);
        const float e = PqSignal(c.Nits);
        const TBgra px = Convert({THdrTransfer::Pq, Bt2020Primaries, c.PeakNits}, e, e, e);
        const int expected = ExpectedGrey(c.Nits, c.PeakNits);
        if (c.Anchor >= 0) {
            EXPECT_NEAR(expected, c.Anchor, 1);
        }
        EXPECT_NEAR(px.R, expected, 1);
        EXPECT_NEAR(px.G, expected, 1);
        EXPECT_NEAR(px.B, expected, 1);
        EXPECT_EQ(px.A, 255);
    }
}

TEST(HdrToneTest, HighlightsRollOffSmoothlyInsteadOfClipping)
{
    // A grey ramp over the whole PQ signal: never darker for a brighter signal, and white only
    // near the peak (1000 cd/m2), so highlights below it keep their differences.
    const THdrToSdr tone({THdrTransfer::Pq, Bt2020Primaries, 0});
    int last = 0;
    float firstWhite = 0;
    for (int i = 0; i <= 1023; ++i) {
        const float e = i / 1023.0f, in[4] = {e, e, e, 1.0f};
        std::uint8_t out[4];
        tone.Convert(in, out, 1);
        EXPECT_GE(out[1], last) << "signal " << e;
        last = out[1];
        if (out[1] == 255 && firstWhite == 0) firstWhite = e;
    }
    EXPECT_EQ(last, 255);
    EXPECT_GT(firstWhite, PqSignal(800));
    const TBgra at400 = Convert({}, PqSignal(400), PqSignal(400), PqSignal(400));
    const TBgra at800 = Convert({}, PqSignal(800), PqSignal(800), PqSignal(800));
    EXPECT_LT(at400.G, at800.G);
    EXPECT_LT(at800.G, 255);
}

TEST(HdrToneTest, HlgGreysMeetPqGreysOfTheSameLuminance)
{
    // HLG's scene light as BT.2100 gives it, shown on a 1000 cd/m2 display (system gamma 1.2):
    // 75 % HLG is the reference white of 203 cd/m2.
    auto scene = [](double e) { return e <= 0.5 ? e * e / 3 : (std::exp((e - 0.55991073) / 0.17883277) + 0.28466892) / 12; };
    for (const double e : {0.1, 0.25, 0.5, 0.6, 0.75, 0.9}) {
        SCOPED_TRACE(testing::Message() << "HLG " << e);
        const double nits = 1000 * std::pow(scene(e), 1.2);
        const float s = static_cast<float>(e), p = PqSignal(nits);
        const TBgra hlg = Convert({THdrTransfer::Hlg, Bt2020Primaries, 1000}, s, s, s);
        const TBgra pq = Convert({THdrTransfer::Pq, Bt2020Primaries, 1000}, p, p, p);
        EXPECT_NEAR(hlg.G, pq.G, 1);
        EXPECT_NEAR(hlg.R, hlg.B, 1);
        EXPECT_NEAR(hlg.G, ExpectedGrey(nits, 1000), 1);
    }
    EXPECT_NEAR(1000 * std::pow(scene(0.75), 1.2), 203, 1);
}

TEST(HdrToneTest, ColoursGoFromTheSourcePrimariesToSrgb)
{
    const float e = PqSignal(100);
    // sRGB's own primaries: red stays pure red at the grey's level.
    const TBgra red = Convert({THdrTransfer::Pq, SrgbPrimaries, 0}, e, 0, 0);
    EXPECT_NEAR(red.R, 187, 1);
    EXPECT_EQ(red.G, 0);
    EXPECT_EQ(red.B, 0);
    // BT.2020's green lies outside sRGB: green stays the strongest, red and blue clip at 0.
    const TBgra green = Convert({}, 0, e, 0);
    EXPECT_GT(green.G, 150);
    EXPECT_EQ(green.R, 0);
    EXPECT_EQ(green.B, 0);
    // A source whose white is not D65 (DCI-P3's theatre white) is adapted: its grey stays grey.
    const std::array<double, 8> p3Theatre = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351};
    const TBgra grey = Convert({THdrTransfer::Pq, p3Theatre, 0}, e, e, e);
    EXPECT_NEAR(grey.R, 187, 1);
    EXPECT_NEAR(grey.G, 187, 1);
    EXPECT_NEAR(grey.B, 187, 1);
}

TEST(HdrToneTest, SamplesOfAnyDepthAndAlphaGiveTheSamePixels)
{
    const THdrToSdr tone({THdrTransfer::Pq, Bt2020Primaries, 0});
    for (const int bits : {10, 12, 16}) {
        const int max = (1 << bits) - 1;
        std::vector<std::uint16_t> ints;
        std::vector<float> floats;
        for (int v = 0; v <= max; v += std::max(1, max / 997)) {
            const int alpha = v % 3 == 0 ? max : (v * 7) % (max + 1);
            for (const int s : {v, max - v, v / 2, alpha}) {
                ints.push_back(static_cast<std::uint16_t>(s));
                floats.push_back(static_cast<float>(s) / max);
            }
        }
        const int w = static_cast<int>(ints.size() / 4);
        std::vector<std::uint8_t> fromInts(ints.size()), fromFloats(ints.size());
        tone.Convert(ints.data(), max, fromInts.data(), w);
        tone.Convert(floats.data(), fromFloats.data(), w);
        for (std::size_t i = 0; i < fromInts.size(); ++i)
            ASSERT_NEAR(fromInts[i], fromFloats[i], 1) << bits << " bits, byte " << i;
    }
    // Straight alpha becomes premultiplied.
    const float e = PqSignal(100);
    const TBgra half = Convert({}, e, e, e, 128 / 255.0f);
    EXPECT_EQ(half.A, 128);
    EXPECT_NEAR(half.G, 187 * 128 / 255, 1);
}

} // namespace
