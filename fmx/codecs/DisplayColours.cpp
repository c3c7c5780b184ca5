#include "fmx/codecs/DisplayColours.h"

#include "fmx/imaging/Simd.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

struct CurveFreer {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using TCurve = std::unique_ptr<cmsToneCurve, CurveFreer>;

// LittleCMS reports a damaged profile through this handler; the profile is then just not used.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE;

// Frames of more pixels than this convert on two threads.
constexpr qint64 kTwoThreadPixels = 1 << 17;

// The output tables are indexed by the square root of linear light in this many steps: even
// steps of the root are fine enough near black, where a display's curve is steepest, and at
// white alike (a step is at most about an eighth of a level for gammas from 1 to 2.6).
constexpr int kRootSteps = 4096;

// A 3 x 3 matrix, rows by columns.
using TMatrix = std::array<std::array<double, 3>, 3>;

// The profile's red, green and blue colorants (XYZ, D50) as the matrix's columns.
bool Colorants(cmsHPROFILE Profile, TMatrix& M)
{
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, tags[c]));
        if (!xyz) return false;
        M[0][c] = xyz->X, M[1][c] = xyz->Y, M[2][c] = xyz->Z;
    }
    return true;
}

bool Inverted(const TMatrix& M, TMatrix& Out)
{
    const double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                       M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                       M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    if (!std::isfinite(det) || std::abs(det) < 1e-9) return false;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) {
            // The cofactor of (c, r), transposed into place.
            const std::size_t r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            Out[r][c] = (M[r1][c1] * M[r2][c2] - M[r1][c2] * M[r2][c1]) / det;
        }
    return true;
}

// sRGB's curve, from a level to linear light.
float SrgbLinear(int Level)
{
    const double v = Level / 255.0;
    return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

// Runs Work over the rows [0, Height) in two halves, the second on a thread of its own.
template <class F>
void InTwoHalves(int Height, F Work)
{
    const int half = Height / 2;
    std::jthread other([&] { Work(half, Height); });
    Work(0, half);
}

// Colours that reach every corner of the cube: levels 0, 15, ..., 255 on each channel, opaque,
// in the bitmap's byte order.
std::vector<uchar> Grid()
{
    constexpr int kSteps = 18;
    std::vector<uchar> grid;
    grid.reserve(kSteps * kSteps * kSteps * 4);
    for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b)
                grid.insert(grid.end(), {static_cast<uchar>(b * 15), static_cast<uchar>(g * 15), static_cast<uchar>(r * 15), 255});
    return grid;
}

bool WithinALevel(const std::vector<uchar>& A, const std::vector<uchar>& B)
{
    for (std::size_t i = 0; i < A.size(); ++i)
        if (std::abs(int(A[i]) - int(B[i])) > 1) return false;
    return true;
}

} // namespace

// From sRGB to a matrix-and-curves display without LittleCMS's per-pixel pipeline: sRGB's
// levels to linear light by a table, one 3 x 3 matrix from sRGB's primaries to the display's,
// and a table per channel from the root of linear light to the display's level.
struct TDisplayColours::Tables {
    std::array<float, 256> linear{};                              // sRGB level to linear light
    float m[3][3]{};                                              // sRGB's linear light to the display's
    std::array<std::array<uchar, kRootSteps + 1>, 3> encoded{};   // per output channel (B, G, R)

    static std::unique_ptr<Tables> Of(cmsHPROFILE Srgb, cmsHPROFILE Display)
    {
        if (!cmsIsMatrixShaper(Display)) return {};
        TMatrix from{}, to{}, toInverse{};
        if (!Colorants(Srgb, from) || !Colorants(Display, to) || !Inverted(to, toInverse)) return {};
        auto t = std::make_unique<Tables>();
        for (int v = 0; v < 256; ++v) t->linear[static_cast<std::size_t>(v)] = SrgbLinear(v);
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                t->m[r][c] = static_cast<float>(toInverse[r][0] * from[0][c] + toInverse[r][1] * from[1][c] +
                                                toInverse[r][2] * from[2][c]);
        // The display's curves, turned round: from linear light back to its levels.
        const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (std::size_t c = 0; c < 3; ++c) {
            const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(Display, curves[c]));
            if (!curve) return {};
            const TCurve reversed(cmsReverseToneCurveEx(4096, curve));
            if (!reversed) return {};
            auto& out = t->encoded[2 - c];
            for (int i = 0; i <= kRootSteps; ++i) {
                const double root = double(i) / kRootSteps;
                const double level = cmsEvalToneCurveFloat(reversed.get(), static_cast<cmsFloat32Number>(root * root)) * 255.0;
                out[static_cast<std::size_t>(i)] = static_cast<uchar>(std::clamp(level + 0.5, 0.0, 255.0));
                // A curve steeper than the steps anywhere (a display whose black is above zero
                // starts its levels at a light above zero, where the root does not spread
                // them) would be off by more than a level between the colours the agreement
                // check samples.
                if (i > 0 && std::abs(int(out[static_cast<std::size_t>(i)]) - int(out[static_cast<std::size_t>(i) - 1])) > 1)
                    return {};
            }
        }
        return t;
    }

    void Convert(const uchar* In, uchar* Out, int W) const
    {
#if LUMENFOLD_SSE2
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), steps = _mm_set1_ps(float(kRootSteps)),
                     half = _mm_set1_ps(0.5f);
        // The root of a linear sum, clipped to [0, 1], as an index into the output tables.
        const auto index = [&](__m128 v) {
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sqrt_ps(_mm_min_ps(_mm_max_ps(v, zero), one)), steps), half));
        };
        // Four pixels at a time, a channel to a register: each output channel is its row of the
        // matrix times the three linear channels.
        struct Row {
            __m128 r, g, b;
        };
        const auto row = [](const float (&m)[3]) { return Row{_mm_set1_ps(m[0]), _mm_set1_ps(m[1]), _mm_set1_ps(m[2])}; };
        const Row toRed = row(m[0]), toGreen = row(m[1]), toBlue = row(m[2]);
        const auto sum = [](const Row& k, __m128 r, __m128 g, __m128 b) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(k.r, r), _mm_mul_ps(k.g, g)), _mm_mul_ps(k.b, b));
        };
        const auto four = [&](const uchar* p, int channel) {
            return _mm_setr_ps(linear[p[channel]], linear[p[channel + 4]], linear[p[channel + 8]], linear[p[channel + 12]]);
        };
        int x = 0;
        for (; x + 4 <= W; x += 4, In += 16, Out += 16) {
            const __m128 r = four(In, 2), g = four(In, 1), b = four(In, 0);
            alignas(16) std::int32_t at[3][4];   // blue, green, red
            _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), index(sum(toBlue, r, g, b)));
            _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), index(sum(toGreen, r, g, b)));
            _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), index(sum(toRed, r, g, b)));
            // Each pixel is stored whole (In may be Out: its alpha is read before its place is written).
            for (std::size_t i = 0; i < 4; ++i) {
                const std::uint32_t pixel = encoded[0][static_cast<std::size_t>(at[0][i])] |
                                            encoded[1][static_cast<std::size_t>(at[1][i])] << 8 |
                                            encoded[2][static_cast<std::size_t>(at[2][i])] << 16 |
                                            std::uint32_t{In[i * 4 + 3]} << 24;
                std::memcpy(Out + i * 4, &pixel, 4);
            }
        }
        // The last few one at a time, by the same sums in the lowest lane.
        for (; x < W; ++x, In += 4, Out += 4) {
            const __m128 r = _mm_set_ss(linear[In[2]]), g = _mm_set_ss(linear[In[1]]), b = _mm_set_ss(linear[In[0]]);
            const std::uint32_t pixel = encoded[0][static_cast<std::size_t>(_mm_cvtsi128_si32(index(sum(toBlue, r, g, b))))] |
                                        encoded[1][static_cast<std::size_t>(_mm_cvtsi128_si32(index(sum(toGreen, r, g, b))))] << 8 |
                                        encoded[2][static_cast<std::size_t>(_mm_cvtsi128_si32(index(sum(toRed, r, g, b))))] << 16 |
                                        std::uint32_t{In[3]} << 24;
            std::memcpy(Out, &pixel, 4);
        }
#else
        const auto level = [&](std::size_t channel, float v) {
            v = std::sqrt(std::clamp(v, 0.0f, 1.0f));
            return encoded[channel][static_cast<std::size_t>(v * kRootSteps + 0.5f)];
        };
        for (int x = 0; x < W; ++x, In += 4, Out += 4) {
            const float r = linear[In[2]], g = linear[In[1]], b = linear[In[0]];
            const uchar a = In[3];
            Out[2] = level(2, m[0][0] * r + m[0][1] * g + m[0][2] * b);
            Out[1] = level(1, m[1][0] * r + m[1][1] * g + m[1][2] * b);
            Out[0] = level(0, m[2][0] * r + m[2][1] * g + m[2][2] * b);
            Out[3] = a;
        }
#endif
    }
};

void TDisplayColours::TransformDeleter::operator()(void* t) const { cmsDeleteTransform(t); }

TDisplayColours::TDisplayColours(const QByteArray& Profile)
{
    if (Profile.isEmpty()) return;
    static const bool quiet = [] {
        cmsSetLogErrorHandler(Quiet);
        return true;
    }();
    (void)quiet;
    const TProfile display(cmsOpenProfileFromMem(Profile.constData(), static_cast<cmsUInt32Number>(Profile.size())));
    if (!display || cmsGetColorSpace(display.get()) != cmsSigRgbData) return;
    const TProfile srgb(cmsCreate_sRGBProfile());
    // LittleCMS's exact (unoptimised) transform is quick to make: the reference for the tables,
    // and for telling whether the profile changes anything at all.
    const TTransform exact(cmsCreateTransform(srgb.get(), TYPE_BGRA_8, display.get(), TYPE_BGRA_8, kIntent,
                                              kFlags | cmsFLAGS_NOOPTIMIZE));
    if (!exact) return;
    const std::vector<uchar> grid = Grid();
    const auto n = static_cast<cmsUInt32Number>(grid.size() / 4);
    std::vector<uchar> theirs(grid.size());
    cmsDoTransform(exact.get(), grid.data(), theirs.data(), n);
    if (WithinALevel(grid, theirs)) return;
    if (auto tables = Tables::Of(srgb.get(), display.get())) {
        std::vector<uchar> ours(grid.size());
        tables->Convert(grid.data(), ours.data(), static_cast<int>(n));
        if (WithinALevel(ours, theirs)) {
            tables_ = std::move(tables);
            return;
        }
    }
    transform_.reset(cmsCreateTransform(srgb.get(), TYPE_BGRA_8, display.get(), TYPE_BGRA_8, kIntent, kFlags));
}

TDisplayColours::~TDisplayColours() = default;

void TDisplayColours::Convert(const uchar* In, uchar* Out, int W) const
{
    if (tables_)
        tables_->Convert(In, Out, W);
    else if (transform_)
        cmsDoTransform(transform_.get(), In, Out, static_cast<cmsUInt32Number>(W));
    else if (In != Out)
        std::memcpy(Out, In, static_cast<std::size_t>(W) * 4);
}

void TDisplayColours::ConvertFrame(QImage& Frame) const { ConvertAreas(Frame, Frame, {Frame.rect()}); }

void TDisplayColours::ConvertAreas(const QImage& From, QImage& To, const std::vector<QRect>& Areas) const
{
    if (!*this || From.isNull() || From.depth() != 32 || To.size() != From.size() || To.depth() != 32) return;
    // The rows are reached through pointers taken here: QImage's own accessors are not for two
    // threads at once. To's first, as taking them may detach it from From.
    uchar* const out = To.bits();
    const uchar* const in = From.constBits();
    const qsizetype inStride = From.bytesPerLine(), outStride = To.bytesPerLine();
    // The rows of all the areas one after another, the work split between the threads by them.
    std::vector<QRect> areas;
    qint64 pixels = 0;
    int rows = 0;
    for (const QRect& a : Areas) {
        const QRect r = a & From.rect();
        if (r.isEmpty()) continue;
        areas.push_back(r);
        pixels += static_cast<qint64>(r.width()) * r.height();
        rows += r.height();
    }
    const auto work = [&](int Begin, int End) {
        int first = 0;
        for (const QRect& r : areas) {
            const int from = std::max(Begin - first, 0), to = std::min(End - first, r.height());
            for (int y = from; y < to; ++y) {
                const qsizetype row = static_cast<qsizetype>(r.top() + y), x = static_cast<qsizetype>(r.left()) * 4;
                Convert(in + row * inStride + x, out + row * outStride + x, r.width());
            }
            first += r.height();
        }
    };
    if (pixels > kTwoThreadPixels && rows > 1)
        InTwoHalves(rows, work);
    else
        work(0, rows);
}
