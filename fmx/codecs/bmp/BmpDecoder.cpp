#include "fmx/codecs/bmp/BmpDecoder.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/codecs/bmp/BmpHeader.h"
#include "fmx/codecs/bmp/BmpRows.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

namespace {

// Progress is reported about every this many bytes of the picture's pixels.
constexpr std::int64_t kBatchBytes = std::int64_t{4} << 20;

// Where each row goes: straight into the bitmap's row, or through a row of its own into the
// reduction when the picture is larger than the bitmap may be.
class TRowTarget {
public:
    TRowTarget(QImage& Img, QSize Size) : img_(Img)
    {
        if (Img.size() != Size) {
            reduce_.emplace(Size.width(), Size.height(), Img);
            row_.resize(std::size_t(Size.width()));
        }
    }
    bool Reducing() const { return reduce_.has_value(); }
    // Where the row that shows Y-th from the top (the next one, when reducing) is to be written.
    std::uint32_t* Row(int Y)
    {
        return reduce_ ? row_.data() : reinterpret_cast<std::uint32_t*>(img_.scanLine(Y));
    }
    // The row Row gave is written.
    void Done()
    {
        if (reduce_) reduce_->AddRow(reinterpret_cast<const uchar*>(row_.data()));
    }
    void Finish()
    {
        if (reduce_) reduce_->Finish();
    }

private:
    QImage& img_;
    std::optional<TAreaDownscaler> reduce_;
    std::vector<std::uint32_t> row_;
};

// Packed rows, top row first wherever they are stored.
TDecodeResult ReadPacked(const TBmpHeader& H, const QByteArray& Data, bool Alpha, TRowTarget& Target)
{
    const TBmpPackedRows rows(H);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Data.constData());
    const std::uint32_t missing = Alpha ? 0u : 0xFF000000u;
    const int batch = int(std::max<std::int64_t>(1, kBatchBytes / (std::int64_t(H.width) * 4)));
    for (int y = 0; y < H.height; ++y) {
        const std::int64_t at = H.pixels + (H.topDown ? y : H.height - 1 - y) * rows.Stride();
        std::uint32_t* out = Target.Row(y);
        if (at + rows.RowBytes() <= Data.size()) rows.Convert(bytes + at, out);
        else std::fill(out, out + H.width, missing);
        Target.Done();
        if (((y + 1) % batch == 0 || y + 1 == H.height) && !ReportWorkProgress(y + 1, H.height))
            return TDecodeResult::Cancelled();
    }
    return TDecodeResult::Ok();
}

// Run lengths, in the order they are stored: reduced, a picture stored bottom-up comes out upside
// down.
TDecodeResult ReadRuns(const TBmpHeader& H, const QByteArray& Data, TRowTarget& Target)
{
    TBmpRunRows rows(H, Data);
    const int batch = int(std::max<std::int64_t>(1, kBatchBytes / (std::int64_t(H.width) * 4)));
    for (int i = 0; i < H.height; ++i) {
        rows.Next(Target.Row(H.topDown ? i : H.height - 1 - i));
        Target.Done();
        if (((i + 1) % batch == 0 || i + 1 == H.height) && !ReportWorkProgress(i + 1, H.height))
            return TDecodeResult::Cancelled();
    }
    return TDecodeResult::Ok();
}

} // namespace

TDecodeResult DecodeBmp(const QByteArray& Data, QImage& Out)
{
    TBmpHeader h;
    if (TDecodeResult r = ReadBmpHeader(Data, h); !r.IsOk()) return r;
    const bool runs = h.coding == TBmpCoding::Rle8 || h.coding == TBmpCoding::Rle4;
    const bool alpha = runs || h.bits == 32 || h.alpha.bits > 0;
    try {
        const QSize size(h.width, h.height), fit = FittedBitmapSize(size);
        QImage img = NewBitmapImage(fit.width(), fit.height());
        if (img.isNull()) return TDecodeResult::Failed(BmpOutOfMemory);
        TRowTarget target(img, size);
        const TDecodeResult r = runs ? ReadRuns(h, Data, target) : ReadPacked(h, Data, alpha, target);
        if (!r.IsOk()) return r;
        target.Finish();
        if (runs && target.Reducing() && !h.topDown) img.mirror(false, true);
        if (h.profileSize > 0) ConvertToSrgb(img, Data.mid(qsizetype(h.profileAt), qsizetype(h.profileSize)));
        Out = img;
        if (!alpha) SetKnownOpaque(Out);
        return TDecodeResult::Ok();
    } catch (const std::bad_alloc&) {
        return TDecodeResult::Failed(BmpOutOfMemory);
    }
}
