#include "fmx/codecs/tiff/TiffRows.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// libtiff's ABGR words (red in the low byte) turned into the bitmap's BGRA, in place. Both are
// premultiplied: libtiff associates an unassociated alpha itself.
void ToBgra(std::uint32_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = p[i];
        p[i] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
    }
}

// Contiguous samples in strips are decoded a scan line at a time, in order, and handed to the
// RGBA reading's own conversion of the page's kind: a page in one vast strip is never held
// whole. Tiles, separate planes and subsampled YCbCr go through the RGBA reading a strip or a
// row of tiles at a time, as the format lays them out.
class TRgbaRows final : public TTiffRows {
public:
    explicit TRgbaRows(TIFF* Tif) : tif_(Tif) {}
    ~TRgbaRows() override
    {
        if (begun_) TIFFRGBAImageEnd(&img_);
    }

    bool Begin(std::string& Why)
    {
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif_, message)) {
            Why = std::string("TIFF: ") + message;
            return false;
        }
        if (!TIFFRGBAImageBegin(&img_, tif_, 1, message)) {
            Why = std::string("TIFF: ") + message;
            return false;
        }
        begun_ = true;
        // The rows as stored: the decoder turns them as it places them.
        img_.req_orientation = img_.orientation;
        const std::uint32_t h = img_.height;
        if (TIFFIsTiled(tif_)) {
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &band_);
        } else if (img_.isContig && img_.put.contig && img_.photometric != PHOTOMETRIC_YCBCR) {
            // (JPEG-compressed YCbCr is read as RGB by then: libjpeg upsamples it.)
            scanline_ = TIFFScanlineSize(tif_);
            if (scanline_ > 0) band_ = TiffScanlineBand(img_.width, h);
        }
        if (scanline_ <= 0 && !TIFFIsTiled(tif_)) TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &band_);
        band_ = band_ == 0 ? h : std::min(band_, h);
        return true;
    }

    std::uint32_t Band() const override { return band_; }
    std::uint64_t WorkingBytes() const override
    {
        return scanline_ > 0 ? std::uint64_t(scanline_) * band_ : 0;
    }

    bool Read(std::uint32_t First, std::uint32_t Count, std::uint32_t* Out) override
    {
        if (scanline_ > 0) {
            lines_.resize(std::size_t(scanline_) * band_);
            for (std::uint32_t r = 0; r < Count; ++r)
                if (TIFFReadScanline(tif_, lines_.data() + std::size_t(scanline_) * r, First + r, 0) < 0) return false;
            img_.put.contig(&img_, Out, 0, First, img_.width, Count, 0, 0, lines_.data());
        } else {
            img_.row_offset = static_cast<int>(First);
            img_.col_offset = 0;
            if (!TIFFRGBAImageGet(&img_, Out, img_.width, Count)) return false;
        }
        ToBgra(Out, std::size_t(img_.width) * Count);
        return true;
    }

private:
    TIFF* tif_;
    TIFFRGBAImage img_{};
    bool begun_ = false;
    std::uint32_t band_ = 0;
    tmsize_t scanline_ = 0;                // bytes of a scan line, when read by scan lines
    std::vector<unsigned char> lines_;   // a band of scan lines
};

} // namespace

std::unique_ptr<TTiffRows> TiffRgbaRows(TIFF* Tif, std::string& Why)
{
    auto rows = std::make_unique<TRgbaRows>(Tif);
    if (!rows->Begin(Why)) return nullptr;
    return rows;
}

std::uint32_t TiffScanlineBand(std::uint32_t Width, std::uint32_t Height)
{
    constexpr std::uint64_t kBandBytes = std::uint64_t(1) << 20;
    const std::uint64_t rows = kBandBytes / (std::uint64_t(std::max<std::uint32_t>(Width, 1)) * 4);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rows, 1, std::max<std::uint32_t>(Height, 1)));
}
