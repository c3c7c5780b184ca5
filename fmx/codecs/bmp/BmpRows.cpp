#include "fmx/codecs/bmp/BmpRows.h"

#include "fmx/codecs/pixbuf/PixbufDecoder.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kFileHeader = 14;
constexpr qsizetype kInfoHeader = 40;

// The same bound as the general decoder's: a picture of more than a million pixels whose file
// holds more than this many pixels per byte is a header's false claim.
constexpr std::int64_t kLargePicture = std::int64_t{1} << 20;
constexpr std::int64_t kMostPixelsPerByte = 4096;

// Rows are reported in batches of about this many bytes of the file.
constexpr std::int64_t kBatchBytes = std::int64_t{4} << 20;

const std::uint8_t* BytesOf(const QByteArray& b) { return reinterpret_cast<const std::uint8_t*>(b.constData()); }

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// The info headers whose first 40 bytes are the Windows one: 40, the 52- and 56-byte ones that
// add colour masks, V4 and V5. OS/2's 64-byte header numbers its compressions otherwise.
bool WindowsInfoHeader(std::uint32_t Size)
{
    return Size == 40 || Size == 52 || Size == 56 || Size == 108 || Size == 124;
}

// A row of blue, green, red bytes as opaque BGRA.
void ToBgra(const std::uint8_t* In, int Width, std::uint8_t* Out)
{
    for (int x = 0; x < Width; ++x, In += 3, Out += 4) {
        Out[0] = In[0];
        Out[1] = In[1];
        Out[2] = In[2];
        Out[3] = 0xFF;
    }
}

// Reads the W x H rows (top-down or bottom-up) into the reduction to the fitted size.
TDecodeResult ReadRows(const QByteArray& Data, int W, int H, bool topDown, QImage& Out)
{
    const std::int64_t w = W, h = H;
    const QSize size(W, H);
    const QSize fit = FittedBitmapSize(size);
    QImage img = NewBitmapImage(fit.width(), fit.height());
    if (img.isNull()) return TDecodeResult::Failed(BmpOutOfMemory);
    TAreaDownscaler reduce(size.width(), size.height(), img);

    // Rows are padded to whole 32-bit words; they start where the file header says.
    const std::int64_t stride = (w * 3 + 3) / 4 * 4;
    const std::int64_t start = Le32(BytesOf(Data) + 10);
    const std::int64_t batch = std::max<std::int64_t>(1, kBatchBytes / stride);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    bool black = false;   // the row holds opaque black
    for (std::int64_t y = 0; y < h; ++y) {
        const std::int64_t at = start + (topDown ? y : h - 1 - y) * stride;
        if (at + w * 3 <= Data.size()) {
            ToBgra(BytesOf(Data) + at, size.width(), row.data());
            black = false;
        } else if (!black) {
            for (std::size_t x = 0; x < row.size(); x += 4) {
                row[x] = row[x + 1] = row[x + 2] = 0;
                row[x + 3] = 0xFF;
            }
            black = true;
        }
        reduce.AddRow(row.data());
        if ((y + 1) % batch == 0 || y + 1 == h) {
            if (!ReportWorkProgress(y + 1, h)) return TDecodeResult::Cancelled();
        }
    }
    reduce.Finish();
    Out = img;
    return TDecodeResult::Ok();
}

} // namespace

TDecodeResult DecodeLargeBmp(const QByteArray& Data, QImage& Out)
{
    if (Data.size() < kFileHeader + kInfoHeader) return TDecodeResult::Unsupported("BMP: short header");
    const std::uint8_t* bytes = BytesOf(Data);
    const std::uint8_t* info = bytes + kFileHeader;
    const auto width = static_cast<std::int32_t>(Le32(info + 4));
    const auto height = static_cast<std::int32_t>(Le32(info + 8));
    const std::uint32_t bits = Le16(info + 14), compression = Le32(info + 16);
    if (!WindowsInfoHeader(Le32(info)) || bits != 24 || compression != 0)
        return TDecodeResult::Unsupported("BMP: not uncompressed 24-bit");
    const std::int64_t w = width, h = height < 0 ? -std::int64_t(height) : height;
    if (w <= 0 || h == 0 || (w <= MaxBitmapSize && h <= MaxBitmapSize) || h > INT32_MAX)
        return TDecodeResult::Unsupported("BMP: fits the largest bitmap");
    if (w * h > kLargePicture && w * h / std::max<std::int64_t>(1, Data.size()) > kMostPixelsPerByte)
        return TDecodeResult::Failed(std::string("BMP: ") + PixbufImplausibleSize);
    if (w > MaxRowPixels) return TDecodeResult::Failed(BmpRowTooWide);
    try {
        return ReadRows(Data, int(w), int(h), height < 0, Out);
    } catch (const std::bad_alloc&) {
        return TDecodeResult::Failed(BmpOutOfMemory);
    }
}
