#include "fmx/codecs/exr/ExrDecoder.h"

#include "fmx/codecs/hdr/SceneLinear.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <Iex.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The library's line buffers hold whole blocks of rows (up to 256 rows for DWAB compression) of
// up to four 32-bit channels: rows wider than any real picture's would take gigabytes.
constexpr std::int64_t kMostWidth = 65536;
// Flat pictures compress far (a ZIP block of 16 rows of zeros), but not beyond this.
constexpr std::uint64_t kMostPixelsPerByte = 4096;
constexpr std::uint64_t kSmallPicture = 1u << 20;
// The rows read at a time: a multiple of every compression's block of rows.
constexpr int kBandRows = 256;
// What one band of half-float RGBA may take.
constexpr std::size_t kBandBytes = std::size_t{32} << 20;

// The bytes in memory as the library's input stream.
class TMemoryStream final : public Imf::IStream {
public:
    TMemoryStream(const char* Data, std::size_t Size) : Imf::IStream("memory"), data_(Data), size_(Size) {}
    bool isMemoryMapped() const override { return true; }
    char* readMemoryMapped(int n) override
    {
        Need(n);
        char* at = const_cast<char*>(data_ + at_);
        at_ += static_cast<std::size_t>(n);
        return at;
    }
    bool read(char c[], int n) override
    {
        Need(n);
        std::memcpy(c, data_ + at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return at_ < size_;
    }
    uint64_t tellg() override { return at_; }
    void seekg(uint64_t To) override
    {
        if (To > size_) throw Iex::InputExc("seek past the end of the data");
        at_ = static_cast<std::size_t>(To);
    }

private:
    void Need(int n) const
    {
        if (n < 0 || static_cast<std::size_t>(n) > size_ - at_) throw Iex::InputExc("the data ends early");
    }
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::int32_t Le32(const uchar* p) { return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24); }

// The first header's data window (xMin, yMin, xMax, yMax), read from its attributes (a name, a
// type, a size and the value each, until an empty name); false when there is none.
bool DataWindow(const QByteArray& Data, std::int64_t Window[4])
{
    const auto* d = reinterpret_cast<const uchar*>(Data.constData());
    const std::size_t n = static_cast<std::size_t>(Data.size());
    std::size_t at = 8;   // after the magic number and the version
    const auto text = [&](std::size_t& p) -> std::string_view {
        const void* nul = p < n ? std::memchr(d + p, 0, n - p) : nullptr;
        if (!nul) return {};
        const std::string_view s(reinterpret_cast<const char*>(d + p), static_cast<const uchar*>(nul) - (d + p));
        p += s.size() + 1;
        return s;
    };
    while (at < n) {
        const std::string_view name = text(at);
        if (name.empty()) return false;
        const std::string_view type = text(at);
        if (type.empty() || n - at < 4) return false;
        const std::int32_t size = Le32(d + at);
        at += 4;
        if (size < 0 || static_cast<std::size_t>(size) > n - at) return false;
        if (name == "dataWindow" && type == "box2i" && size == 16) {
            for (int i = 0; i < 4; ++i) Window[i] = Le32(d + at + 4 * i);
            return true;
        }
        at += static_cast<std::size_t>(size);
    }
    return false;
}

void UseTwoThreads()
{
    static std::once_flag once;
    std::call_once(once, [] { Imf::setGlobalThreadCount(2); });
}

TDecodeResult Decode(const QByteArray& Data, QImage& Out)
{
    std::int64_t window[4];
    if (!DataWindow(Data, window)) return TDecodeResult::Failed(ExrNoDataWindow);
    const std::int64_t w = window[2] - window[0] + 1, h = window[3] - window[1] + 1;
    if (w <= 0 || h <= 0 || w > kMostWidth || h > MaxRowPixels) return TDecodeResult::Failed(ExrTooWide);
    const std::uint64_t pixels = static_cast<std::uint64_t>(w * h);
    if (pixels > kSmallPicture && pixels > kMostPixelsPerByte * static_cast<std::uint64_t>(Data.size()))
        return TDecodeResult::Failed(ExrImplausible);

    UseTwoThreads();
    Imf::Header::setMaxImageSize(static_cast<int>(kMostWidth), static_cast<int>(MaxRowPixels));
    Imf::Header::setMaxTileSize(static_cast<int>(kMostWidth), kBandRows);
    TMemoryStream stream(Data.constData(), static_cast<std::size_t>(Data.size()));
    Imf::RgbaInputFile file(stream);
    const Imath::Box2i dw = file.dataWindow();
    if (dw.min.x != window[0] || dw.min.y != window[1] || dw.max.x != window[2] || dw.max.y != window[3])
        return TDecodeResult::Failed(ExrNoDataWindow);

    const QSize size(static_cast<int>(w), static_cast<int>(h));
    const QSize fit = FittedBitmapSize(size);
    QImage img = NewBitmapImage(fit.width(), fit.height());
    if (img.isNull()) return TDecodeResult::Failed(ExrOutOfMemory);
    const bool reducing = fit != size;
    std::unique_ptr<TAreaDownscaler> reduce;
    if (reducing) reduce = std::make_unique<TAreaDownscaler>(size.width(), size.height(), img);

    const int band = static_cast<int>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(kBandBytes / (sizeof(Imf::Rgba) * static_cast<std::size_t>(w))), 1, kBandRows));
    std::vector<Imf::Rgba> halves(static_cast<std::size_t>(w) * static_cast<std::size_t>(band));
    std::vector<float> linear(static_cast<std::size_t>(w) * 4);
    std::vector<uchar> row(static_cast<std::size_t>(w) * 4);
    bool opaque = true;
    for (std::int64_t y0 = dw.min.y; y0 <= dw.max.y; y0 += band) {
        if (!ReportWorkProgress(y0 - dw.min.y, h)) return TDecodeResult::Cancelled();
        const std::int64_t y1 = std::min<std::int64_t>(y0 + band - 1, dw.max.y);
        // The library finds pixel (x, y) at base + x + y * w: the base lies before the band by
        // its first pixel's place (computed in integers: it may lie far outside any buffer).
        const auto base = reinterpret_cast<std::uintptr_t>(halves.data()) -
                          static_cast<std::uintptr_t>((dw.min.x + y0 * w) * static_cast<std::int64_t>(sizeof(Imf::Rgba)));
        file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, static_cast<std::size_t>(w));
        file.readPixels(static_cast<int>(y0), static_cast<int>(y1));
        for (std::int64_t y = y0; y <= y1; ++y) {
            const Imf::Rgba* in = halves.data() + (y - y0) * w;
            for (std::int64_t x = 0; x < w; ++x) {
                float* o = linear.data() + 4 * x;
                o[0] = in[x].r, o[1] = in[x].g, o[2] = in[x].b, o[3] = in[x].a;
                opaque = opaque && o[3] >= 1;
            }
            uchar* out = reducing ? row.data() : img.scanLine(static_cast<int>(y - dw.min.y));
            SceneLinearToBgra(linear.data(), out, static_cast<int>(w), true);
            if (reduce) reduce->AddRow(out);
        }
    }
    if (reduce) reduce->Finish();
    if (!ReportWorkProgress(h, h)) return TDecodeResult::Cancelled();
    if (opaque) SetKnownOpaque(img);
    Out = img;
    return TDecodeResult::Ok();
}

} // namespace

bool IsOpenExr(const std::uint8_t* d, std::size_t n) { return n >= 4 && d[0] == 0x76 && d[1] == 0x2F && d[2] == 0x31 && d[3] == 0x01; }

TDecodeResult DecodeOpenExr(const QByteArray& Data, QImage& Out)
{
    // The library reports every failure by an exception.
    try {
        return Decode(Data, Out);
    } catch (const std::bad_alloc&) {
        return TDecodeResult::Failed(ExrOutOfMemory);
    } catch (const std::exception& e) {
        return TDecodeResult::Failed(std::string("OpenEXR: ") + e.what());
    } catch (...) {
        return TDecodeResult::Failed("OpenEXR: the library failed");
    }
}
