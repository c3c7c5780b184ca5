// High-dynamic-range pictures (PQ or HLG signal, BT.2020 primaries as a rule) shown on an ordinary
// screen: brought to sRGB with their brightest parts rolled off instead of clipped.
//
// The rule:
// 1. The signal is made linear light in cd/m2: PQ by its EOTF (SMPTE ST 2084); HLG by its inverse
//    OETF and the OOTF of ITU-R BT.2100 for a display of PeakNits (1000 when unknown, system gamma
//    1.2 adjusted for other peaks).
// 2. 203 cd/m2, the reference white of ITU-R BT.2408, becomes the screen's white (1.0); the colours
//    go from the source's primaries to sRGB's (and its white to D65 by Bradford).
// 3. Each pixel is scaled by how its largest channel m is rolled off, which keeps its hue: m up to
//    0.75 stays; above it, with u = (m - 0.75) / 0.25 and U the same of the content's peak P
//    (PeakNits, or 1000 cd/m2 when unknown, relative to white), m' = 0.75 + 0.25 u (1 + u / U²) / (1 + u):
//    the extended Reinhard curve, smooth at the knee and white at the peak; above the peak, white.
//    Colours outside sRGB's gamut are clipped at 0.
// 4. The sRGB curve, rounded to 8 bits; alpha (straight in the source) premultiplies.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

enum class THdrTransfer { Pq, Hlg };

// x, y of red, green, blue and white.
inline constexpr std::array<double, 8> Bt2020Primaries = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};

struct THdrSource {
    THdrTransfer Transfer = THdrTransfer::Pq;
    std::array<double, 8> Primaries = Bt2020Primaries;
    // The content's peak luminance in cd/m2 (a mastering display's maximum, or MaxCLL); 0 when unknown.
    double PeakNits = 0;
};

// The conversion of one source's signal to the bitmap's premultiplied sRGB BGRA; made once, used
// from any thread.
class THdrToSdr {
public:
    explicit THdrToSdr(const THdrSource& Source);
    // W pixels of R, G, B, A signal values from 0 to 1 (alpha straight) to BGRA at Bgra.
    void Convert(const float* Rgba, std::uint8_t* Bgra, int W) const;
    // The same for samples from 0 to MaxValue (1023 for 10 bits, 4095 for 12, 65535 for 16).
    void Convert(const std::uint16_t* Rgba, int MaxValue, std::uint8_t* Bgra, int W) const;

private:
    void Pixel(float R, float G, float B, float A, std::uint8_t* Out) const;

    bool hlg_;
    double hlgPeak_;                  // the display peak of the OOTF, cd/m2
    double hlgGamma_;
    std::array<float, 9> toSrgb_{};   // linear source RGB (1.0 = reference white) to linear sRGB
    float peakSquared_ = 1.0f;        // U², where the roll-off reaches white
    std::vector<float> linear_;       // signal (65536 steps) to linear light: relative for PQ, scene for HLG
    std::vector<std::uint8_t> encode_;// linear 0..1 in 16384 steps to the sRGB curve's 8 bits
};
