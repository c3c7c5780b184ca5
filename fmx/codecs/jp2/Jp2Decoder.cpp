#include "fmx/codecs/jp2/Jp2Decoder.h"

#include "fmx/codecs/jp2/Jp2Codestream.h"
#include "fmx/codecs/jp2/Jp2Library.h"
#include "fmx/codecs/jp2/Jp2Pixels.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bands are whole code-block rows at the decoded resolution.
constexpr std::uint32_t kBandAlign = 64;
// The most pixels decoded at the chosen resolution: a picture reduced as far as its levels allow
// must come within twice the largest bitmap on each side, or it is far more work than it shows.
constexpr std::uint64_t kMostDecodedPixels = std::uint64_t{4} * MaxBitmapSize * MaxBitmapSize;

std::uint32_t Reduced(std::uint32_t v, int r) { return static_cast<std::uint32_t>((std::uint64_t{v} + (std::uint64_t{1} << r) - 1) >> r); }

TDecodeResult LibraryFailed(const char* What, const TJ2kLibraryDecoding& D)
{
    return TDecodeResult::Failed(std::string("JPEG 2000: ") + What + (D.Messages().empty() ? "" : ": " + D.Messages()));
}

// The picture at a resolution level: the reference grid's area divided by 2^Reduce, rounded up
// at both edges as the library divides it.
struct TGrid {
    int Reduce = 0;
    std::uint32_t X0 = 0, Y0 = 0, W = 0, H = 0;
    TGrid(const TJ2kHeader& h, int r)
        : Reduce(r), X0(Reduced(h.X0, r)), Y0(Reduced(h.Y0, r)), W(Reduced(h.X1, r) - X0), H(Reduced(h.Y1, r) - Y0)
    {
    }
    // The reference grid's row where the decoded row Y starts, within the picture.
    std::uint32_t RefRow(std::uint32_t Y, const TJ2kHeader& h) const
    {
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(std::uint64_t{Y} << Reduce, h.Y0, h.Y1));
    }
};

// The most levels the picture can drop (fewer than it has) while it still covers Fit.
int ReduceFor(const TJ2kHeader& h, QSize Fit, int Levels)
{
    int r = 0;
    while (r + 1 < Levels) {
        const TGrid next(h, r + 1);
        if (next.W < static_cast<std::uint32_t>(Fit.width()) || next.H < static_cast<std::uint32_t>(Fit.height())) break;
        ++r;
    }
    return r;
}

// The decoded rows where bands end: about BandBytes of planes each, at tile edges when a row
// of tiles fits in a band (so that no tile decodes twice), else at code-block rows.
std::vector<std::uint32_t> BandEnds(const TJ2kHeader& h, const TGrid& g, std::uint64_t BandBytes)
{
    const std::uint64_t rowBytes = std::uint64_t{g.W} * h.Components.size() * 4 * 2;
    const std::uint32_t rows = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(BandBytes / rowBytes / kBandAlign * kBandAlign, kBandAlign, std::uint64_t{UINT32_MAX / 2}));
    const std::uint32_t end = g.Y0 + g.H;
    const std::uint32_t tileRows = Reduced(h.TileH, g.Reduce);
    const bool byTiles = h.TilesDown() > 1 && tileRows <= rows;
    std::vector<std::uint32_t> ends;
    for (std::uint32_t y = g.Y0; y < end;) {
        std::uint64_t next = std::uint64_t{y} + rows;
        if (byTiles) {
            // The last tile edge within reach (an edge lies within every tile height).
            const std::uint64_t reach = next << g.Reduce;
            const std::uint64_t tilesIn = (reach - h.TileY0) / h.TileH;
            const std::uint64_t edge = (std::uint64_t{h.TileY0} + tilesIn * h.TileH + (std::uint64_t{1} << g.Reduce) - 1) >> g.Reduce;
            if (edge > y) next = edge;
        } else {
            next = next / kBandAlign * kBandAlign;
            if (next <= y) next = std::uint64_t{y} + rows;
        }
        y = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, end));
        ends.push_back(y);
    }
    return ends;
}

} // namespace

bool IsJpeg2000(const std::uint8_t* Data, std::size_t Size) { return IsJp2Container(Data, Size) || IsJ2kCodestream(Data, Size); }

TDecodeResult DecodeJpeg2000(const QByteArray& Data, QImage& Out) { return DecodeJpeg2000InBands(Data, Out, J2kBandBytes); }

TDecodeResult DecodeJpeg2000InBands(const QByteArray& Data, QImage& Out, std::uint64_t BandBytes)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Data.constData());
    const auto size = static_cast<std::size_t>(Data.size());
    TJ2kHeader header;
    if (const std::string why = ReadJ2kHeader(bytes, size, header); !why.empty()) return TDecodeResult::Failed(why);
    if (header.Width() > MaxRowPixels || header.Height() > MaxRowPixels || header.X1 > INT32_MAX || header.Y1 > INT32_MAX)
        return TDecodeResult::Failed(J2kRowTooWide);
    const bool container = IsJp2Container(bytes, size);

    auto decoding = std::make_unique<TJ2kLibraryDecoding>(Data, container);
    if (!decoding->ReadHeader()) return LibraryFailed("the header cannot be read", *decoding);
    const opj_image_t& described = *decoding->Image();
    if (described.x0 != header.X0 || described.y0 != header.Y0 || described.x1 != header.X1 || described.y1 != header.Y1)
        return TDecodeResult::Failed(J2kNoCodestream);

    const QSize full(static_cast<int>(header.Width()), static_cast<int>(header.Height()));
    const QSize fit = FittedBitmapSize(full);
    const TGrid grid(header, fit == full ? 0 : ReduceFor(header, fit, decoding->LeastResolutions()));
    if (std::uint64_t{grid.W} * grid.H > kMostDecodedPixels) return TDecodeResult::Failed(J2kTooFewLevels);
    if (!decoding->SetReduce(grid.Reduce)) return LibraryFailed("cannot decode at a lower resolution", *decoding);

    QImage img = NewBitmapImage(fit.width(), fit.height());
    if (img.isNull()) return TDecodeResult::Failed(J2kOutOfMemory);
    const int w = static_cast<int>(grid.W);
    const bool reducing = grid.W != static_cast<std::uint32_t>(fit.width()) || grid.H != static_cast<std::uint32_t>(fit.height());
    std::unique_ptr<TAreaDownscaler> reduce;
    std::vector<uchar> row;
    if (reducing) {
        reduce = std::make_unique<TAreaDownscaler>(w, static_cast<int>(grid.H), img);
        row.resize(static_cast<std::size_t>(w) * 4);
    }

    const std::vector<std::uint32_t> ends = BandEnds(header, grid, BandBytes);
    const auto bands = static_cast<std::int64_t>(ends.size());
    std::unique_ptr<TJ2kPixels> pixels;
    std::uint32_t y0 = grid.Y0;
    for (std::int64_t band = 0; band < bands; ++band) {
        if (!ReportWorkProgress(band, bands)) return TDecodeResult::Cancelled();
        // Each band is a decoding of its own: the library applies a palette and channel
        // definitions to the picture it decodes, so one picture does not take a second area.
        if (!decoding) {
            decoding = std::make_unique<TJ2kLibraryDecoding>(Data, container);
            if (!decoding->ReadHeader() || !decoding->SetReduce(grid.Reduce))
                return LibraryFailed("the header cannot be read again", *decoding);
        }
        const std::uint32_t y1 = ends[static_cast<std::size_t>(band)];
        if (!decoding->Decode(grid.RefRow(y0, header), grid.RefRow(y1, header), bands == 1))
            return LibraryFailed("the data cannot be decoded", *decoding);
        const opj_image_t& decoded = *decoding->Image();
        if (!pixels) {
            std::string why;
            pixels = TJ2kPixels::For(decoded, why);
            if (!pixels) return TDecodeResult::Failed(why);
        }
        if (!pixels->Holds(decoded, static_cast<int>(grid.X0), w, static_cast<int>(y0), static_cast<int>(y1 - y0)))
            return TDecodeResult::Failed(J2kNotCovered);
        for (std::uint32_t y = y0; y < y1; ++y) {
            uchar* out = reducing ? row.data() : img.scanLine(static_cast<int>(y - grid.Y0));
            pixels->Row(decoded, static_cast<int>(grid.X0), w, static_cast<int>(y), out);
            if (reducing) reduce->AddRow(out);
        }
        decoding.reset();
        y0 = y1;
    }
    if (reduce) reduce->Finish();
    // The library cannot be stopped within a band: a decoding given up meanwhile ends here.
    if (!ReportWorkProgress(bands, bands)) return TDecodeResult::Cancelled();
    if (!pixels->HasAlpha()) SetKnownOpaque(img);
    Out = img;
    return TDecodeResult::Ok();
}
