// Floating-point samples, which libtiff's RGBA reading refuses: libtiff decodes them (and undoes
// the floating-point predictor); here they become 8-bit levels as libtiff's and ImageMagick's
// readers make them, 0.0 to 1.0 onto 0 to 255.
#include "fmx/codecs/tiff/TiffRows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

double Clamped(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }   // NaN too becomes 0
// Adding 0.5 rounds to the nearest level: 0.25 gives 63.75, then 64.25, and so 64.
std::uint32_t Level(double v) { return static_cast<std::uint32_t>(Clamped(v) * 255 + 0.5); }

// Reads a band of samples into bandData_, every layout brought to whole pixels side by side, then
// converts it row by row to premultiplied BGRA. Begin chooses one of three ways to read: tiles,
// strips of separate planes, or scan lines.
class TFloatRows final : public TTiffRows {
public:
    explicit TFloatRows(TIFF* Tif) : tif_(Tif) {}

    // Must succeed before any other method is called, since it sets the sizes they work with. It
    // allocates no pixel buffers; on false, Why holds the reason.
    bool Begin(std::string& Why)
    {
        std::uint16_t photometric = 0, extra = 0, planar = PLANARCONFIG_CONTIG;
        const std::uint16_t* extraKinds = nullptr;
        TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w_);
        TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h_);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits_);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples_);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_EXTRASAMPLES, &extra, &extraKinds);
        // Without a photometric tag the samples that are not extra decide: three or more mean RGB,
        // fewer mean grey.
        if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = samples_ - extra >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        colours_ = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        if (bits_ != 32 && bits_ != 64) {
            Why = "TIFF: floating-point samples of " + std::to_string(bits_) + " bits are not supported";
            return false;
        }
        if ((photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_MINISBLACK &&
             photometric != PHOTOMETRIC_MINISWHITE) ||
            samples_ < colours_ || samples_ - extra != colours_) {
            Why = "TIFF: floating-point samples are read as grey or RGB only";
            return false;
        }
        whiteIsZero_ = photometric == PHOTOMETRIC_MINISWHITE;
        // The first extra sample is alpha when it says so; one of no stated meaning beside three
        // colours is taken as associated alpha, as libtiff's RGBA reading takes it.
        if (extra > 0 && extraKinds) {
            const std::uint16_t kind = extraKinds[0];
            if (kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA ||
                (kind == EXTRASAMPLE_UNSPECIFIED && samples_ > 3)) {
                alpha_ = true;
                associated_ = kind != EXTRASAMPLE_UNASSALPHA;
            }
        }
        // Separate planes hold one sample per pixel each, so there are as many as samples;
        // contiguous data counts as a single plane.
        planes_ = planar == PLANARCONFIG_SEPARATE ? samples_ : 1;
        const bool tiled = TIFFIsTiled(tif_);
        if (tiled) {
            TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &chunkWidth_);
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &band_);
            chunk_ = TIFFTileSize(tif_);
            if (chunkWidth_ == 0 || band_ == 0 || chunk_ <= 0) {
                Why = "TIFF: no tile size";
                return false;
            }
        } else if (planes_ > 1) {
            // A strip spans the full width, so the loop over x0 in ReadSamples runs once per
            // plane.
            chunkWidth_ = w_;
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &band_);
            chunk_ = TIFFStripSize(tif_);
            if (chunk_ <= 0) {
                Why = "TIFF: no strip size";
                return false;
            }
        } else {
            band_ = TiffScanlineBand(w_, h_);
        }
        tiled_ = tiled;
        // A file without a rows-per-strip tag gets libtiff's default, a huge number meaning one
        // strip for the whole picture; this brings it down to the height.
        band_ = band_ == 0 ? h_ : std::min(band_, h_);
        return true;
    }

    std::uint32_t Band() const override { return band_; }
    // The size of both buffers together, known before Read allocates them, so the caller can
    // refuse a band that is too large. Rows of 1000 RGB pixels in 32-bit samples take 12000 bytes
    // each, so 16 of them take 192000, plus one tile or strip.
    std::uint64_t WorkingBytes() const override
    {
        return RowBytes() * band_ + static_cast<std::uint64_t>(std::max<tmsize_t>(chunk_, 0));
    }

    // For tiles and strips First must be the first row of a band, because rows are copied from the
    // start of each chunk. Count may be less than Band() for the last band.
    bool Read(std::uint32_t First, std::uint32_t Count, std::uint32_t* Out) override
    {
        bandData_.resize(RowBytes() * band_);
        if (!ReadSamples(First, Count)) return false;
        for (std::uint32_t r = 0; r < Count; ++r) {
            const unsigned char* row = bandData_.data() + RowBytes() * r;
            std::uint32_t* out = Out + std::size_t(w_) * r;
            // libtiff delivers samples in the machine's own byte order, so the bytes can be read
            // directly as float or double.
            if (bits_ == 32) Convert(reinterpret_cast<const float*>(row), out);
            else Convert(reinterpret_cast<const double*>(row), out);
        }
        return true;
    }

private:
    std::size_t SampleBytes() const { return bits_ / 8; }
    std::size_t RowBytes() const { return std::size_t(w_) * samples_ * SampleBytes(); }

    // The samples of rows First .. First + Count - 1, every pixel's together, into bandData_.
    bool ReadSamples(std::uint32_t First, std::uint32_t Count)
    {
        if (chunk_ <= 0) {
            // Rows are asked for in rising order, as compressed data is decoded in sequence.
            for (std::uint32_t r = 0; r < Count; ++r)
                if (TIFFReadScanline(tif_, bandData_.data() + RowBytes() * r, First + r, 0) < 0) return false;
            return true;
        }
        chunkData_.resize(static_cast<std::size_t>(chunk_));
        const std::size_t sample = SampleBytes(), pixel = sample * samples_;
        // The step from pixel to pixel inside a chunk: for 32-bit RGB it is 12 bytes when
        // contiguous and 4 in a separate plane, while pixel is 12 in both cases.
        const std::size_t chunkPixel = sample * (samples_ / planes_);
        for (std::uint16_t p = 0; p < planes_; ++p)
            for (std::uint32_t x0 = 0; x0 < w_; x0 += chunkWidth_) {
                const tmsize_t got = tiled_ ? TIFFReadTile(tif_, chunkData_.data(), x0, First, 0, p)
                                            : TIFFReadEncodedStrip(tif_, TIFFComputeStrip(tif_, First, p),
                                                                   chunkData_.data(), chunk_);
                // A chunk too short for the rows wanted fails the read; otherwise bytes left from
                // an earlier chunk would pass as picture data.
                if (got < 0 || std::size_t(got) < std::size_t(chunkWidth_) * chunkPixel * Count) return false;
                // The last tile of a row may reach past the picture: at width 1000 with tiles of
                // 256, x0 is 768 and 232 pixels are used. The source rows still lie a full tile
                // width apart.
                const std::uint32_t n = std::min(chunkWidth_, w_ - x0);
                for (std::uint32_t r = 0; r < Count; ++r) {
                    const unsigned char* from = chunkData_.data() + std::size_t(chunkWidth_) * chunkPixel * r;
                    // Separate planes are interleaved here: in 32-bit RGB, plane 1 of pixel 5
                    // lands at byte 5 * 12 + 4 = 64 of its row.
                    unsigned char* to = bandData_.data() + RowBytes() * r + x0 * pixel + p * sample;
                    if (planes_ == 1) std::memcpy(to, from, n * pixel);
                    else
                        for (std::uint32_t x = 0; x < n; ++x) std::memcpy(to + x * pixel, from + x * sample, sample);
                }
            }
        return true;
    }

    // A row of samples as BGRA: each sample's level, an unassociated alpha's levels multiplied
    // into the colours as libtiff's RGBA reading does it for 8-bit samples.
    template <class Sample> void Convert(const Sample* s, std::uint32_t* out) const
    {
        for (std::uint32_t x = 0; x < w_; ++x, s += samples_) {
            std::uint32_t c[3];
            for (int i = 0; i < 3; ++i) {
                // Grey is repeated in all three channels. Where white is zero the value is
                // inverted before it is clamped and scaled.
                const double v = s[colours_ == 3 ? i : 0];
                c[i] = Level(whiteIsZero_ ? 1 - v : v);
            }
            std::uint32_t a = 255;
            if (alpha_) {
                a = Level(s[colours_]);
                // Associated colours are already multiplied, so they are just capped at alpha,
                // which premultiplied pixels may not exceed. Unassociated ones are multiplied: 200
                // at alpha 128 gives (25600 + 127) / 255 = 100.
                for (std::uint32_t& v : c) v = associated_ ? std::min(v, a) : (v * a + 127) / 255;
            }
            // Alpha is in the highest byte, so on a little-endian machine the bytes lie in memory
            // as B, G, R, A.
            out[x] = a << 24 | c[0] << 16 | c[1] << 8 | c[2];
        }
    }

    // Borrowed, not closed here: the handle must stay open as long as this reader is used.
    TIFF* tif_;
    std::uint32_t w_ = 0, h_ = 0, band_ = 0, chunkWidth_ = 0;
    std::uint16_t bits_ = 0, samples_ = 1, planes_ = 1;
    int colours_ = 1;
    bool whiteIsZero_ = false, alpha_ = false, associated_ = false, tiled_ = false;
    tmsize_t chunk_ = 0;   // bytes of a tile or of one plane's strip; 0 when read by scan lines
    // Kept between calls, so later bands reuse the memory of the first.
    std::vector<unsigned char> bandData_, chunkData_;
};

} // namespace

std::unique_ptr<TTiffRows> TiffFloatRows(TIFF* Tif, std::string& Why)
{
    // Begin runs before the reader is handed out, so a caller gets either one with its band and
    // layout set or null with Why filled in.
    auto rows = std::make_unique<TFloatRows>(Tif);
    if (!rows->Begin(Why)) return nullptr;
    return rows;
}
