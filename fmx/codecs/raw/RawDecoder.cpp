/*
 * Recognises camera raw data in memory and develops it into an opaque bitmap through TRawFile.
 * IsCameraRaw compares signatures first, so that other data is turned away before a TRawFile is
 * built. DecodeRaw opens the data and hands it to Develop, which has it developed, copies the
 * pixels out and lets PlaceRows write or reduce them into the bitmap. Out is assigned only at the
 * very end, so a failure or a cancel leaves it as it was.
 */
#include "fmx/codecs/raw/RawDecoder.h"

#include "fmx/codecs/raw/RawFile.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The signatures of the raw formats that are not TIFF structures, at their offsets.
struct TSignature {
    std::size_t at;
    std::string_view bytes;
};
// The two-letter entries match much that is not raw, so a match only means LibRaw is worth asking.
// The entry with a leading zero byte states its length, because a string_view made from the bare
// literal would be empty.
constexpr TSignature kSignatures[] = {
    {0, "II"},        {0, "MM"},                   // TIFF-based raw files, ORF, RW2, CRW, IIQ, ...
    {0, "FUJIFILM"},  {4, "ftypcrx "},             // RAF, CR3
    {0, {"\0MRM", 4}}, {0, "FOVb"},                // Minolta MRW, Sigma X3F
    {0, "ARRI"},      {0, "NOKIARAW"}, {0, "XPDS"}, {0, "PWAD"}, {0, "DSC-Image"},
    {0, "qktk"},      {0, "qktn"},     {25, "ARECOYK"},
};

bool HasRawSignature(const std::uint8_t* d, std::size_t n)
{
    // The length test comes first, so memcmp stays inside the data: "ftypcrx " at offset 4 needs
    // 12 bytes.
    return std::any_of(std::begin(kSignatures), std::end(kSignatures), [&](const TSignature& s) {
        return n >= s.at + s.bytes.size() && std::memcmp(d + s.at, s.bytes.data(), s.bytes.size()) == 0;
    });
}

// An error status of LibRaw's wins over Otherwise, which serves when LibRaw reports success but
// the result is unusable. Messages collected on the way follow in brackets.
std::string Reason(const TRawFile& Raw, const std::string& Otherwise)
{
    std::string why = Raw.Status() != LIBRAW_SUCCESS ? std::string("camera raw: ") + libraw_strerror(Raw.Status()) : Otherwise;
    const std::string said = Raw.Messages();
    if (!said.empty()) why += " (" + said + ")";
    return why;
}

// Rows between progress reports while the pixels are placed.
constexpr int kReportRows = 64;

// Places the developed rows (B, G, R or grey bytes) into Img, reducing them by area when Img
// is smaller.
bool PlaceRows(const std::vector<std::uint8_t>& Pixels, QSize Size, int Channels, QImage& Img)
{
    const int w = Size.width(), h = Size.height();
    std::optional<TAreaDownscaler> reduce;
    std::vector<std::uint32_t> row;
    // A size that differs from the developed one means reduction: rows are then built in a buffer
    // and handed to the reducer in order.
    if (Img.size() != Size) {
        reduce.emplace(w, h, Img);
        row.resize(std::size_t(w));
    }
    for (int y = 0; y < h; ++y) {
        // The rows are packed without padding; widening before multiplying keeps the offset of a
        // large picture from overflowing int.
        const std::uint8_t* from = Pixels.data() + std::size_t(y) * std::size_t(w) * std::size_t(Channels);
        std::uint32_t* to = reduce ? row.data() : reinterpret_cast<std::uint32_t*>(Img.scanLine(y));
        // Pixels are 0xAARRGGBB words with full alpha; the multiplication repeats a grey byte in
        // all three colours, 0x80 giving 0xFF808080.
        if (Channels == 3)
            for (int x = 0; x < w; ++x, from += 3)
                to[x] = 0xFF000000u | std::uint32_t(from[2]) << 16 | std::uint32_t(from[1]) << 8 | from[0];
        else
            for (int x = 0; x < w; ++x) to[x] = 0xFF000000u | std::uint32_t(from[x]) * 0x010101u;
        if (reduce) reduce->AddRow(reinterpret_cast<const uchar*>(row.data()));
        // The last row reports too, so a height of 100 reports after rows 64 and 100 and ends
        // exactly at ProgressTotal.
        if ((y + 1) % kReportRows == 0 || y + 1 == h) {
            const std::int64_t done = TRawFile::DevelopedProgress +
                                      (TRawFile::ProgressTotal - TRawFile::DevelopedProgress) * (y + 1) / h;
            // A cancel leaves Img partly filled; the caller must drop it.
            if (!ReportWorkProgress(done, TRawFile::ProgressTotal)) return false;
        }
    }
    if (reduce) reduce->Finish();
    return true;
}

TDecodeResult Develop(TRawFile& Raw, QImage& Out)
{
    // Half size takes every 2 x 2 block of the mosaic as one pixel: no detail is lost that the
    // fit to the largest bitmap would keep.
    const QSize stored = Raw.StoredSize();
    if (stored.isEmpty()) return TDecodeResult::Failed(RawNoPicture);
    const QSize fit = FittedBitmapSize(stored);
    // Both sides must fit: 6000 x 4000 fitted to 3000 x 2000 is developed at half size, fitted to
    // 3600 x 2400 at full size.
    const bool half = fit.width() <= stored.width() / 2 && fit.height() <= stored.height() / 2;
    if (!Raw.Develop(half)) {
        // A cancel also makes Raw.Develop return false, so it is told apart before a failure is
        // reported.
        if (Raw.Cancelled()) return TDecodeResult::Cancelled();
        return TDecodeResult::Failed(Reason(Raw, "camera raw: cannot develop the sensor data"));
    }
    // LibRaw can finish with success despite damaged data, so its error count is checked
    // separately.
    if (Raw.DataErrors() > 0) return TDecodeResult::Failed(Reason(Raw, RawDamagedData));
    // Asked again after developing, since halving and turning upright change the size; the final
    // fit starts from this one.
    const QSize size = Raw.DevelopedSize();
    const int channels = Raw.Channels();
    // PlaceRows knows only grey and three channels; any other count would make it misread the
    // rows.
    if (size.isEmpty() || (channels != 1 && channels != 3)) return TDecodeResult::Failed(RawNoPicture);

    std::vector<std::uint8_t> pixels;
    if (!Raw.CopyPixels(pixels)) return TDecodeResult::Failed(Reason(Raw, RawNoPicture));
    const QSize target = FittedBitmapSize(size);
    QImage img = NewBitmapImage(target.width(), target.height());
    if (img.isNull()) return TDecodeResult::Failed(RawOutOfMemory);
    if (!PlaceRows(pixels, size, channels, img)) return TDecodeResult::Cancelled();
    // Holds because PlaceRows gives each pixel full alpha.
    SetKnownOpaque(img);
    Out = img;
    return TDecodeResult::Ok();
}

} // namespace

bool IsCameraRaw(const std::uint8_t* Data, std::size_t Size)
{
    if (!HasRawSignature(Data, Size)) return false;
    try {
        // Building the object only opens and identifies the data; nothing is developed here.
        return TRawFile(Data, Size).IsCameraRaw();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

TDecodeResult DecodeRaw(const QByteArray& Data, QImage& Out)
{
    try {
        // LibRaw reads from Data's own buffer, which outlives raw.
        TRawFile raw(reinterpret_cast<const std::uint8_t*>(Data.constData()), static_cast<std::size_t>(Data.size()));
        // Success at this point means an ordinary TIFF; statuses other than success and
        // unsupported are real failures.
        if (!raw.IsCameraRaw()) {
            // Data LibRaw does not know, or an ordinary TIFF picture: another reader's.
            if (raw.Status() == LIBRAW_SUCCESS || raw.Status() == LIBRAW_FILE_UNSUPPORTED)
                return TDecodeResult::Unsupported("camera raw: not a camera's sensor data");
            return TDecodeResult::Failed(Reason(raw, "camera raw: cannot read the header"));
        }
        return Develop(raw, Out);
    } catch (const std::bad_alloc&) {
        // Also catches the pixel and row buffers failing to allocate inside Develop.
        return TDecodeResult::Failed(RawOutOfMemory);
    }
}
