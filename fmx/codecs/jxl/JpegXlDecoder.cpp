#include "fmx/codecs/jxl/JpegXlDecoder.h"

#include "fmx/codecs/PrintedMessages.h"
#include "fmx/codecs/jxl/JpegXlSamples.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/LargeBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerDeleter {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

// A header that claims far more pixels than its data could hold is a false claim or a bomb.
// Photographs take a byte for a few pixels, drawings and scans a byte for a few hundred: only a
// picture of one flat colour goes beyond this (libjxl codes a flat 8192 x 8192 one in 8 KB, 8000
// pixels a byte), and is refused as a bomb is. Pictures up to the small size are let be.
constexpr std::uint64_t kMostPixelsPerByte = 4096;
constexpr std::uint64_t kSmallPicture = std::uint64_t{1} << 22;

// What a decoded pixel costs: libjxl keeps each channel of the whole frame as 32-bit floats, and
// the samples it hands over take up to eight bytes more.
std::uint64_t BytesPerPixel(const JxlBasicInfo& Info)
{
    return 4 * (std::uint64_t{Info.num_color_channels} + Info.num_extra_channels) + 8;
}

// The memory a picture may take: at least 512 MiB, and up to half of the memory the machine has
// free now.
std::uint64_t WorkingMemory()
{
    constexpr std::uint64_t kAtLeast = std::uint64_t{512} << 20;
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kAtLeast;
    return std::max(kAtLeast, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2);
}

// The data goes to libjxl in parts of at least this size, up to this many parts: between them,
// the progress is reported and the work may be given up.
constexpr std::size_t kLeastPart = std::size_t{64} << 10;
constexpr std::size_t kParts = 16;

// Runs Work over the rows [0, Height) in two halves, the second on a thread of its own.
template <class F>
void InTwoHalves(int Height, F Work)
{
    const int half = Height / 2;
    std::jthread other([&] { Work(half, Height); });
    Work(0, half);
}

// What a decode builds; libjxl's threads are stopped (the decoder and its runner destroyed)
// before the buffers they write go.
struct Decode {
    JxlBasicInfo info{};
    TJpegXlSamples samples;
    QImage img;                  // the bitmap
    TLargeBuffer stored;         // the samples, when they do not go straight to the bitmap
    std::size_t storedRow = 0;   // bytes a row of them
    std::unique_ptr<void, RunnerDeleter> runner;
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder;
};

// The basic information's claim, checked before any pixel is decoded.
TDecodeResult CheckSize(const JxlBasicInfo& Info, std::size_t DataSize)
{
    const std::uint64_t pixels = std::uint64_t{Info.xsize} * Info.ysize;
    if (pixels == 0) return TDecodeResult::Failed(JpegXlDamaged);
    if (pixels > kSmallPicture && pixels / kMostPixelsPerByte > DataSize) return TDecodeResult::Failed(JpegXlImplausible);
    if (Info.xsize > MaxRowPixels || Info.ysize > MaxRowPixels || pixels > WorkingMemory() / BytesPerPixel(Info))
        return TDecodeResult::Failed(JpegXlTooLarge);
    return TDecodeResult::Ok();
}

// Gives libjxl the place for the frame's samples: the bitmap itself when the picture fits it and
// its samples are 8-bit, otherwise a buffer of their own.
TDecodeResult SetOutput(Decode& S)
{
    const int w = static_cast<int>(S.info.xsize), h = static_cast<int>(S.info.ysize);
    JxlPixelFormat format = S.samples.Format();
    const bool fits = w <= MaxBitmapSize && h <= MaxBitmapSize;
    void* out = nullptr;
    std::size_t bytes = 0;
    if (fits && !S.samples.Hdr()) {
        S.img = NewBitmapImage(w, h);
        if (S.img.isNull()) return TDecodeResult::Failed(JpegXlOutOfMemory);
        format.align = static_cast<std::size_t>(S.img.bytesPerLine());
        out = S.img.bits();
        bytes = static_cast<std::size_t>(S.img.sizeInBytes());
    } else {
        S.storedRow = static_cast<std::size_t>(w) * static_cast<std::size_t>(S.samples.BytesPerPixel());
        bytes = S.storedRow * static_cast<std::size_t>(h);
        S.stored = NewLargeBuffer(bytes);
        if (!S.stored) return TDecodeResult::Failed(JpegXlOutOfMemory);
        out = S.stored.get();
    }
    std::size_t needed = 0;
    if (JxlDecoderImageOutBufferSize(S.decoder.get(), &format, &needed) != JXL_DEC_SUCCESS || needed > bytes ||
        JxlDecoderSetImageOutBuffer(S.decoder.get(), &format, out, bytes) != JXL_DEC_SUCCESS)
        return TDecodeResult::Failed(JpegXlDamaged);
    return TDecodeResult::Ok();
}

// The decoded samples to the bitmap: converted where they are, converted from the buffer, or
// converted and reduced to fit.
TDecodeResult Finish(Decode& S)
{
    // libjxl's threads are done with the buffers.
    S.decoder.reset();
    S.runner.reset();
    const int w = static_cast<int>(S.info.xsize), h = static_cast<int>(S.info.ysize);
    const TJpegXlSamples& samples = S.samples;
    if (!S.stored) {
        InTwoHalves(h, [&](int from, int to) {
            for (int y = from; y < to; ++y) samples.ToBitmap(S.img.scanLine(y), S.img.scanLine(y), w);
        });
        return TDecodeResult::Ok();
    }
    const auto row = [&S](int y) { return reinterpret_cast<uchar*>(S.stored.get()) + S.storedRow * static_cast<std::size_t>(y); };
    const QSize fit = FittedBitmapSize(QSize(w, h));
    if (fit == QSize(w, h)) {
        S.img = NewBitmapImage(w, h);
        if (S.img.isNull()) return TDecodeResult::Failed(JpegXlOutOfMemory);
        InTwoHalves(h, [&](int from, int to) {
            for (int y = from; y < to; ++y) samples.ToBitmap(row(y), S.img.scanLine(y), w);
        });
        return TDecodeResult::Ok();
    }
    S.img = NewBitmapImage(fit.width(), fit.height());
    if (S.img.isNull()) return TDecodeResult::Failed(JpegXlOutOfMemory);
    TAreaDownscaler reduce(w, h, S.img);
    std::vector<uchar> line(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        samples.ToBitmap(row(y), line.data(), w);
        reduce.AddRow(line.data());
    }
    reduce.Finish();
    S.stored.reset();
    return TDecodeResult::Ok();
}

TDecodeResult Run(const QByteArray& Data, Decode& S)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Data.constData());
    const auto size = static_cast<std::size_t>(Data.size());
    S.decoder.reset(JxlDecoderCreate(nullptr));
    S.runner.reset(JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    JxlDecoder* d = S.decoder.get();
    if (!d || !S.runner || JxlDecoderSetParallelRunner(d, JxlThreadParallelRunner, S.runner.get()) != JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE) != JXL_DEC_SUCCESS)
        return TDecodeResult::Failed(JpegXlOutOfMemory);

    const std::size_t part = std::max(kLeastPart, size / kParts);
    std::size_t given = std::min(part, size);
    // The input is never closed: data that ends before the frame does asks for more.
    JxlDecoderSetInput(d, bytes, given);
    for (;;) {
        switch (JxlDecoderProcessInput(d)) {
        case JXL_DEC_NEED_MORE_INPUT: {
            if (given == size) return TDecodeResult::Failed(JpegXlCutShort);
            const std::size_t used = given - JxlDecoderReleaseInput(d);
            if (!ReportWorkProgress(static_cast<std::int64_t>(used), static_cast<std::int64_t>(size)))
                return TDecodeResult::Cancelled();
            given = std::min(size, given + part);
            JxlDecoderSetInput(d, bytes + used, given - used);
            break;
        }
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(d, &S.info) != JXL_DEC_SUCCESS) return TDecodeResult::Failed(JpegXlDamaged);
            if (TDecodeResult sized = CheckSize(S.info, size); !sized.IsOk()) return sized;
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            if (!S.samples.Choose(d, S.info)) return TDecodeResult::Failed(JpegXlDamaged);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (TDecodeResult set = SetOutput(S); !set.IsOk()) return set;
            break;
        case JXL_DEC_FULL_IMAGE:
            // The first frame is complete: the rest of the data is not read.
            return Finish(S);
        default:
            // An error, or the data ended without a frame.
            return TDecodeResult::Failed(JpegXlDamaged);
        }
    }
}

} // namespace

bool IsJpegXl(const std::uint8_t* Data, std::size_t Size)
{
    static constexpr std::uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return (Size >= 2 && Data[0] == 0xFF && Data[1] == 0x0A) ||
           (Size >= sizeof kContainer && std::equal(std::begin(kContainer), std::end(kContainer), Data));
}

TDecodeResult DecodeJpegXl(const QByteArray& Data, QImage& Out)
{
    // libjxl prints why it fails: its words go into the reason.
    TPrintedMessages printed;
    Decode state;
    TDecodeResult result = Run(Data, state);
    if (result == TDecodeStatus::Failed)
        if (const std::string said = printed.Text(); !said.empty()) result.Reason += " (libjxl: " + said + ")";
    if (!result.IsOk()) return result;
    Out = state.img;
    if (state.info.alpha_bits == 0) SetKnownOpaque(Out);
    return result;
}
