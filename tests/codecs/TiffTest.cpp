// TIFF through libtiff: every layout the RGBA reader knows decodes to exactly what libtiff's own
// whole-picture reading gives, the same each time; damaged and boastful files fail with a reason.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/tiff/TiffDecoder.h"
#include "fmx/imaging/PixelBuffer.h"
#include "samples/SampleProfiles.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Builds small TIFF pictures from a formula and compares what the decoder makes of them with a
// second source. A layout goes to WriteTiff, which has libtiff write the picture to a file in a
// fixture directory and returns its bytes. Decoded runs the decoder on those bytes, while
// LibtiffReference has libtiff read them whole. Floating-point layouts are held against the 8-bit
// twin that AtEightBits describes, and some checks compare pixels straight with Sample. Sample
// thus feeds both the writer and those checks, so changing it moves both sides together. The last
// test decodes cut, forged and unsupported files and looks at the reason given.
struct TiffLayout {
    const char* name;
    std::uint16_t bits = 8;
    // Counts alpha too: RGBA is 4, and the last sample is then the alpha.
    std::uint16_t samples = 3;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t alpha = 0;   // 0 none, else EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
    bool tiled = false;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // Used for strips; WriteTiff ignores it when the layout is tiled. With 23 rows, 5 a strip
    // gives four full strips and a last one of 3 rows.
    std::uint32_t rowsPerStrip = 5;
    // Neither side is a multiple of the 16-pixel tile, so the tiles at the right and bottom edges
    // reach past the picture. At 1 bit a sample, 37 pixels also end in the middle of a byte.
    int w = 37, h = 23;
    std::uint16_t format = SAMPLEFORMAT_UINT;   // or SAMPLEFORMAT_IEEEFP, 32 or 64 bits
    bool bigEndian = false;
    // When empty, no ICC tag is written.
    QByteArray profile = {};
};

// A floating-point sample that stands for Level: within half a level of it, below zero (or not a
// number) for 0, above one for 255, as files made by other programs hold them.
double FloatSample(unsigned Level, int x, int y, int c)
{
    // The parity of x + y + c alternates the two kinds of zero, so neighbouring samples are NaN
    // and negative in turn. Both have to decode to 0.
    if (Level == 0) return (x + y + c) % 2 ? std::nan("") : -0.75 - x;
    // Starts at 1.5 in row 0 and grows by 0.5 a row, so a decoder that scales without clamping
    // would overflow 255.
    if (Level == 255) return 1.0 + 0.5 * (y + 1);
    // The remainder 0..8 less 4, times 0.12, shifts the level by at most 0.48, so rounding to the
    // nearest gives it back. Level 100 at x = y = c = 0 is stored as 99.52 / 255 and must decode
    // to 100; truncating would give 99.
    return (Level + ((x * 13 + y * 7 + c * 3) % 9 - 4) * 0.12) / 255.0;
}

// The layout with 8-bit integer samples of the levels its floating-point samples stand for.
TiffLayout AtEightBits(TiffLayout L)
{
    // L is a copy, so the caller's layout stays as it was. Compression, tiling, planes and
    // orientation are kept, and the two files then differ in how their samples are stored.
    L.bits = 8;
    L.format = SAMPLEFORMAT_UINT;
    return L;
}

// Channel C of the test picture at x, y, 0..255.
int Sample(int x, int y, int c)
{
    // The products stay positive, so the remainder lies in 0..255. At x = 36, y = 22, channel 0 is
    // 274 % 256 = 18 and channel 2 is 832 % 256 = 64.
    switch (c) {
    case 0: return (x * 7 + y) % 256;
    case 1: return (y * 11 + 3) % 256;
    case 2: return (x * y + 40) % 256;
    default: return (x * 29 + y * 13) % 256;   // alpha, or CMYK's black
    }
}

// Deleter for unique_ptr, which does not call it for a null handle. On a file being written,
// TIFFClose also flushes the directory still pending, which WriteTiff relies on for its second
// page.
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// The test picture in Layout, written by libtiff.
QByteArray WriteTiff(const TiffLayout& L)
{
    FixtureDir dir;
    const std::string path = dir.PathUtf8("t.tif");
    {
        // In libtiff's mode string the b asks for big-endian order, not for binary mode. The
        // samples are still handed over in the machine's own order and libtiff swaps them as it
        // writes.
        std::unique_ptr<TIFF, TiffClose> tif(TIFFOpen(path.c_str(), L.bigEndian ? "wb" : "w"));
        if (!tif) throw std::runtime_error("libtiff cannot write");
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(L.w));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(L.h));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, L.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, L.samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, L.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, L.planar);
        // Must come before the predictor and JPEG tags below: libtiff knows those tags once the
        // codec they belong to has been chosen.
        TIFFSetField(t, TIFFTAG_COMPRESSION, L.compression);
        TIFFSetField(t, TIFFTAG_ORIENTATION, L.orientation);
        const bool floats = L.format == SAMPLEFORMAT_IEEEFP;
        // Left out for integers because unsigned integer is the default the TIFF standard gives a
        // missing tag.
        if (floats) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, L.format);
        if (!L.profile.isEmpty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(L.profile.size()), L.profile.constData());
        if (L.compression == COMPRESSION_LZW || L.compression == COMPRESSION_ADOBE_DEFLATE)
            TIFFSetField(t, TIFFTAG_PREDICTOR, floats ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
        if (L.compression == COMPRESSION_JPEG) {
            // The colour mode lets the rows be handed over as RGB although the file is marked
            // YCbCr; the JPEG codec converts them. Without it libtiff would expect samples already
            // in YCbCr.
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        // Declares one extra sample, the last of the pixel, and whether the colours are already
        // multiplied by it.
        if (L.alpha) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &L.alpha);
        if (L.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
        if (L.photometric == PHOTOMETRIC_PALETTE) {
            // libtiff copies 2 to the power of the bits from each array, so the bit depth has to
            // be set first and the arrays must have just that length.
            const std::size_t colours = std::size_t(1) << L.bits;
            std::vector<std::uint16_t> r(colours), g(colours), b(colours);
            for (std::size_t i = 0; i < colours; ++i) {
                // Red climbs over the full 16-bit range while green falls. With 16 colours, entry
                // 1 has red 4369, green 61166 and blue 7 * 257 = 1799.
                r[i] = std::uint16_t(i * 65535 / (colours - 1));
                g[i] = std::uint16_t(65535 - r[i]);
                b[i] = std::uint16_t((i * 7 % colours) * 257);
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        if (L.tiled) {
            // TIFF asks for tile sides that are multiples of 16. The loops below step by the same
            // 16, so the numbers must change together.
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, L.rowsPerStrip);
        }
        // One sample of the picture as the layout stores it.
        const int bps = L.bits;
        auto value = [&](int x, int y, int c) -> unsigned {
            if (L.photometric == PHOTOMETRIC_PALETTE || L.photometric == PHOTOMETRIC_MINISWHITE ||
                L.photometric == PHOTOMETRIC_MINISBLACK) {
                // Keeps the top bits, so the result fits the packed field: a sample of 200 becomes
                // 12 at 4 bits and 1 at 1 bit.
                if (bps < 8) return unsigned(Sample(x, y, 0)) >> (8 - bps);
            }
            int v = Sample(x, y, c);
            // Associated alpha means the stored colours are already multiplied. The alpha itself,
            // the last sample, is left alone: a colour of 200 under alpha 128 is stored as 100.
            if (L.alpha == EXTRASAMPLE_ASSOCALPHA && c < L.samples - 1) v = v * Sample(x, y, L.samples - 1) / 255;
            // Multiplying by 257 repeats the byte, so 255 becomes 65535 and 18 becomes 0x1212. For
            // floating point the plain level is returned, because FloatSample takes 0..255.
            return bps == 16 && !floats ? unsigned(v) * 257 : unsigned(v);
        };
        // Packs samples First..First+Count-1 of each pixel of columns X0..X0+N-1 of row Y.
        auto pack = [&](std::vector<std::uint8_t>& out, int y, int x0, int n, int first, int count) {
            // Each row is rounded up to whole bytes: 37 samples of 4 bits are 148 bits, or 19
            // bytes. The buffer has to start as zeros because narrow samples are or-ed in.
            const std::size_t bits = std::size_t(n) * count * bps;
            out.assign((bits + 7) / 8, 0);
            std::size_t at = 0;
            for (int x = x0; x < x0 + n; ++x)
                for (int c = first; c < first + count; ++c, at += bps) {
                    // Tile positions outside the picture get level 0. In floating-point tiles this
                    // padding is therefore NaN or negative, and must not show in the decoded
                    // picture.
                    const unsigned v = x < L.w && y < L.h ? value(x, y, c) : 0;
                    if (floats && bps == 32) {
                        const float f = float(FloatSample(v, x, y, c));
                        std::memcpy(&out[at / 8], &f, 4);
                    } else if (floats) {
                        const double d = FloatSample(v, x, y, c);
                        std::memcpy(&out[at / 8], &d, 8);
                    } else if (bps == 16) {
                        std::uint16_t s = std::uint16_t(v);
                        std::memcpy(&out[at / 8], &s, 2);
                    } else if (bps == 8) {
                        out[at / 8] = std::uint8_t(v);
                    } else {
                        // The first sample takes the highest bits. At 4 bits the shifts are 4 and
                        // then 0; at 1 bit they run from 7 down to 0.
                        out[at / 8] |= std::uint8_t(v << (8 - bps - at % 8));
                    }
                }
        };
        std::vector<std::uint8_t> buf;
        const bool planar = L.planar == PLANARCONFIG_SEPARATE;
        // Separate planes hold one sample of each pixel, so RGB makes three passes of one sample;
        // interleaved data makes one pass with them all.
        const int planes = planar ? L.samples : 1, perPlane = planar ? 1 : L.samples;
        // The plane is the outermost loop so that the rows of one plane are finished before the
        // next begins. libtiff's compressed scanlines have to be written in order.
        for (int p = 0; p < planes; ++p) {
            if (L.tiled) {
                for (int ty = 0; ty < L.h; ty += 16)
                    for (int tx = 0; tx < L.w; tx += 16) {
                        std::vector<std::uint8_t> tile;
                        // The tile is gathered row by row, since each row is packed to whole bytes
                        // by itself. Edge tiles are still the full 16 by 16, as the format
                        // requires.
                        for (int y = ty; y < ty + 16; ++y) {
                            pack(buf, y, tx, 16, p, perPlane);
                            tile.insert(tile.end(), buf.begin(), buf.end());
                        }
                        const ttile_t at = TIFFComputeTile(t, std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(p));
                        if (TIFFWriteEncodedTile(t, at, tile.data(), tmsize_t(tile.size())) < 0)
                            throw std::runtime_error("libtiff cannot write a tile");
                    }
            } else {
                for (int y = 0; y < L.h; ++y) {
                    // Refilled for every row, so it does no harm that libtiff may swap bytes
                    // within the buffer it is given.
                    pack(buf, y, 0, L.w, p, perPlane);
                    if (TIFFWriteScanline(t, buf.data(), std::uint32_t(y), std::uint16_t(p)) < 0)
                        throw std::runtime_error("libtiff cannot write a row");
                }
            }
        }
        // A second page, which must never show.
        TIFFWriteDirectory(t);
        // The tags start afresh after TIFFWriteDirectory. This page is 2 by 1, so a decoder that
        // picked it would already fail on the size. Its directory is written by TIFFClose at the
        // end of the block.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        const std::uint8_t page2[2] = {1, 2};
        TIFFWriteScanline(t, const_cast<std::uint8_t*>(page2), 0, 0);
    }
    // Read after the block above has closed the TIFF; before that the second directory would not
    // be in the file.
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the TIFF back");
    return f.readAll();
}

// What libtiff's own whole-picture reading gives, top row first, as premultiplied BGRA.
QImage LibtiffReference(const QByteArray& bytes)
{
    FixtureDir dir;
    const std::string path = dir.Write("r.tif", bytes).toStdString();
    std::unique_ptr<TIFF, TiffClose> tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) return {};
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    // The raster is asked for with the top row first, as QImage lays out its rows; libtiff's plain
    // call starts at the bottom. The last argument makes it stop at an error, and the null image
    // returned then is caught by the callers' assertions.
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 1)) return {};
    QImage img(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x) {
            const std::uint32_t p = raster[std::size_t(y) * w + std::size_t(x)];
            // libtiff packs red in the low byte and QRgb has blue there, hence the unpacking by
            // macro. Its colours are already multiplied by alpha, so they go into the
            // premultiplied format unchanged.
            img.setPixel(x, y, qRgba(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), int(TIFFGetA(p))));
        }
    return img;
}

QImage Decoded(const QByteArray& bytes, TDecodeResult* result = nullptr)
{
    QImage img;
    const TDecodeResult r = DecodeTiff(bytes, img);
    if (result) *result = r;
    // After a failure the image is dropped, whatever the decoder left in it, so callers can test
    // for null.
    return r.IsOk() ? img : QImage();
}

} // namespace

TEST(TiffTest, EveryLayoutDecodesAsLibtiffReadsItWholeAndTheSameEachTime)
{
    const TiffLayout layouts[] = {
        {.name = "8-bit RGB strips"},
        {.name = "16-bit RGB strips", .bits = 16},
        {.name = "16-bit RGB planar", .bits = 16, .planar = PLANARCONFIG_SEPARATE},
        {.name = "16-bit RGB tiled", .bits = 16, .tiled = true},
        {.name = "16-bit RGB planar tiled", .bits = 16, .planar = PLANARCONFIG_SEPARATE, .tiled = true},
        {.name = "16-bit RGB LZW with predictor", .bits = 16, .compression = COMPRESSION_LZW},
        {.name = "8-bit RGB deflate, one strip", .compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 23},
        {.name = "RGBA unassociated", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA},
        {.name = "RGBA associated", .samples = 4, .alpha = EXTRASAMPLE_ASSOCALPHA},
        {.name = "16-bit RGBA unassociated planar", .bits = 16, .samples = 4, .planar = PLANARCONFIG_SEPARATE,
         .alpha = EXTRASAMPLE_UNASSALPHA},
        {.name = "4-bit palette", .bits = 4, .samples = 1, .photometric = PHOTOMETRIC_PALETTE},
        {.name = "8-bit palette", .samples = 1, .photometric = PHOTOMETRIC_PALETTE},
        {.name = "1-bit white is zero", .bits = 1, .samples = 1, .photometric = PHOTOMETRIC_MINISWHITE},
        {.name = "16-bit grey", .bits = 16, .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK},
        {.name = "CMYK", .samples = 4, .photometric = PHOTOMETRIC_SEPARATED},
        {.name = "YCbCr JPEG", .photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG,
         .rowsPerStrip = 16, .w = 40},
        {.name = "bottom-up rows", .orientation = ORIENTATION_BOTLEFT},
        {.name = "bottom-up tiles", .tiled = true, .orientation = ORIENTATION_BOTLEFT},
        {.name = "mirrored", .bits = 16, .orientation = ORIENTATION_TOPRIGHT},
    };
    for (const TiffLayout& L : layouts) {
        SCOPED_TRACE(L.name);
        const QByteArray bytes = WriteTiff(L);
        const QImage expected = LibtiffReference(bytes);
        // A failed decode also gives a null image, and two null images are equal. Without this
        // check a layout that libtiff cannot read could pass the comparison below.
        ASSERT_FALSE(expected.isNull());
        TDecodeResult result;
        const QImage first = Decoded(bytes, &result);
        EXPECT_TRUE(result.IsOk()) << result.Reason;
        // Goes on to the next layout, so one failure does not hide the results of the others.
        if (!result.IsOk()) continue;
        EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(first, expected);
        EXPECT_EQ(Decoded(bytes), first);
        // Through the format table too, by the first bytes.
        EXPECT_EQ(DecodeImage(bytes, "picture"), expected);
    }
}

TEST(TiffTest, FloatingPointSamplesDecodeAsTheEightBitPictureOfTheirLevels)
{
    constexpr std::uint16_t kFloat = SAMPLEFORMAT_IEEEFP;
    const TiffLayout layouts[] = {
        {.name = "grey", .bits = 32, .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .format = kFloat},
        {.name = "RGB strips", .bits = 32, .format = kFloat},
        {.name = "RGB deflate with the floating-point predictor, one strip", .bits = 32,
         .compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 23, .format = kFloat},
        {.name = "RGB big-endian", .bits = 32, .format = kFloat, .bigEndian = true},
        {.name = "RGB tiled", .bits = 32, .tiled = true, .format = kFloat},
        {.name = "RGB planar", .bits = 32, .planar = PLANARCONFIG_SEPARATE, .format = kFloat},
        {.name = "RGB planar tiled, deflate with the predictor", .bits = 32, .planar = PLANARCONFIG_SEPARATE,
         .compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true, .format = kFloat},
        {.name = "RGBA unassociated", .bits = 32, .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA, .format = kFloat},
        {.name = "RGBA associated planar", .bits = 32, .samples = 4, .planar = PLANARCONFIG_SEPARATE,
         .alpha = EXTRASAMPLE_ASSOCALPHA, .format = kFloat},
        {.name = "64-bit grey, deflate with the predictor", .bits = 64, .samples = 1,
         .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_ADOBE_DEFLATE, .format = kFloat},
        {.name = "white is zero", .bits = 32, .samples = 1, .photometric = PHOTOMETRIC_MINISWHITE, .format = kFloat},
        {.name = "bottom-up rows", .bits = 32, .orientation = ORIENTATION_BOTLEFT, .format = kFloat},
    };
    for (const TiffLayout& L : layouts) {
        SCOPED_TRACE(L.name);
        // The reference is made from the 8-bit twin because libtiff's RGBA reader does not accept
        // 32-bit or 64-bit samples.
        const QImage expected = LibtiffReference(WriteTiff(AtEightBits(L)));
        ASSERT_FALSE(expected.isNull());
        TDecodeResult result;
        const QImage img = Decoded(WriteTiff(L), &result);
        ASSERT_TRUE(result.IsOk()) << result.Reason;
        EXPECT_EQ(img, expected);
        // Here three samples mean RGB without alpha, stored upright, so the channels and positions
        // of Sample match the picture directly.
        if (L.samples == 3 && L.orientation == ORIENTATION_TOPLEFT) {
            // The levels themselves: each sample rounded to the nearest, clamped to 0 and 255.
            for (int y = 0; y < L.h; ++y)
                for (int x = 0; x < L.w; ++x)
                    ASSERT_EQ(img.pixel(x, y), qRgb(Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2))) << x << "," << y;
        }
    }
}

TEST(TiffTest, FloatingPointPagesAreTurnedConvertedAndReducedAsOtherTiffs)
{
    // Turned a quarter, with a wide-gamut profile: as the 8-bit picture of the same levels.
    const QByteArray wide = WideGamutProfile();
    // Holds the same formula as the picture WriteTiff stores, so both files carry the same levels.
    QImage stored(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x) stored.setPixel(x, y, qRgb(Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2)));
    // Both orientations swap the axes, which is why 37 by 23 comes out as 23 by 37. The reference
    // is the decoder's own 8-bit result, as libtiff's reader does not turn pictures by a quarter.
    for (std::uint16_t orientation : {ORIENTATION_RIGHTTOP, ORIENTATION_LEFTBOT}) {
        SCOPED_TRACE(orientation);
        const QImage expected = Decoded(TiffWithOrientation(stored, orientation, wide));
        ASSERT_EQ(expected.size(), QSize(23, 37));
        ASSERT_NE(expected, Decoded(TiffWithOrientation(stored, orientation)));   // the profile counts
        EXPECT_EQ(Decoded(WriteTiff({.name = "", .bits = 32, .orientation = orientation,
                                     .format = SAMPLEFORMAT_IEEEFP, .profile = wide})),
                  expected);
    }
    // Wider than the largest bitmap: reduced while read, as the 8-bit picture is.
    const TiffLayout big{.name = "", .bits = 32, .compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 7,
                         .w = MaxBitmapSize + 808, .h = 50, .format = SAMPLEFORMAT_IEEEFP};
    const QImage img = Decoded(WriteTiff(big));
    ASSERT_EQ(img.size(), QSize(MaxBitmapSize, 46));
    // The 8-bit twin is also 9000 wide and passes through the same reduction, so equality shows
    // that the samples were brought to 8 bits without changing the outcome.
    EXPECT_EQ(img, Decoded(WriteTiff(AtEightBits(big))));
}

TEST(TiffTest, LosslessColoursMatchThePictureWrittenAtEightAndSixteenBits)
{
    // The reference itself checked by hand: a 16-bit sample v * 257 reads back as v.
    for (std::uint16_t bits : {8, 16}) {
        for (std::uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, planar config " + std::to_string(planar));
            // Ties tiles to the 16-bit case, so 8 bits are tested in strips and 16 bits in tiles,
            // both interleaved and planar.
            const QImage img = Decoded(WriteTiff({.name = "", .bits = bits, .planar = planar, .tiled = bits == 16}));
            ASSERT_EQ(img.size(), QSize(37, 23));
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x)
                    ASSERT_EQ(img.pixel(x, y), qRgb(Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2))) << x << "," << y;
        }
    }
    // Fully transparent pixels of an unassociated-alpha picture come out as premultiplied zero.
    const QImage alpha = Decoded(WriteTiff({.name = "", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA}));
    ASSERT_FALSE(alpha.isNull());
    // Guards the premise of the next check. The colours stored at this pixel are 0, 3 and 40, so a
    // zero result shows that they were multiplied away.
    EXPECT_EQ(Sample(0, 0, 3), 0);
    EXPECT_EQ(alpha.pixel(0, 0), 0u);
}

TEST(TiffTest, PagesOverTheLargestBitmapAreReducedWhileReadAsTheWholePictureWouldBe)
{
    // Bottom-up storage delivers the last rows first, so the reduction has to put its output rows
    // in the right place as well.
    for (std::uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT}) {
        SCOPED_TRACE(orientation);
        const QByteArray bytes = WriteTiff({.name = "", .compression = COMPRESSION_LZW, .orientation = orientation,
                                            .rowsPerStrip = 7, .w = MaxBitmapSize + 808, .h = 50});
        const QImage img = Decoded(bytes);
        ASSERT_EQ(img.size(), QSize(MaxBitmapSize, 46));   // 50 * 8192 / 9000 = 45.5
        // Reducing during reading must match, to the pixel, reducing the finished picture. Strips
        // of 7 rows leave one of a single row at the end of the 50, so strip edges do not line up
        // with the output rows.
        EXPECT_EQ(img, FitBitmapSize(LibtiffReference(bytes)));
    }
}

TEST(TiffTest, DamagedOrBoastfulFilesFailWithAReason)
{
    const QByteArray good = WriteTiff({.name = "", .bits = 16, .compression = COMPRESSION_LZW});
    // The header's width and height: the first two entries of the first directory (LONG or SHORT).
    auto claiming = [&](std::uint32_t w, std::uint32_t h) {
        QByteArray b = TwoPageTiff(4, 4, Qt::red, Qt::blue);
        for (int i = 0; i < 4; ++i) {
            // The directory follows the 8-byte header and a 2-byte count, and an entry is 12 bytes
            // with its value 8 bytes in. The first value is thus at 18 and the second at 30. The
            // bytes go in low first: 100000 becomes A0 86 01 00.
            b[18 + i] = char((w >> (8 * i)) & 0xFF);
            b[30 + i] = char((h >> (8 * i)) & 0xFF);
        }
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;   // the start of the reason, or null for any libtiff message
    } cases[] = {
        {"no data", QByteArray(), nullptr},
        {"header only", good.left(8), nullptr},
        {"cut in the picture data", good.left(good.size() / 2), nullptr},
        {"not a TIFF", QByteArray("II*\0garbage that is no directory", 33), nullptr},
        {"claims 100000 x 100000 in 300 bytes", claiming(100000, 100000), TiffImplausibleSize},
        {"claims 4 x 4 billion rows", claiming(4, 0xFFFFFFF0u), nullptr},
        // A fax of two rows of 100 million pixels, in a file as large as the plausibility rule asks.
        {"rows of 100 million pixels", FaxTiff(100000000, 2, 60 << 10), TiffRowTooWide},
        {"a row of tiles of 2 GiB", TiffClaimingTiles(65536, 8192, 8192), TiffBandTooLarge},
        {"floating-point CMYK",
         WriteTiff({.name = "", .bits = 32, .samples = 4, .photometric = PHOTOMETRIC_SEPARATED,
                    .format = SAMPLEFORMAT_IEEEFP}),
         "TIFF: floating-point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDecodeResult r;
        EXPECT_TRUE(Decoded(c.bytes, &r).isNull());
        EXPECT_EQ(r.Status, TDecodeStatus::Failed);
        // A result of 0 from rfind with position 0 means that the reason begins with the given
        // text.
        EXPECT_EQ(r.Reason.rfind(c.reason ? c.reason : "TIFF: ", 0), 0u) << r.Reason;
    }
}
