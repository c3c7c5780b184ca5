/*
 * Encodes one picture as a single-frame GIF. WriteGif first collects the exact colours of the
 * opaque pixels, and only when there are too many does a median cut over a colour histogram make
 * the palette. An Indexer then turns each row into palette indices, by exact lookup or by
 * dithering, and giflib compresses them and hands the bytes to the QIODevice through a callback.
 * The encoder calls must keep their order: version, screen, transparency extension, image
 * descriptor, rows from top to bottom, close.
 */
#include "fmx/codecs/gif/GifWriter.h"

#include <QIODevice>
#include <QImage>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMaxColours = 256;
constexpr int kBits = 6;                         // histogram precision per channel
constexpr int kSide = 1 << kBits;
constexpr int kBins = kSide * kSide * kSide;

// Every pass uses this one test, so a pixel that was left out of the palette is never looked up in
// it. Alpha 127 is transparent, 128 is opaque.
bool Transparent(QRgb px) { return qAlpha(px) < 128; }
// Keeps the top 6 bits of each channel, red highest: (255, 128, 0) gives 63, 32, 0 and so bin 63 *
// 4096 + 32 * 64 + 0 = 260096. Channels must lie in 0 to 255, or the index leaves the tables of
// kBins entries.
int Bin(int r, int g, int b) { return ((r >> (8 - kBits)) << (2 * kBits)) | ((g >> (8 - kBits)) << kBits) | (b >> (8 - kBits)); }

// The colours of the opaque pixels of Img, when there are at most Limit of them.
std::optional<std::vector<QRgb>> ExactColours(const QImage& img, int limit)
{
    std::unordered_map<QRgb, int> seen;
    std::vector<QRgb> colours;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (Transparent(line[x])) continue;
            // Alpha is forced to 255 so that pixels differing only in alpha count as one colour.
            // ExactIndexer builds its keys the same way.
            const QRgb c = line[x] | 0xFF000000u;
            if (seen.try_emplace(c, static_cast<int>(colours.size())).second) {
                // Tested before adding, so exactly Limit colours still pass and the next new one
                // ends the scan early.
                if (static_cast<int>(colours.size()) == limit) return std::nullopt;
                colours.push_back(c);
            }
        }
    }
    return colours;
}

// Median cut over a histogram of the opaque pixels: the box with the most pixels times its
// longest side is split at the median of that side until there are Limit boxes; each box
// gives the mean colour of its pixels.
class MedianCut {
public:
    explicit MedianCut(const QImage& img) : count_(kBins), sum_(kBins)
    {
        for (int y = 0; y < img.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                if (Transparent(line[x])) continue;
                const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
                const int i = Bin(r, g, b);
                ++count_[i];
                sum_[i][0] += r;
                sum_[i][1] += g;
                sum_[i][2] += b;
            }
        }
    }

    // May return fewer than Limit colours, when the occupied bins run out first.
    std::vector<QRgb> Palette(int limit)
    {
        std::vector<Box> boxes{Shrink({{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}, 0})};
        while (static_cast<int>(boxes.size()) < limit) {
            auto best = boxes.end();
            std::uint64_t bestScore = 0;
            for (auto it = boxes.begin(); it != boxes.end(); ++it) {
                const std::uint64_t score = it->count * static_cast<std::uint64_t>(it->LongestSide());
                // A box of a single bin has a longest side of 0 and scores 0, so the strict
                // comparison never picks it; Split relies on that.
                if (score > bestScore) { bestScore = score; best = it; }
            }
            if (best == boxes.end()) break;   // every box is a single bin
            // Split shrinks the chosen box in place and returns the other half by value. The push
            // comes after, since it may reallocate the vector and invalidate best.
            Box second = Split(*best);
            boxes.push_back(second);
        }
        std::vector<QRgb> palette;
        for (const Box& b : boxes) {
            std::array<std::uint64_t, 3> s{};
            std::uint64_t n = 0;
            // The means come from the full 8-bit sums, not from bin positions, so palette colours
            // are finer than the histogram. Adding n / 2 rounds to nearest: a sum of 5 over 2
            // pixels gives (5 + 1) / 2 = 3.
            ForEachBin(b, [&](int i) { n += count_[i]; for (int c = 0; c < 3; ++c) s[c] += sum_[i][c]; });
            if (n == 0) continue;
            palette.push_back(qRgb(static_cast<int>((s[0] + n / 2) / n), static_cast<int>((s[1] + n / 2) / n),
                                   static_cast<int>((s[2] + n / 2) / n)));
        }
        return palette;
    }

private:
    struct Box {
        std::array<int, 3> lo, hi;
        std::uint64_t count;
        int LongestSide() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
    };

    // Calls f with the flat index of each bin in the box, laid out as in Bin. Both bounds are
    // inclusive.
    template <class F>
    void ForEachBin(const Box& b, F f) const
    {
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) f((r << (2 * kBits)) | (g << kBits) | bl);
    }

    // The box narrowed to its occupied bins, with its pixel count.
    Box Shrink(Box b) const
    {
        // Starts inside out, so the first occupied bin sets both bounds on each axis.
        Box t{{kSide, kSide, kSide}, {-1, -1, -1}, 0};
        ForEachBin(b, [&](int i) {
            if (count_[i] == 0) return;
            const int c[3] = {i >> (2 * kBits), (i >> kBits) & (kSide - 1), i & (kSide - 1)};
            for (int k = 0; k < 3; ++k) {
                t.lo[k] = std::min(t.lo[k], c[k]);
                t.hi[k] = std::max(t.hi[k], c[k]);
            }
            t.count += count_[i];
        });
        // An empty box becomes one bin with no pixels instead of keeping the inverted bounds;
        // Palette neither splits it nor takes a colour from it.
        if (t.count == 0) return {b.lo, b.lo, 0};
        return t;
    }

    // Splits B at the median of its longest side; B keeps the lower part, the upper is returned.
    Box Split(Box& b) const
    {
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (b.hi[k] - b.lo[k] > b.hi[axis] - b.lo[axis]) axis = k;
        // Pixels per position along the chosen axis. The axis must span at least two bins, or
        // there would be nothing for the upper half.
        std::vector<std::uint64_t> slice(static_cast<std::size_t>(b.hi[axis] - b.lo[axis] + 1));
        ForEachBin(b, [&](int i) {
            const int c[3] = {i >> (2 * kBits), (i >> kBits) & (kSide - 1), i & (kSide - 1)};
            slice[static_cast<std::size_t>(c[axis] - b.lo[axis])] += count_[i];
        });
        // The cut leaves at least one slice on each side.
        std::uint64_t acc = 0;
        int cut = b.lo[axis];
        // Stops short of the last slice. With slices 1, 1, 8 the half is not reached before the
        // end, so the cut falls after the second slice and the upper box gets the 8. As B is
        // already shrunk, its end slices are occupied and neither half comes out empty.
        for (std::size_t s = 0; s + 1 < slice.size(); ++s) {
            acc += slice[s];
            cut = b.lo[axis] + static_cast<int>(s);
            if (acc * 2 >= b.count) break;
        }
        Box lower = b, upper = b;
        lower.hi[axis] = cut;
        upper.lo[axis] = cut + 1;
        b = Shrink(lower);
        return Shrink(upper);
    }

    // 32 bits hold even a picture of one colour at the largest size WriteGif accepts: 65535 *
    // 65535 is just below 2^32. The channel sums can be 255 times that and need 64 bits.
    std::vector<std::uint32_t> count_;
    std::vector<std::array<std::uint64_t, 3>> sum_;
};

// The nearest palette entry to a colour, remembered per histogram bin.
class NearestColour {
public:
    explicit NearestColour(const std::vector<QRgb>& palette) : palette_(palette), cache_(kBins, -1) {}
    int operator()(int r, int g, int b)
    {
        // A reference into the cache, so the assignment at the end stores the answer; -1 marks a
        // bin not yet asked for. The first colour to reach a bin decides for all later ones in it,
        // which differ by at most 3 per channel.
        int& hit = cache_[static_cast<std::size_t>(Bin(r, g, b))];
        if (hit >= 0) return hit;
        int best = 0, bestDist = 1 << 30;
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            const int dr = qRed(palette_[i]) - r, dg = qGreen(palette_[i]) - g, db = qBlue(palette_[i]) - b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDist) { bestDist = d; best = static_cast<int>(i); }
        }
        return hit = best;
    }

private:
    // Held by reference: the palette must outlive this object and stay unchanged, as the cached
    // indices point into it.
    const std::vector<QRgb>& palette_;
    std::vector<int> cache_;
};

// Writes rows of palette indices, one at a time.
class Indexer {
public:
    virtual ~Indexer() = default;
    virtual void Row(const QRgb* in, GifPixelType* out) = 0;
};

// Inverts the palette into a map from colour to index. The palette must hold every opaque colour
// of the rows, because at() throws for one that is absent.
class ExactIndexer final : public Indexer {
public:
    ExactIndexer(const std::vector<QRgb>& palette, int transparent, int width)
        : transparent_(transparent), width_(width)
    {
        for (std::size_t i = 0; i < palette.size(); ++i) index_[palette[i]] = static_cast<GifPixelType>(i);
    }
    void Row(const QRgb* in, GifPixelType* out) override
    {
        for (int x = 0; x < width_; ++x)
            out[x] = Transparent(in[x]) ? static_cast<GifPixelType>(transparent_) : index_.at(in[x] | 0xFF000000u);
    }

private:
    std::unordered_map<QRgb, GifPixelType> index_;
    int transparent_;
    int width_;
};

// Floyd-Steinberg error diffusion onto the palette; transparent pixels take and pass no error.
class DitheringIndexer final : public Indexer {
public:
    DitheringIndexer(const std::vector<QRgb>& palette, int transparent, int width)
        : palette_(palette), nearest_(palette), transparent_(transparent), width_(width),
          cur_(static_cast<std::size_t>(width + 2)), next_(static_cast<std::size_t>(width + 2)) {}

    void Row(const QRgb* in, GifPixelType* out) override
    {
        // What the previous row passed down becomes this row's error, and the other buffer is
        // cleared for the row below. Rows must therefore come in order from the top, each once.
        std::swap(cur_, next_);
        std::fill(next_.begin(), next_.end(), Err{});
        for (int x = 0; x < width_; ++x) {
            if (Transparent(in[x])) {
                out[x] = static_cast<GifPixelType>(transparent_);
                continue;
            }
            const Err& e = cur_[static_cast<std::size_t>(x + 1)];
            // Clamping keeps the values in the range Bin needs. The new error is measured from the
            // clamped value: 250 with an error of 10 becomes 255, and if the palette offers 240,
            // 15 is passed on, 15 * 7 / 16 = 6.5625 of it to the right.
            const int want[3] = {Clamp(qRed(in[x]) + e.v[0]), Clamp(qGreen(in[x]) + e.v[1]), Clamp(qBlue(in[x]) + e.v[2])};
            const int i = nearest_(want[0], want[1], want[2]);
            out[x] = static_cast<GifPixelType>(i);
            const QRgb got = palette_[static_cast<std::size_t>(i)];
            const float d[3] = {static_cast<float>(want[0] - qRed(got)), static_cast<float>(want[1] - qGreen(got)),
                                static_cast<float>(want[2] - qBlue(got))};
            for (int c = 0; c < 3; ++c) {
                cur_[static_cast<std::size_t>(x + 2)].v[c] += d[c] * 7 / 16;
                next_[static_cast<std::size_t>(x)].v[c] += d[c] * 3 / 16;
                next_[static_cast<std::size_t>(x + 1)].v[c] += d[c] * 5 / 16;
                next_[static_cast<std::size_t>(x + 2)].v[c] += d[c] * 1 / 16;
            }
        }
    }

private:
    struct Err {
        float v[3] = {0, 0, 0};
    };
    static int Clamp(float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

    const std::vector<QRgb>& palette_;
    NearestColour nearest_;
    int transparent_;
    int width_;
    std::vector<Err> cur_, next_;
};

// giflib's output callback; UserData is the device pointer given to EGifOpen. A short or failed
// write returns 0, which giflib takes as an error.
int WriteToDevice(GifFileType* gif, const GifByteType* data, int n)
{
    auto* out = static_cast<QIODevice*>(gif->UserData);
    return out->write(reinterpret_cast<const char*>(data), n) == n ? n : 0;
}

// The open encoder; closed (and freed) by Close, or on destruction after a failure.
class GifHandle {
public:
    explicit GifHandle(QIODevice& out) { gif_ = EGifOpen(&out, WriteToDevice, &error_); }
    ~GifHandle() { if (gif_) EGifCloseFile(gif_, &error_); }
    GifHandle(const GifHandle&) = delete;
    GifHandle& operator=(const GifHandle&) = delete;
    GifFileType* get() const { return gif_; }
    bool Close()
    {
        // Cleared before closing, so the destructor does not close the same encoder again, even
        // when this fails.
        GifFileType* g = gif_;
        gif_ = nullptr;
        return EGifCloseFile(g, &error_) == GIF_OK;
    }

private:
    GifFileType* gif_ = nullptr;
    int error_ = 0;
};

// Owns the map and frees it on every return path; a copy would free it twice.
struct ColourMap {
    ColorMapObject* map;
    ~ColourMap() { GifFreeMapObject(map); }
};

} // namespace

bool WriteGif(const QImage& Picture, QIODevice& Out)
{
    if (Picture.isNull()) return false;
    // ARGB32 has straight alpha and the QRgb layout that the scan line casts rely on.
    const QImage img = Picture.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    // GIF stores its sides in 16 bits.
    if (w > 0xFFFF || h > 0xFFFF) return false;

    bool anyTransparent = false;
    for (int y = 0; y < h && !anyTransparent; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        anyTransparent = std::any_of(line, line + w, Transparent);
    }
    const int limit = anyTransparent ? kMaxColours - 1 : kMaxColours;
    std::optional<std::vector<QRgb>> few = ExactColours(img, limit);
    const bool exact = few.has_value();
    const std::vector<QRgb> palette = exact ? std::move(*few) : MedianCut(img).Palette(limit);
    // The transparent index comes right after the last colour, outside the palette, so the nearest
    // colour search cannot return it.
    const int transparent = anyTransparent ? static_cast<int>(palette.size()) : -1;

    // GIF colour tables have a power of two entries, at least 2: 5 used entries give 3 bits and a
    // table of 8, the rest black. A wholly transparent picture has an empty palette, one used
    // entry and a table of 2.
    int bits = 1;
    const int used = static_cast<int>(palette.size()) + (anyTransparent ? 1 : 0);
    while ((1 << bits) < used) ++bits;
    std::vector<GifColorType> colours(static_cast<std::size_t>(1) << bits, GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = {static_cast<GifByteType>(qRed(palette[i])), static_cast<GifByteType>(qGreen(palette[i])),
                      static_cast<GifByteType>(qBlue(palette[i]))};
    const ColourMap map{GifMakeMapObject(1 << bits, colours.data())};
    if (!map.map) return false;

    GifHandle gif(Out);
    if (!gif.get()) return false;
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), w, h, 8, anyTransparent ? transparent : 0, map.map) != GIF_OK) return false;
    // The extension applies to the image that follows, so it must precede the image descriptor.
    if (anyTransparent) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK) return false;
    }
    // Without a map of its own the image uses the screen's; not being interlaced, it takes its
    // rows in plain order.
    if (EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr) != GIF_OK) return false;

    std::unique_ptr<Indexer> indexer;
    if (exact) indexer = std::make_unique<ExactIndexer>(palette, transparent, w);
    else indexer = std::make_unique<DitheringIndexer>(palette, transparent, w);
    std::vector<GifPixelType> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        indexer->Row(reinterpret_cast<const QRgb*>(img.constScanLine(y)), row.data());
        if (EGifPutLine(gif.get(), row.data(), w) != GIF_OK) return false;
    }
    // Closing still writes the end of the stream, so its result counts too. After an earlier
    // failure the destructor closes the encoder, and what was already written stays in the device.
    return gif.Close();
}
