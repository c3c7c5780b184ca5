#include "fmx/codecs/heif/RgbSamples.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Rows converted between two reports of progress.
constexpr int kReportEvery = 64;

// One row of samples to one row of the bitmap's pixels.
class TRowConverter {
public:
    TRowConverter(const TRgbSamples& Samples, const TSrgbRule& Rule)
        : in_(Samples), max_((1u << Samples.Depth) - 1), channels_(Samples.Alpha ? 4 : 3)
    {
        // Every sample's 8-bit level, looked up instead of divided for each sample.
        if (Samples.Depth > 8) {
            levels_.resize(std::size_t{max_} + 1);
            for (unsigned v = 0; v <= max_; ++v) levels_[v] = static_cast<uchar>((v * 255 + max_ / 2) / max_);
        }
        if (Rule.Hdr) {
            hdr_.emplace(*Rule.Hdr);
        } else if (!Rule.Profile.isEmpty()) {
            auto colour = std::make_unique<TSrgbRows>(Rule.Profile, TRowKind::OpaqueBgra);
            if (*colour) colour_ = std::move(colour);
        }
    }

    // Row Y as premultiplied BGRA at Out; Scratch holds Width x 4 samples of two bytes.
    void Convert(int Y, uchar* Out, std::vector<std::uint16_t>& Scratch) const
    {
        const uchar* row = in_.Data + Y * in_.Stride;
        if (hdr_) return Tone(row, Out, Scratch);
        if (colour_) return Colour(row, Out);
        if (in_.Depth == 8) return Plain8(row, Out);
        Plain16(reinterpret_cast<const std::uint16_t*>(row), Out);
    }

private:
    // 8-bit samples as they are: only reordered, and premultiplied where straight.
    void Plain8(const uchar* In, uchar* Out) const
    {
        for (int x = 0; x < in_.Width; ++x, In += channels_, Out += 4) {
            const unsigned a = in_.Alpha ? In[3] : 255;
            if (a == 255 || in_.Premultiplied) {
                Out[0] = In[2], Out[1] = In[1], Out[2] = In[0];
            } else {
                Out[0] = static_cast<uchar>((In[2] * a + 127) / 255);
                Out[1] = static_cast<uchar>((In[1] * a + 127) / 255);
                Out[2] = static_cast<uchar>((In[0] * a + 127) / 255);
            }
            Out[3] = static_cast<uchar>(a);
        }
    }

    // Wider samples to the nearest 8-bit level, premultiplied before they are rounded.
    void Plain16(const std::uint16_t* In, uchar* Out) const
    {
        const std::uint64_t max = max_, square = max * max;
        for (int x = 0; x < in_.Width; ++x, In += channels_, Out += 4) {
            const std::uint64_t a = in_.Alpha ? std::min<std::uint64_t>(In[3], max) : max;
            if (a == max || in_.Premultiplied) {
                Out[0] = Level(In[2]), Out[1] = Level(In[1]), Out[2] = Level(In[0]);
                Out[3] = Level(static_cast<unsigned>(a));
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t v = std::min<std::uint64_t>(In[2 - c], max);
                Out[c] = static_cast<uchar>((v * a * 255 + square / 2) / square);
            }
            Out[3] = Level(static_cast<unsigned>(a));
        }
    }

    // A sample to the nearest 8-bit level.
    uchar Level(unsigned V) const
    {
        return in_.Depth == 8 ? static_cast<uchar>(V) : levels_[std::min(V, max_)];
    }

    // Through the profile: the straight colours convert, then take their alpha back.
    void Colour(const uchar* In, uchar* Out) const
    {
        const auto* wide = reinterpret_cast<const std::uint16_t*>(In);
        const auto sample = [&](int i) -> unsigned { return in_.Depth == 8 ? In[i] : wide[i]; };
        std::vector<uchar> alpha(in_.Alpha ? static_cast<std::size_t>(in_.Width) : 0);
        bool opaque = true;
        for (int x = 0, i = 0; x < in_.Width; ++x, i += channels_) {
            const uchar a = in_.Alpha ? Level(sample(i + 3)) : 255;
            uchar* o = Out + 4 * x;
            for (int c = 0; c < 3; ++c) {
                uchar v = Level(sample(i + 2 - c));
                if (in_.Premultiplied && a < 255) v = a == 0 ? 0 : static_cast<uchar>(std::min(255, (v * 255 + a / 2) / a));
                o[c] = v;
            }
            o[3] = 255;
            if (in_.Alpha) alpha[static_cast<std::size_t>(x)] = a;
            opaque = opaque && a == 255;
        }
        colour_->Convert(Out, Out, in_.Width);
        if (opaque) return;
        for (int x = 0; x < in_.Width; ++x, Out += 4) {
            const unsigned a = alpha[static_cast<std::size_t>(x)];
            for (int c = 0; c < 3; ++c) Out[c] = static_cast<uchar>((Out[c] * a + 127) / 255);
            Out[3] = static_cast<uchar>(a);
        }
    }

    // A high-dynamic-range signal, as R, G, B, A of straight alpha, to the tone mapping.
    void Tone(const uchar* In, uchar* Out, std::vector<std::uint16_t>& Rgba) const
    {
        const auto* wide = reinterpret_cast<const std::uint16_t*>(In);
        const auto sample = [&](int i) -> unsigned { return in_.Depth == 8 ? In[i] : std::min<unsigned>(wide[i], max_); };
        for (int x = 0, i = 0; x < in_.Width; ++x, i += channels_) {
            const unsigned a = in_.Alpha ? sample(i + 3) : max_;
            std::uint16_t* o = Rgba.data() + 4 * x;
            for (int c = 0; c < 3; ++c) {
                unsigned v = sample(i + c);
                if (in_.Premultiplied && a < max_) v = a == 0 ? 0 : std::min(max_, (v * max_ + a / 2) / a);
                o[c] = static_cast<std::uint16_t>(v);
            }
            o[3] = static_cast<std::uint16_t>(a);
        }
        hdr_->Convert(Rgba.data(), static_cast<int>(max_), Out, in_.Width);
    }

    const TRgbSamples& in_;
    const unsigned max_;
    const int channels_;
    std::vector<uchar> levels_;   // of every sample value, for wider samples
    std::unique_ptr<TSrgbRows> colour_;
    std::optional<THdrToSdr> hdr_;
};

std::string Reason(std::string_view Format, const char* Why) { return std::string(Format) + ": " + Why; }

// Converts every row straight into Image (of the samples' size), in two halves side by side;
// false when the work was given up.
bool ConvertWhole(const TRowConverter& Rows, int H, int W, QImage& Image)
{
    std::atomic<bool> stop = false;
    const auto work = [&](int From, int To, bool Reports) {
        std::vector<std::uint16_t> scratch(static_cast<std::size_t>(W) * 4);
        for (int y = From; y < To && !stop.load(std::memory_order_relaxed); ++y) {
            Rows.Convert(y, Image.scanLine(y), scratch);
            // Only the calling thread has the progress: the half it converts reports for both.
            if (Reports && (y - From) % kReportEvery == 0 && !ReportWorkProgress(H + 2 * (y - From), 2 * std::int64_t{H}))
                stop = true;
        }
    };
    const int half = H / 2;
    {
        std::jthread other([&] { work(half, H, false); });
        work(0, half, true);
    }
    return !stop;
}

// Converts every row into Scratch and adds it to Reduce; false when the work was given up.
bool ConvertReducing(const TRowConverter& Rows, int H, int W, TAreaDownscaler& Reduce)
{
    std::vector<std::uint16_t> scratch(static_cast<std::size_t>(W) * 4);
    std::vector<uchar> row(static_cast<std::size_t>(W) * 4);
    for (int y = 0; y < H; ++y) {
        Rows.Convert(y, row.data(), scratch);
        Reduce.AddRow(row.data());
        if (y % kReportEvery == 0 && !ReportWorkProgress(H + y, 2 * std::int64_t{H})) return false;
    }
    Reduce.Finish();
    return true;
}

} // namespace

TDecodeResult SamplesToBitmap(const TRgbSamples& Samples, const TSrgbRule& Rule, int Orientation, std::string_view Format,
                              QImage& Out)
{
    const int w = Samples.Width, h = Samples.Height;
    if (w <= 0 || h <= 0 || !Samples.Data || Samples.Depth < 8 || Samples.Depth > 16)
        return TDecodeResult::Failed(Reason(Format, "the decoder gave no picture"));
    const TRowConverter rows(Samples, Rule);
    const QSize fit = FittedBitmapSize(QSize(w, h));
    QImage image = NewBitmapImage(fit.width(), fit.height());
    if (image.isNull()) return TDecodeResult::Failed(Reason(Format, "no memory for the bitmap"));
    bool complete = false;
    if (fit == QSize(w, h)) {
        complete = ConvertWhole(rows, h, w, image);
    } else {
        TAreaDownscaler reduce(w, h, image);
        complete = ConvertReducing(rows, h, w, reduce);
    }
    if (!complete) return TDecodeResult::Cancelled();
    Out = Upright(image, Orientation);
    if (!Samples.Alpha) SetKnownOpaque(Out);
    return TDecodeResult::Ok();
}
