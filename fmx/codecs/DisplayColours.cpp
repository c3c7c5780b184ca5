#include "fmx/codecs/DisplayColours.h"

#include "fmx/imaging/Simd.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <bit>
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

// The output tables are indexed by the bits of linear light as a float: its exponent and the
// top kMantissaBits of its mantissa. The steps are then even in the logarithm of light, fine
// near black, where a display's curve is steepest, and at white alike (a step is at most a
// quarter of a level for gammas from 1 up). Light below 2^-kOctaves (well under half a level
// on any display gamma up to 3) shares the lowest step; light of 1 and above has the last.
constexpr int kMantissaBits = 9;
constexpr int kOctaves = 26;
constexpr int kSteps = kOctaves << kMantissaBits;   // the index of 1.0
constexpr int kIndexShift = 23 - kMantissaBits;
constexpr std::uint32_t kIndexBase = std::uint32_t{127 - kOctaves} << kMantissaBits;
constexpr float kLowest = std::bit_cast<float>(kIndexBase << kIndexShift);   // 2^-kOctaves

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

// From sRGB to a matrix-and-curves display without LittleCMS's per-pixel pipeline: each input
// channel's share of the three output channels (sRGB's level to linear light, times its column
// of the matrix from sRGB's primaries to the display's) by a table, the three shares added, and
// a table per output channel from linear light (by the bits of the float) to the display's level.
struct TDisplayColours::Tables {
    // Per input channel in the bitmap's byte order (B, G, R) and level: its linear light's share
    // of the output channels (B, G, R) and a zero, ready to add as four floats.
    alignas(16) std::array<std::array<std::array<float, 4>, 256>, 3> share{};
    std::array<std::array<uchar, kSteps + 1>, 3> encoded{};   // per output channel (B, G, R)

    static std::unique_ptr<Tables> Of(cmsHPROFILE Srgb, cmsHPROFILE Display)
    {
        if (!cmsIsMatrixShaper(Display)) return {};
        TMatrix from{}, to{}, toInverse{};
        if (!Colorants(Srgb, from) || !Colorants(Display, to) || !Inverted(to, toInverse)) return {};
        auto t = std::make_unique<Tables>();
        // m[r][c]: the display's channel r (R, G, B) from sRGB's linear channel c.
        TMatrix m{};
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                m[r][c] = toInverse[r][0] * from[0][c] + toInverse[r][1] * from[1][c] + toInverse[r][2] * from[2][c];
        for (int v = 0; v < 256; ++v) {
            const double linear = SrgbLinear(v);
            for (std::size_t in = 0; in < 3; ++in)
                for (std::size_t out = 0; out < 3; ++out)
                    t->share[in][static_cast<std::size_t>(v)][out] = static_cast<float>(m[2 - out][2 - in] * linear);
        }
        // The display's curves, turned round: from linear light back to its levels, each step
        // taking the level at the light in its middle.
        const auto middle = [](int Step) -> double {
            const auto bits = (kIndexBase + static_cast<std::uint32_t>(Step)) << kIndexShift;
            return Step == kSteps ? 1.0 : (double(std::bit_cast<float>(bits)) + std::bit_cast<float>(bits + (1u << kIndexShift))) / 2;
        };
        const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (std::size_t c = 0; c < 3; ++c) {
            const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(Display, curves[c]));
            if (!curve) return {};
            auto& out = t->encoded[2 - c];
            // Where the curve rises all the way, the light at which each level begins (the
            // curve halfway from the level below) says every step's level: the count of levels
            // begun by its light. Otherwise each step asks the curve turned round.
            std::array<double, 256> begins{};
            bool rising = true;
            for (std::size_t k = 1; k < 256; ++k) {
                begins[k] = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>((double(k) - 0.5) / 255.0));
                rising = rising && (k == 1 || begins[k] > begins[k - 1]);
            }
            if (rising) {
                std::size_t level = 0;
                for (int i = 0; i <= kSteps; ++i) {
                    while (level < 255 && begins[level + 1] <= middle(i)) ++level;
                    out[static_cast<std::size_t>(i)] = static_cast<uchar>(level);
                }
            } else {
                const TCurve reversed(cmsReverseToneCurveEx(4096, curve));
                if (!reversed) return {};
                for (int i = 0; i <= kSteps; ++i) {
                    const double level = cmsEvalToneCurveFloat(reversed.get(), static_cast<cmsFloat32Number>(middle(i))) * 255.0;
                    out[static_cast<std::size_t>(i)] = static_cast<uchar>(std::clamp(level + 0.5, 0.0, 255.0));
                }
            }
            // A curve steeper than the steps anywhere (a display whose black is above zero
            // starts its levels at a light above zero, where the steps are no finer) would be off
            // by more than a level between the colours the agreement check samples.
            for (std::size_t i = 1; i < out.size(); ++i)
                if (std::abs(int(out[i]) - int(out[i - 1])) > 1) return {};
        }
        return t;
    }

    void Convert(const uchar* In, uchar* Out, int W) const
    {
        for (int x = 0; x < W; ++x, In += 4, Out += 4) {
            std::uint32_t at[3];   // blue, green, red
#if LUMENFOLD_SSE2
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_load_ps(share[0][In[0]].data()), _mm_load_ps(share[1][In[1]].data())),
                                          _mm_load_ps(share[2][In[2]].data()));
            const __m128 light = _mm_min_ps(_mm_max_ps(sum, _mm_set1_ps(kLowest)), _mm_set1_ps(1.0f));
            // Each index fits in the low half of its lane.
            const __m128i index = _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(light), kIndexShift),
                                                _mm_set1_epi32(static_cast<int>(kIndexBase)));
            at[0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(index)) & 0xFFFF;
            at[1] = static_cast<std::uint32_t>(_mm_extract_epi16(index, 2));
            at[2] = static_cast<std::uint32_t>(_mm_extract_epi16(index, 4));
#else
            for (std::size_t c = 0; c < 3; ++c) {
                const float sum = share[0][In[0]][c] + share[1][In[1]][c] + share[2][In[2]][c];
                at[c] = (std::bit_cast<std::uint32_t>(std::min(std::max(sum, kLowest), 1.0f)) >> kIndexShift) - kIndexBase;
            }
#endif
            // Stored whole: In may be Out, and its alpha is read before its place is written.
            const std::uint32_t pixel = encoded[0][at[0]] | encoded[1][at[1]] << 8 | encoded[2][at[2]] << 16 |
                                        std::uint32_t{In[3]} << 24;
            std::memcpy(Out, &pixel, 4);
        }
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
