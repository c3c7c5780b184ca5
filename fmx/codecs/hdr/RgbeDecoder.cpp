#include "fmx/codecs/hdr/RgbeDecoder.h"

#include "fmx/codecs/hdr/SceneLinear.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Run-length scan lines compress a flat picture to 16 pixels a byte at the most (a run of 127
// in two bytes for each of four components): a header claiming far more is false.
constexpr std::uint64_t kMostPixelsPerByte = 32;
constexpr std::uint64_t kSmallPicture = 1u << 20;
// How often the rows read are reported.
constexpr int kReportEvery = 64;

struct TLayout {
    int StoredW = 0, StoredH = 0;   // a stored scan line's pixels, and how many there are
    int Orientation = 1;            // as Exif numbers it
    bool Xyz = false;
};

// The header's lines up to the empty one, then the resolution line ("-Y 480 +X 640": 480 scan
// lines of 640 pixels, top to bottom, left to right). Returns the reason it fails, or null with
// At just after the resolution line.
const char* ReadHeader(std::string_view Text, std::size_t& At, TLayout& L)
{
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = Text.find('\n', at);
        if (end == std::string_view::npos) return RgbeNoHeaderEnd;
        const std::string_view line = Text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) break;
        if (line.starts_with("FORMAT=")) {
            const std::string_view format = line.substr(7);
            if (format == "32-bit_rle_xyze") L.Xyz = true;
            else if (format != "32-bit_rle_rgbe") return RgbeBadFormat;
        }
    }
    const std::size_t end = Text.find('\n', at);
    if (end == std::string_view::npos || end - at > 64) return RgbeBadResolution;
    const std::string_view line = Text.substr(at, end - at);
    char s1 = 0, a1 = 0, s2 = 0, a2 = 0;
    long n1 = 0, n2 = 0;
    const std::string copy(line);
    int used = 0;
    if (std::sscanf(copy.c_str(), "%c%c %ld %c%c %ld%n", &s1, &a1, &n1, &s2, &a2, &n2, &used) != 6 ||
        used != static_cast<int>(copy.size()) || (s1 != '+' && s1 != '-') || (s2 != '+' && s2 != '-') ||
        !((a1 == 'Y' && a2 == 'X') || (a1 == 'X' && a2 == 'Y')) || n1 <= 0 || n2 <= 0)
        return RgbeBadResolution;
    if (n1 > MaxRowPixels || n2 > MaxRowPixels) return RgbeTooLarge;
    L.StoredH = static_cast<int>(n1);
    L.StoredW = static_cast<int>(n2);
    // Y grows upwards in Radiance's pictures: "-Y" runs from the top down.
    static constexpr struct {
        char s1, a1, s2;
        int orientation;
    } kOrientations[] = {
        {'-', 'Y', '+', 1}, {'-', 'Y', '-', 2}, {'+', 'Y', '-', 3}, {'+', 'Y', '+', 4},
        {'+', 'X', '-', 5}, {'-', 'X', '-', 6}, {'-', 'X', '+', 7}, {'+', 'X', '+', 8},
    };
    for (const auto& o : kOrientations)
        if (o.s1 == s1 && o.a1 == a1 && o.s2 == s2) L.Orientation = o.orientation;
    At = end + 1;
    return nullptr;
}

// One scan line of W pixels, four bytes each, from P: run-length encoded by component (starting
// 2, 2 and its width), or flat with the old runs (1, 1, 1, count: the pixel before repeated,
// counts in successive runs taking the next 8 bits). Null on success.
const char* ReadScanline(const uchar*& P, const uchar* End, int W, uchar* Out)
{
    const uchar* p = P;
    if (W >= 8 && W < 32768 && End - p >= 4 && p[0] == 2 && p[1] == 2 && (p[2] & 0x80) == 0) {
        if ((p[2] << 8 | p[3]) != W) return RgbeBadScanline;
        p += 4;
        for (int c = 0; c < 4; ++c) {
            for (int x = 0; x < W;) {
                if (p >= End) return RgbeCut;
                const int n = *p++;
                if (n > 128) {
                    const int run = n - 128;
                    if (x + run > W) return RgbeBadScanline;
                    if (p >= End) return RgbeCut;
                    const uchar v = *p++;
                    for (int i = 0; i < run; ++i) Out[4 * (x + i) + c] = v;
                    x += run;
                } else {
                    if (n == 0 || x + n > W) return RgbeBadScanline;
                    if (End - p < n) return RgbeCut;
                    for (int i = 0; i < n; ++i) Out[4 * (x + i) + c] = p[i];
                    p += n;
                    x += n;
                }
            }
        }
    } else {
        int shift = 0;
        for (int x = 0; x < W;) {
            if (End - p < 4) return RgbeCut;
            if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
                if (x == 0 || shift > 16) return RgbeBadScanline;
                const long run = static_cast<long>(p[3]) << shift;
                if (x + run > W) return RgbeBadScanline;
                for (long i = 0; i < run; ++i, ++x) std::memcpy(Out + 4 * x, Out + 4 * (x - 1), 4);
                shift += 8;
            } else {
                std::memcpy(Out + 4 * x, p, 4);
                ++x;
                shift = 0;
            }
            p += 4;
        }
    }
    P = p;
    return nullptr;
}

// RGBE pixels as linear floats: each mantissa's middle times 2 to its exponent (as Radiance
// reads them); XYZ converted to sRGB's primaries.
void ToLinear(const uchar* In, float* Out, int W, bool Xyz)
{
    for (int x = 0; x < W; ++x, In += 4, Out += 4) {
        if (In[3] == 0) {
            Out[0] = Out[1] = Out[2] = 0;
        } else {
            const float f = std::ldexp(1.0f, In[3] - (128 + 8));
            const float a = (In[0] + 0.5f) * f, b = (In[1] + 0.5f) * f, c = (In[2] + 0.5f) * f;
            if (Xyz) {
                Out[0] = 3.2404542f * a - 1.5371385f * b - 0.4985314f * c;
                Out[1] = -0.9692660f * a + 1.8760108f * b + 0.0415560f * c;
                Out[2] = 0.0556434f * a - 0.2040259f * b + 1.0572252f * c;
            } else {
                Out[0] = a, Out[1] = b, Out[2] = c;
            }
        }
        Out[3] = 1;
    }
}

} // namespace

bool IsRadianceHdr(const std::uint8_t* d, std::size_t n)
{
    const std::string_view text(reinterpret_cast<const char*>(d), n);
    return text.starts_with("#?RADIANCE") || text.starts_with("#?RGBE");
}

TDecodeResult DecodeRadianceHdr(const QByteArray& Data, QImage& Out)
{
    TLayout layout;
    std::size_t at = 0;
    if (const char* why = ReadHeader(std::string_view(Data.constData(), static_cast<std::size_t>(Data.size())), at, layout))
        return TDecodeResult::Failed(why);
    const auto* p = reinterpret_cast<const uchar*>(Data.constData()) + at;
    const auto* end = reinterpret_cast<const uchar*>(Data.constData()) + Data.size();
    const int w = layout.StoredW, h = layout.StoredH;
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    if (pixels > kSmallPicture && pixels > kMostPixelsPerByte * static_cast<std::uint64_t>(end - p))
        return TDecodeResult::Failed(RgbeImplausible);

    const QSize fit = FittedBitmapSize(QSize(w, h));
    const bool reducing = fit != QSize(w, h);
    const QSize size = reducing ? fit : UprightSize(fit, layout.Orientation);
    QImage img = NewBitmapImage(size.width(), size.height());
    if (img.isNull()) return TDecodeResult::Failed(RgbeOutOfMemory);
    std::unique_ptr<TAreaDownscaler> reduce;
    std::unique_ptr<TUprightRows> upright;
    if (reducing) reduce = std::make_unique<TAreaDownscaler>(w, h, img);
    else if (layout.Orientation != 1) upright = std::make_unique<TUprightRows>(img, QSize(w, h), layout.Orientation);

    std::vector<uchar> rgbe(static_cast<std::size_t>(w) * 4), bgra(static_cast<std::size_t>(w) * 4);
    std::vector<float> linear(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        if (y % kReportEvery == 0 && !ReportWorkProgress(y, h)) return TDecodeResult::Cancelled();
        if (const char* why = ReadScanline(p, end, w, rgbe.data())) return TDecodeResult::Failed(why);
        ToLinear(rgbe.data(), linear.data(), w, layout.Xyz);
        uchar* row = reducing || upright ? bgra.data() : img.scanLine(y);
        SceneLinearToBgra(linear.data(), row, w, false);
        if (reduce) reduce->AddRow(row);
        else if (upright) upright->Put(&row, 1);
    }
    if (reduce) reduce->Finish();
    if (!ReportWorkProgress(h, h)) return TDecodeResult::Cancelled();
    Out = reducing ? Upright(img, layout.Orientation) : img;
    SetKnownOpaque(Out);
    return TDecodeResult::Ok();
}
