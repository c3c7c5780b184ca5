#include "fmx/codecs/ColourProfile.h"

#include "fmx/imaging/Simd.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using TProfile = std::unique_ptr<void, ProfileCloser>;

struct TransformCloser {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using TTransform = std::unique_ptr<void, TransformCloser>;

// LittleCMS reports a damaged profile through this handler; the profile is then just not used.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

bool DescribesSrgb(cmsHPROFILE profile)
{
    char description[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description);
    return std::strstr(description, "sRGB") != nullptr;
}

bool Opaque(const uchar* Row, int W)
{
    for (int x = 0; x < W; ++x)
        if (Row[x * 4 + 3] != 255) return false;
    return true;
}

void Unpremultiplied(const uchar* In, uchar* Out, int W)
{
    for (int x = 0; x < W; ++x, In += 4, Out += 4) {
        const int a = In[3];
        for (int c = 0; c < 3; ++c) Out[c] = a == 0 ? 0 : static_cast<uchar>(std::min(255, (In[c] * 255 + a / 2) / a));
        Out[3] = 255;
    }
}

// Out (opaque, converted) given the alpha of Alpha again, premultiplied.
void Premultiplied(const uchar* Alpha, uchar* Out, int W)
{
    for (int x = 0; x < W; ++x, Alpha += 4, Out += 4) {
        const int a = Alpha[3];
        for (int c = 0; c < 3; ++c) Out[c] = static_cast<uchar>((Out[c] * a + 127) / 255);
        Out[3] = static_cast<uchar>(a);
    }
}

// Runs Work over the rows [0, Height) in two halves, the second on a thread of its own.
template <class F>
void InTwoHalves(int Height, F Work)
{
    const int half = Height / 2;
    std::jthread other([&] { Work(half, Height); });
    Work(0, half);
}

// A profile of red, green and blue primaries and a tone curve each (what camera, Adobe RGB,
// ProPhoto and Display P3 profiles are), converted to sRGB without LittleCMS's per-pixel
// pipeline: a table to linear light per channel, a 3 x 3 matrix, a table back to sRGB's curve.
constexpr int kLinearSteps = 16384;

bool Colorants(cmsHPROFILE Profile, double (&M)[3][3])
{
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, tags[c]));
        if (!xyz) return false;
        M[0][c] = xyz->X, M[1][c] = xyz->Y, M[2][c] = xyz->Z;
    }
    return true;
}

// From the profile connection space (XYZ, D50) to sRGB's linear red, green and blue: the inverse
// of sRGB's primaries adapted to D50 (Bradford), as sRGB profiles hold them.
constexpr double kFromD50[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                   {-0.9787684, 1.9161415, 0.0334540},
                                   {0.0719453, -0.2289914, 1.4052427}};

} // namespace

struct TSrgbRows::MatrixShaper {
    std::array<std::array<float, 256>, 3> linear{};   // per channel (R, G, B): stored level to linear light
    float m[3][3]{};                                  // linear light to sRGB's linear light
    std::array<uchar, kLinearSteps + 1> encoded{};    // sRGB linear light (in steps) to its level

    // The conversion by tables, or none when the profiles are not of that kind.
    static std::unique_ptr<MatrixShaper> Of(cmsHPROFILE Source)
    {
        if (!cmsIsMatrixShaper(Source)) return {};
        double from[3][3];
        if (!Colorants(Source, from)) return {};
        auto t = std::make_unique<MatrixShaper>();
        const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (int c = 0; c < 3; ++c) {
            const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(Source, curves[c]));
            if (!curve) return {};
            for (int v = 0; v < 256; ++v)
                t->linear[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)] =
                    cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v / 255.0));
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t->m[r][c] = static_cast<float>(kFromD50[r][0] * from[0][c] + kFromD50[r][1] * from[1][c] + kFromD50[r][2] * from[2][c]);
        // sRGB's own curve, from linear light back to levels.
        for (int i = 0; i <= kLinearSteps; ++i) {
            const double v = double(i) / kLinearSteps;
            const double level = (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255.0;
            t->encoded[static_cast<std::size_t>(i)] = static_cast<uchar>(std::clamp(level + 0.5, 0.0, 255.0));
        }
        return t;
    }

    void Convert(const uchar* In, uchar* Out, int W) const
    {
#if LUMENFOLD_SSE2
        // One pixel's three sums at once: each linear channel times its column of the matrix
        // (in the bitmap's order: blue, green, red).
        const __m128 red = _mm_setr_ps(m[2][0], m[1][0], m[0][0], 0), green = _mm_setr_ps(m[2][1], m[1][1], m[0][1], 0),
                     blue = _mm_setr_ps(m[2][2], m[1][2], m[0][2], 0);
        const __m128 zero = _mm_setzero_ps(), steps = _mm_set1_ps(float(kLinearSteps)), half = _mm_set1_ps(0.5f);
        for (int x = 0; x < W; ++x, In += 4, Out += 4) {
            __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(red, _mm_set1_ps(linear[0][In[2]])),
                                             _mm_mul_ps(green, _mm_set1_ps(linear[1][In[1]]))),
                                  _mm_mul_ps(blue, _mm_set1_ps(linear[2][In[0]])));
            v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(v, steps), zero), steps);
            const __m128i at = _mm_cvttps_epi32(_mm_add_ps(v, half));
            // The pixel is stored whole: four byte stores to a fresh bitmap cost more than the sums.
            const std::uint32_t pixel = encoded[static_cast<std::size_t>(_mm_cvtsi128_si32(at))] |
                                        encoded[static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(at, 4)))] << 8 |
                                        encoded[static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(at, 8)))] << 16 |
                                        std::uint32_t{In[3]} << 24;
            std::memcpy(Out, &pixel, 4);
        }
#else
        const auto level = [&](float v) {
            v = std::clamp(v * kLinearSteps, 0.0f, float(kLinearSteps));
            return encoded[static_cast<std::size_t>(v + 0.5f)];
        };
        for (int x = 0; x < W; ++x, In += 4, Out += 4) {
            const float r = linear[0][In[2]], g = linear[1][In[1]], b = linear[2][In[0]];
            const uchar a = In[3];
            Out[2] = level(m[0][0] * r + m[0][1] * g + m[0][2] * b);
            Out[1] = level(m[1][0] * r + m[1][1] * g + m[1][2] * b);
            Out[0] = level(m[2][0] * r + m[2][1] * g + m[2][2] * b);
            Out[3] = a;
        }
#endif
    }
};

void TSrgbRows::TransformDeleter::operator()(void* t) const { cmsDeleteTransform(t); }

TSrgbRows::TSrgbRows(const QByteArray& Profile, TRowKind Kind)
{
    if (Profile.isEmpty()) return;
    static const bool quiet = [] {
        cmsSetLogErrorHandler(Quiet);
        return true;
    }();
    (void)quiet;
    const TProfile source(cmsOpenProfileFromMem(Profile.constData(), static_cast<cmsUInt32Number>(Profile.size())));
    if (!source || DescribesSrgb(source.get())) return;
    const TProfile srgb(cmsCreate_sRGBProfile());
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (Kind == TRowKind::OpaqueBgra && space == cmsSigRgbData) {
        // The alpha byte is left as the row has it: 255.
        // The tables when they agree with LittleCMS's exact (unoptimised) transform, which is
        // quick to make for the check; LittleCMS's optimised transform otherwise.
        const TTransform exact(cmsCreateTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                                  cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
        if (exact) fast_ = Agreeing(MatrixShaper::Of(source.get()), exact.get());
        if (!fast_)
            transform_.reset(cmsCreateTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                                cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
    } else if (Kind == TRowKind::OpaqueBgra && space == cmsSigGrayData) {
        // A grey picture's pixels have equal channels: each of the 256 levels is converted once.
        transform_.reset(cmsCreateTransform(source.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
        if (!transform_) return;
        std::array<uchar, 256> levels{};
        for (int i = 0; i < 256; ++i) levels[static_cast<std::size_t>(i)] = static_cast<uchar>(i);
        cmsDoTransform(transform_.get(), levels.data(), greyLevels_.data(), 256);
        grey_ = true;
    } else if (Kind != TRowKind::OpaqueBgra && space == cmsSigCmykData) {
        // Four bytes in, four out: the fourth is made opaque after the transform.
        inks_ = true;
        transform_.reset(cmsCreateTransform(source.get(), Kind == TRowKind::InvertedCmyk ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                            srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    }
}

TSrgbRows::~TSrgbRows() = default;

// Fast, when it gives what Exact gives (each channel within one level) over a grid of colours
// that reaches every corner of the cube; otherwise none.
std::unique_ptr<TSrgbRows::MatrixShaper> TSrgbRows::Agreeing(std::unique_ptr<MatrixShaper> Fast, void* Exact)
{
    if (!Fast) return Fast;
    constexpr int kSteps = 18;   // levels 0, 15, ..., 255 on each channel
    std::vector<uchar> grid;
    for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b)
                grid.insert(grid.end(), {static_cast<uchar>(b * 15), static_cast<uchar>(g * 15), static_cast<uchar>(r * 15), 255});
    const int n = static_cast<int>(grid.size() / 4);
    std::vector<uchar> ours(grid.size()), theirs(grid.size());
    Fast->Convert(grid.data(), ours.data(), n);
    cmsDoTransform(Exact, grid.data(), theirs.data(), static_cast<cmsUInt32Number>(n));
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (std::abs(int(ours[i]) - int(theirs[i])) > 1) return {};
    return Fast;
}

void TSrgbRows::Convert(const uchar* In, uchar* Out, int W) const
{
    if (grey_) {
        for (int x = 0; x < W; ++x, In += 4, Out += 4) {
            const uchar* c = &greyLevels_[static_cast<std::size_t>(In[0]) * 3];
            Out[0] = c[2];
            Out[1] = c[1];
            Out[2] = c[0];
            Out[3] = 255;
        }
        return;
    }
    if (fast_) {
        fast_->Convert(In, Out, W);
        return;
    }
    cmsDoTransform(transform_.get(), In, Out, static_cast<cmsUInt32Number>(W));
    if (inks_)
        for (int x = 0; x < W; ++x) Out[x * 4 + 3] = 255;
}

bool ConvertToSrgb(QImage& Picture, const QByteArray& Profile)
{
    if (Profile.isEmpty() || Picture.isNull() || Picture.format() != QImage::Format_ARGB32_Premultiplied) return false;
    const TSrgbRows rows(Profile, TRowKind::OpaqueBgra);
    if (!rows) return false;
    const int w = Picture.width(), h = Picture.height();
    Picture.detach();
    InTwoHalves(h, [&](int from, int to) {
        std::vector<uchar> straight(static_cast<std::size_t>(w) * 4);
        for (int y = from; y < to; ++y) {
            uchar* row = Picture.scanLine(y);
            if (Opaque(row, w)) {
                rows.Convert(row, row, w);
                continue;
            }
            // The profile describes the colours, not colours times coverage.
            Unpremultiplied(row, straight.data(), w);
            rows.Convert(straight.data(), straight.data(), w);
            Premultiplied(row, straight.data(), w);
            std::memcpy(row, straight.data(), static_cast<std::size_t>(w) * 4);
        }
    });
    return true;
}
