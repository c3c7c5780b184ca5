#include "fmx/codecs/heif/CodedColour.h"

#include <lcms2.h>

#include <array>
#include <memory>

namespace {

// Colour primaries of ITU-T H.273 (x, y of red, green, blue and white).
struct TPrimaries {
    int Code;
    std::array<double, 8> Xy;
};
constexpr double kD65x = 0.3127, kD65y = 0.3290;
constexpr TPrimaries kPrimaries[] = {
    {1, {0.640, 0.330, 0.300, 0.600, 0.150, 0.060, kD65x, kD65y}},    // BT.709, sRGB
    {4, {0.670, 0.330, 0.210, 0.710, 0.140, 0.080, 0.310, 0.316}},    // BT.470 System M
    {5, {0.640, 0.330, 0.290, 0.600, 0.150, 0.060, kD65x, kD65y}},    // BT.470 System B, G
    {6, {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y}},    // BT.601 (525 lines)
    {7, {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y}},    // SMPTE 240M
    {8, {0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316}},    // generic film
    {9, {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, kD65x, kD65y}},    // BT.2020, BT.2100
    {11, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}},   // DCI-P3
    {12, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, kD65x, kD65y}},   // Display P3
    {22, {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, kD65x, kD65y}},   // EBU Tech 3213
};
constexpr int kBt709 = 1, kBt2020 = 9;
constexpr int kPq = 16, kHlg = 18;

const TPrimaries* PrimariesOf(int Code)
{
    for (const TPrimaries& p : kPrimaries)
        if (p.Code == Code) return &p;
    return nullptr;
}

// The curve from the samples to linear light, as a LittleCMS parametric curve: its type and
// parameters. Type 1 is a plain power; type 4 sRGB's curve.
struct TCurve {
    int Type;
    std::array<double, 5> Params;
};
constexpr TCurve kSrgbCurve = {4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}};

TCurve CurveOf(int Transfer)
{
    switch (Transfer) {
    case 4: return {1, {2.2}};
    case 5: return {1, {2.8}};
    case 8: return {1, {1.0}};
    case 17: return {1, {2.6}};
    default: return kSrgbCurve;
    }
}

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct CurveFreer {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};

// An ICC profile of these primaries and this curve, as LittleCMS writes it.
QByteArray MadeProfile(const std::array<double, 8>& Xy, const TCurve& Curve)
{
    const cmsCIExyY white = {Xy[6], Xy[7], 1.0};
    const cmsCIExyYTRIPLE primaries = {{Xy[0], Xy[1], 1.0}, {Xy[2], Xy[3], 1.0}, {Xy[4], Xy[5], 1.0}};
    const std::unique_ptr<cmsToneCurve, CurveFreer> curve(cmsBuildParametricToneCurve(nullptr, Curve.Type, Curve.Params.data()));
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const std::unique_ptr<void, ProfileCloser> profile(cmsCreateRGBProfile(&white, &primaries, curves));
    if (!profile) return {};
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    return bytes;
}

} // namespace

TSrgbRule SrgbRuleOf(const TCodedColour& Colour)
{
    TSrgbRule rule;
    if (!Colour.Icc.isEmpty()) {
        rule.Profile = Colour.Icc;
        return rule;
    }
    const TPrimaries* primaries = PrimariesOf(Colour.Primaries);
    if (Colour.Transfer == kPq || Colour.Transfer == kHlg) {
        THdrSource source;
        source.Transfer = Colour.Transfer == kPq ? THdrTransfer::Pq : THdrTransfer::Hlg;
        source.Primaries = (primaries ? primaries : PrimariesOf(kBt2020))->Xy;
        rule.Hdr = source;
        return rule;
    }
    if (!primaries) primaries = PrimariesOf(kBt709);
    const TCurve curve = CurveOf(Colour.Transfer);
    const bool srgbCurve = curve.Type == kSrgbCurve.Type;
    if (primaries->Code == kBt709 && srgbCurve) return rule;
    rule.Profile = MadeProfile(primaries->Xy, curve);
    return rule;
}
