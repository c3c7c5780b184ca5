#include "fmx/codecs/jp2/Jp2Pixels.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Precisions up to this many bits convert through a table of every level.
constexpr int kMostTableBits = 16;
// Beyond this many bits a sample does not fit the arithmetic here; the standard allows 38.
constexpr int kMostBits = 30;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Where a decoded component's samples start on its own grid at the decoded resolution: the
// library gives the start at full resolution and the sizes at the decoded one.
std::int64_t FirstColumn(const opj_image_comp_t& c) { return (std::int64_t{c.x0} + (std::int64_t{1} << c.factor) - 1) >> c.factor; }
std::int64_t FirstRow(const opj_image_comp_t& c) { return (std::int64_t{c.y0} + (std::int64_t{1} << c.factor) - 1) >> c.factor; }

uchar Times(int c, int a) { return static_cast<uchar>((c * a + 127) / 255); }

} // namespace

TJ2kPixels::~TJ2kPixels() = default;

std::unique_ptr<TJ2kPixels> TJ2kPixels::For(const opj_image_t& Image, std::string& Why)
{
    const int count = static_cast<int>(Image.numcomps);
    if (count < 1 || !Image.comps) {
        Why = "JPEG 2000: no components to make pixels of";
        return nullptr;
    }
    auto p = std::make_unique<TJ2kPixels>();
    for (int c = 0; c < count; ++c)
        if (Image.comps[c].alpha != 0) {
            p->alpha_ = c;
            p->premultiplied_ = Image.comps[c].alpha == 2;
            break;
        }
    // Without channel definitions, the second of two components and the fourth of four are
    // alpha (grey and alpha, RGB and alpha), as the reference decoder writes them.
    if (p->alpha_ < 0 && (count == 2 || (count == 4 && Image.color_space != OPJ_CLRSPC_CMYK))) p->alpha_ = count - 1;
    std::vector<int> colours;
    for (int c = 0; c < count; ++c)
        if (c != p->alpha_) colours.push_back(c);
    if (colours.empty()) {
        Why = "JPEG 2000: no colour component";
        return nullptr;
    }
    const auto subsampled = [&Image](int c) { return Image.comps[c].dx != 1 || Image.comps[c].dy != 1; };
    switch (Image.color_space) {
    case OPJ_CLRSPC_EYCC:
        Why = "JPEG 2000: e-sYCC colour is not supported";
        return nullptr;
    case OPJ_CLRSPC_CMYK:
        if (colours.size() < 4) {
            Why = "JPEG 2000: CMYK colour with fewer than four components";
            return nullptr;
        }
        p->model_ = TModel::Cmyk;
        break;
    case OPJ_CLRSPC_SYCC:
        if (colours.size() < 3) {
            Why = "JPEG 2000: sYCC colour with fewer than three components";
            return nullptr;
        }
        p->model_ = TModel::Sycc;
        break;
    case OPJ_CLRSPC_GRAY:
        p->model_ = TModel::Grey;
        break;
    default:
        // Three colour components of an unstated kind whose second and third are spaced wider
        // than the first are luma and chroma: a codestream alone does not say so.
        p->model_ = colours.size() < 3 ? TModel::Grey
                    : Image.color_space != OPJ_CLRSPC_SRGB && !subsampled(colours[0]) &&
                              (subsampled(colours[1]) || subsampled(colours[2]))
                        ? TModel::Sycc
                        : TModel::Rgb;
        break;
    }
    p->colours_ = p->model_ == TModel::Grey ? 1 : p->model_ == TModel::Cmyk ? 4 : 3;
    std::copy_n(colours.begin(), p->colours_, p->colour_.begin());

    p->levels_.resize(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const opj_image_comp_t& comp = Image.comps[c];
        const int bits = static_cast<int>(comp.prec);
        if (bits < 1 || bits > kMostBits) {
            Why = "JPEG 2000: components of " + std::to_string(bits) + " bits are not supported";
            return nullptr;
        }
        TLevels& l = p->levels_[static_cast<std::size_t>(c)];
        l.Most = static_cast<int>((std::int64_t{1} << bits) - 1);
        l.Offset = comp.sgnd ? 1 << (bits - 1) : 0;
        if (l.Most != 255 && bits <= kMostTableBits) {
            l.Table.resize(static_cast<std::size_t>(l.Most) + 1);
            for (int v = 0; v <= l.Most; ++v)
                l.Table[static_cast<std::size_t>(v)] = static_cast<uchar>((static_cast<long long>(v) * 255 + l.Most / 2) / l.Most);
        }
    }
    if (Image.icc_profile_buf && Image.icc_profile_len > 0 && (p->model_ == TModel::Rgb || p->model_ == TModel::Grey)) {
        p->profile_ = std::make_unique<TSrgbRows>(
            QByteArray(reinterpret_cast<const char*>(Image.icc_profile_buf), static_cast<qsizetype>(Image.icc_profile_len)),
            TRowKind::OpaqueBgra);
        if (!*p->profile_) p->profile_.reset();
    }
    p->spread_.resize(static_cast<std::size_t>(count));
    return p;
}

bool TJ2kPixels::Holds(const opj_image_t& Band, int X0, int W, int Y0, int H) const
{
    if (Band.numcomps != levels_.size() || !Band.comps) return false;
    for (int i = 0; i <= colours_; ++i) {
        const int c = i < colours_ ? colour_[static_cast<std::size_t>(i)] : alpha_;
        if (c < 0) continue;
        const opj_image_comp_t& comp = Band.comps[c];
        if (!comp.data || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0) return false;
        // A component on every grid point must cover the band exactly; one spaced wider may
        // miss a grid point at either edge, which takes its neighbour's sample.
        const std::int64_t slack = comp.dx == 1 && comp.dy == 1 ? 0 : 1;
        const std::int64_t col0 = FirstColumn(comp), row0 = FirstRow(comp);
        const std::int64_t firstCol = FloorDiv(X0, comp.dx) - col0, lastCol = FloorDiv(X0 + W - 1, comp.dx) - col0;
        const std::int64_t firstRow = FloorDiv(Y0, comp.dy) - row0, lastRow = FloorDiv(Y0 + H - 1, comp.dy) - row0;
        if (firstCol < -slack || lastCol >= std::int64_t{comp.w} + slack || firstRow < -slack ||
            lastRow >= std::int64_t{comp.h} + slack)
            return false;
    }
    return true;
}

const int* TJ2kPixels::Samples(const opj_image_t& Band, int Index, int X0, int W, int Y)
{
    const opj_image_comp_t& comp = Band.comps[Index];
    const std::int64_t row = std::clamp<std::int64_t>(FloorDiv(Y, comp.dy) - FirstRow(comp), 0, std::int64_t{comp.h} - 1);
    const int* samples = comp.data + row * comp.w;
    const std::int64_t col0 = FirstColumn(comp), first = std::int64_t{X0} - col0;
    if (comp.dx == 1 && first >= 0 && first + W <= comp.w) return samples + first;
    std::vector<int>& spread = spread_[static_cast<std::size_t>(Index)];
    spread.resize(static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x) {
        const std::int64_t col = std::clamp<std::int64_t>(FloorDiv(X0 + x, comp.dx) - col0, 0, std::int64_t{comp.w} - 1);
        spread[static_cast<std::size_t>(x)] = samples[col];
    }
    return spread.data();
}

void TJ2kPixels::Row(const opj_image_t& Band, int X0, int W, int Y, uchar* Out)
{
    std::array<const int*, 4> s{};
    for (int i = 0; i < colours_; ++i) s[static_cast<std::size_t>(i)] = Samples(Band, colour_[static_cast<std::size_t>(i)], X0, W, Y);
    const auto& l0 = levels_[static_cast<std::size_t>(colour_[0])];
    switch (model_) {
    case TModel::Grey:
        for (int x = 0; x < W; ++x) {
            const uchar g = l0(s[0][x]);
            uchar* o = Out + 4 * x;
            o[0] = o[1] = o[2] = g;
            o[3] = 255;
        }
        break;
    case TModel::Rgb: {
        const auto& l1 = levels_[static_cast<std::size_t>(colour_[1])];
        const auto& l2 = levels_[static_cast<std::size_t>(colour_[2])];
        for (int x = 0; x < W; ++x) {
            uchar* o = Out + 4 * x;
            o[0] = l2(s[2][x]);
            o[1] = l1(s[1][x]);
            o[2] = l0(s[0][x]);
            o[3] = 255;
        }
        break;
    }
    case TModel::Sycc: {
        // sYCC (IEC 61966-2-1 amendment 1): full-range BT.601 luma and chroma of sRGB values.
        const opj_image_comp_t& cb = Band.comps[colour_[1]];
        const opj_image_comp_t& cr = Band.comps[colour_[2]];
        const float cbCentre = cb.sgnd ? 0.0f : static_cast<float>(1 << (cb.prec - 1));
        const float crCentre = cr.sgnd ? 0.0f : static_cast<float>(1 << (cr.prec - 1));
        const float offset = static_cast<float>(l0.Offset);
        for (int x = 0; x < W; ++x) {
            const float y = static_cast<float>(s[0][x]);
            const float u = static_cast<float>(s[1][x]) - cbCentre, v = static_cast<float>(s[2][x]) - crCentre;
            const auto level = [&l0, offset](float f) {
                // Back to the luma component's samples (its offset taken away again), rounded.
                return l0(static_cast<int>(std::lround(f + offset)) - l0.Offset);
            };
            uchar* o = Out + 4 * x;
            o[0] = level(y + 1.772f * u);
            o[1] = level(y - 0.344136f * u - 0.714136f * v);
            o[2] = level(y + 1.402f * v);
            o[3] = 255;
        }
        break;
    }
    case TModel::Cmyk: {
        // Inks (0 none) to RGB: each of red, green and blue is what its ink and black leave.
        const auto& l1 = levels_[static_cast<std::size_t>(colour_[1])];
        const auto& l2 = levels_[static_cast<std::size_t>(colour_[2])];
        const auto& l3 = levels_[static_cast<std::size_t>(colour_[3])];
        for (int x = 0; x < W; ++x) {
            const int k = 255 - l3(s[3][x]);
            uchar* o = Out + 4 * x;
            o[0] = Times(255 - l2(s[2][x]), k);
            o[1] = Times(255 - l1(s[1][x]), k);
            o[2] = Times(255 - l0(s[0][x]), k);
            o[3] = 255;
        }
        break;
    }
    }
    if (profile_) profile_->Convert(Out, Out, W);
    if (alpha_ < 0) return;
    const int* a = Samples(Band, alpha_, X0, W, Y);
    const auto& la = levels_[static_cast<std::size_t>(alpha_)];
    for (int x = 0; x < W; ++x) {
        const uchar alpha = la(a[x]);
        uchar* o = Out + 4 * x;
        if (premultiplied_) {
            for (int i = 0; i < 3; ++i) o[i] = std::min(o[i], alpha);
        } else if (alpha != 255) {
            for (int i = 0; i < 3; ++i) o[i] = Times(o[i], alpha);
        }
        o[3] = alpha;
    }
}
