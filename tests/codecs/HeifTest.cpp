// HEIF and AVIF pictures made at test time by Debian's encoders, read as the viewer reads them
// and compared with what the libraries' own command-line decoders make of them: sizes, the
// transformations, alpha, 10 and 12 bits, colour, HDR, sequences, grids and damage.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/avif/AvifDecoder.h"
#include "fmx/codecs/heif/HeifDecoder.h"
#include "fmx/codecs/heif/RgbSamples.h"
#include "tests/support/HeifFixtures.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A 16-bit picture of one colour (0 to 65535 a channel).
QImage Flat16(int w, int h, quint16 R, quint16 G, quint16 B)
{
    QImage img(w, h, QImage::Format_RGBX64);
    img.fill(QColor(QRgba64::fromRgba64(R, G, B, 65535)));
    return img;
}

// An 8-bit picture of one colour.
QImage Flat(int w, int h, QRgb Colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Colour);
    return img;
}

// A gradient in 16 bits a channel, so that 10 and 12-bit files have levels between 8-bit ones.
QImage Gradient16(int w, int h)
{
    QImage img(w, h, QImage::Format_RGBX64);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor(QRgba64::fromRgba64(static_cast<quint16>(x * 65535 / (w - 1)),
                                                               static_cast<quint16>(y * 65535 / (h - 1)), 30000, 65535)));
    return img;
}

struct Decoded {
    QImage image;
    std::string why;
};

Decoded Decode(const QByteArray& Bytes, const char* Name)
{
    Decoded d;
    d.image = DecodeImage(Bytes, Name, &d.why);
    return d;
}

// The lossless options of each encoder: RGB samples kept as they are.
const QStringList kHeifLossless = {"-L", "-p", "chroma=444", "--matrix_coefficients=0"};
const QStringList kAvifLossless = {"-l"};

} // namespace

TEST(HeifTest, FileTypeBrandsChooseTheReader)
{
    const auto ftyp = [](const char* Major, std::vector<const char*> Compatible) {
        QByteArray b(4, '\0');
        b += "ftyp";
        b += QByteArray(Major, 4);
        b += QByteArray(4, '\0');
        for (const char* c : Compatible) b += QByteArray(c, 4);
        b[3] = static_cast<char>(b.size());
        return b + QByteArray(64, '\0');
    };
    const struct {
        const char* what;
        QByteArray bytes;
        TImageFormat format;
    } cases[] = {
        {"a phone's HEIC", ftyp("heic", {"mif1", "heic"}), TImageFormat::Heif},
        {"a HEIF sequence", ftyp("hevc", {"msf1", "hevc"}), TImageFormat::Heif},
        {"generic, with HEVC among the compatible", ftyp("mif1", {"mif1", "heic"}), TImageFormat::Heif},
        {"generic alone", ftyp("mif1", {"mif1", "miaf"}), TImageFormat::Heif},
        {"AVIF", ftyp("avif", {"avif", "mif1", "miaf"}), TImageFormat::Avif},
        {"AVIF sequence", ftyp("avis", {"avis", "msf1"}), TImageFormat::Avif},
        {"AVIF by its major brand alone", ftyp("avif", {"mif1", "miaf"}), TImageFormat::Avif},
        {"10-bit HEIC by its major brand alone", ftyp("heix", {"mif1"}), TImageFormat::Heif},
        {"generic, with AVIF among the compatible", ftyp("mif1", {"mif1", "avif"}), TImageFormat::Avif},
        {"a Canon CR3 (RAW)", ftyp("crx ", {"crx ", "isom"}), TImageFormat::Unknown},
        {"an MP4 video", ftyp("isom", {"isom", "iso2", "mp41"}), TImageFormat::Unknown},
        {"a box that is no file-type box", QByteArray("\0\0\0\x18moovheic\0\0\0\0mif1heic", 24), TImageFormat::Unknown},
        {"cut inside the box", ftyp("heic", {"mif1"}).left(12), TImageFormat::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SniffImageFormat(reinterpret_cast<const std::uint8_t*>(c.bytes.constData()), static_cast<std::size_t>(c.bytes.size())),
                  c.format);
    }
}

TEST(HeifTest, HeifFilesDecodeAsHeifConvertDecodesThem)
{
    FixtureDir dir;
    const struct {
        const char* what;
        const char* encoder;
        QStringList options;
        QImage picture;
        QSize size;      // of the upright picture
        int tolerance;   // against heif-convert's PNG (8 bits, or 16 for 10 and 12-bit files)
    } cases[] = {
        {"8-bit, 4:2:0", "heif-enc", {"-q", "90"}, TestPicture(67, 45), {67, 45}, 0},
        {"odd-sized, lossless", "heif-enc", kHeifLossless, TestPicture(33, 17), {33, 17}, 0},
        {"alpha", "heif-enc", {"-q", "90"}, TestPictureWithAlpha(48, 32), {48, 32}, 1},
        {"10-bit", "heif-enc", {"-b", "10", "-q", "90"}, Gradient16(64, 40), {64, 40}, 1},
        {"12-bit, lossless", "heif-enc", QStringList{"-b", "12"} + kHeifLossless, Gradient16(64, 40), {64, 40}, 1},
        {"with a thumbnail", "heif-enc", {"-t", "16"}, TestPicture(96, 64), {96, 64}, 0},
        // libheif reads AV1 items as well: files whose only brands are the generic ones come to
        // it. Their transformations are its own to apply.
        {"turned, mirrored and cropped", "avifenc", {"-s", "8", "--crop", "8,4,30,20", "--irot", "1", "--imir", "0"},
         TestPicture(48, 32), {20, 30}, 0},
        {"a grid of 2 x 2 tiles", "avifenc", {"-s", "8", "-g", "2x2"}, TestPicture(128, 160), {128, 160}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = EncodedWithTool(dir, c.encoder, c.options, c.picture, ".heic");
        ASSERT_FALSE(file.isEmpty());
        const QImage reference = DecodedWithTool(dir, "heif-convert", file, ".heic");
        ASSERT_FALSE(reference.isNull());
        QImage image;
        const TDecodeResult result = DecodeHeif(file, image);
        ASSERT_TRUE(result.IsOk()) << result.Reason;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_LE(LargestChannelDifference(image, reference), c.tolerance);
    }
}

TEST(HeifTest, AvifFilesDecodeAsTheReferenceDecodersDo)
{
    FixtureDir dir;
    const QImage frame1 = TestPicture(40, 30), frame2 = Flat(40, 30, qRgb(10, 200, 30));
    const struct {
        const char* what;
        QStringList options;
        QImage picture;
        QList<QImage> more;   // frames after the first
        bool tracksOnly;      // the sequence without its still image
        const char* reference;
        int tolerance;
    } cases[] = {
        {"8-bit 4:4:4", {"-s", "8"}, TestPicture(67, 45), {}, false, "avifdec", 0},
        {"8-bit 4:2:0, odd-sized", {"-s", "8", "-y", "420"}, TestPicture(33, 17), {}, false, "avifdec", 0},
        {"alpha", {"-s", "8"}, TestPictureWithAlpha(48, 32), {}, false, "avifdec", 1},
        {"10-bit", {"-s", "8", "-d", "10"}, Gradient16(64, 40), {}, false, "avifdec", 1},
        {"12-bit, lossless", QStringList{"-d", "12"} + kAvifLossless, Gradient16(64, 40), {}, false, "avifdec", 1},
        {"a grid of 2 x 2 tiles", {"-s", "8", "-g", "2x2"}, TestPicture(128, 160), {}, false, "avifdec", 0},
        // The transformations, which avifdec leaves to its caller: as libheif applies them (its
        // conversion from YCbCr rounds a level differently here and there).
        {"turned a quarter anticlockwise", {"-s", "8", "--irot", "1"}, TestPicture(48, 32), {}, false, "heif-convert", 1},
        {"turned three quarters, mirrored left to right", {"-s", "8", "--irot", "3", "--imir", "1"}, TestPicture(48, 32), {}, false,
         "heif-convert", 1},
        {"mirrored top to bottom", {"-s", "8", "--imir", "0"}, TestPicture(48, 32), {}, false, "heif-convert", 1},
        {"cropped, then turned", {"-s", "8", "--crop", "8,4,30,20", "--irot", "2"}, TestPicture(48, 32), {}, false, "heif-convert", 1},
        // avifdec shows the first frame.
        {"a sequence of two frames", {"-s", "8"}, frame1, {frame2}, false, "avifdec", 0},
        {"a sequence of tracks only", {"-s", "8"}, frame1, {frame2}, true, "avifdec", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray file = EncodedWithTool(dir, "avifenc", c.options, c.picture, ".avif", c.more);
        ASSERT_FALSE(file.isEmpty());
        if (c.tracksOnly) file = TracksOnly(file);
        const QImage reference = DecodedWithTool(dir, c.reference, file, ".avif");
        ASSERT_FALSE(reference.isNull());
        const Decoded d = Decode(file, "picture.avif");
        ASSERT_FALSE(d.image.isNull()) << d.why;
        EXPECT_EQ(d.image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(d.image.size(), reference.size());
        EXPECT_LE(LargestChannelDifference(d.image, reference), c.tolerance);
    }
}

TEST(HeifTest, CodedColoursAndProfilesComeToSrgb)
{
    // A flat orange in Display P3, stored losslessly: in sRGB it is (215, 93, 31) by the P3 to sRGB
    // matrix and sRGB's curve, where the samples as they stand are (200, 100, 50). (heif-enc
    // writes no coded colours of its own: libheif reads those of avifenc's files.)
    FixtureDir dir;
    const QImage orange = Flat(32, 16, qRgb(200, 100, 50));
    QImage orangeWithProfile = orange;
    orangeWithProfile.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QStringList p3 = kAvifLossless + QStringList{"--cicp", "12/13/0"};
    const struct {
        const char* what;
        const char* encoder;
        QStringList options;
        QImage picture;
        TDecodeResult (*decode)(const QByteArray&, QImage&);
        QRgb expected;
    } cases[] = {
        {"HEIF, an ICC profile", "heif-enc", kHeifLossless, orangeWithProfile, DecodeHeif, qRgb(215, 93, 31)},
        {"HEIF, coded P3 primaries", "avifenc", p3, orange, DecodeHeif, qRgb(215, 93, 31)},
        {"AVIF, coded P3 primaries", "avifenc", p3, orange, DecodeAvif, qRgb(215, 93, 31)},
        {"AVIF, an ICC profile", "avifenc", kAvifLossless, orangeWithProfile, DecodeAvif, qRgb(215, 93, 31)},
        {"AVIF, coded sRGB: as it stands", "avifenc", kAvifLossless + QStringList{"--cicp", "1/13/0"}, orange, DecodeAvif,
         qRgb(200, 100, 50)},
        {"AVIF, coded BT.709: as it stands", "avifenc", kAvifLossless + QStringList{"--cicp", "1/1/0"}, orange, DecodeAvif,
         qRgb(200, 100, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = EncodedWithTool(dir, c.encoder, c.options, c.picture, ".heif");
        ASSERT_FALSE(file.isEmpty());
        QImage image;
        const TDecodeResult result = c.decode(file, image);
        ASSERT_TRUE(result.IsOk()) << result.Reason;
        const QRgb p = image.pixel(5, 5);
        EXPECT_NEAR(qRed(p), qRed(c.expected), 2);
        EXPECT_NEAR(qGreen(p), qGreen(c.expected), 2);
        EXPECT_NEAR(qBlue(p), qBlue(c.expected), 2);
    }
}

TEST(HeifTest, HighDynamicRangeIsToneMappedNotClipped)
{
    // A grey at the reference white of HDR video (203 cd/m2): PQ signal 0.581, HLG signal 0.75.
    // Shown as it stands it would be a mid grey (148, 191); tone mapped it is the light grey that
    // white on an ordinary screen rolls off to, neutral. Peak white stays white.
    FixtureDir dir;
    const struct {
        const char* what;
        QStringList options;
        TDecodeResult (*decode)(const QByteArray&, QImage&);
        quint16 signal;   // of 65535
        int least, most;  // the grey shown
    } cases[] = {
        {"HEIF, PQ", {"-d", "10", "-l", "--cicp", "9/16/0"}, DecodeHeif, 38070, 225, 250},
        {"AVIF, PQ", {"-d", "10", "-l", "--cicp", "9/16/0"}, DecodeAvif, 38070, 225, 250},
        {"AVIF, HLG, 12-bit", {"-d", "12", "-l", "--cicp", "9/18/0"}, DecodeAvif, 49151, 225, 250},
        {"AVIF, PQ at 10000 cd/m2", {"-d", "10", "-l", "--cicp", "9/16/0"}, DecodeAvif, 65535, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = EncodedWithTool(dir, "avifenc", c.options, Flat16(32, 16, c.signal, c.signal, c.signal), ".avif");
        ASSERT_FALSE(file.isEmpty());
        QImage image;
        const TDecodeResult result = c.decode(file, image);
        ASSERT_TRUE(result.IsOk()) << result.Reason;
        const QRgb p = image.pixel(7, 9);
        EXPECT_GE(qGreen(p), c.least);
        EXPECT_LE(qGreen(p), c.most);
        EXPECT_NEAR(qRed(p), qGreen(p), 2);
        EXPECT_NEAR(qBlue(p), qGreen(p), 2);
    }
}

TEST(HeifTest, DamagedFilesFailWithTheLibrarysReason)
{
    FixtureDir dir;
    const QByteArray heic = EncodedWithTool(dir, "heif-enc", {"-q", "80"}, TestPicture(256, 128), ".heic");
    const QByteArray avif = EncodedWithTool(dir, "avifenc", {"-s", "8"}, TestPicture(256, 128), ".avif");
    ASSERT_FALSE(heic.isEmpty());
    ASSERT_FALSE(avif.isEmpty());
    // The boxes that describe the items (after the file-type box) overwritten. (Coded pictures
    // whose data is scrambled decode to what the codec makes of it, as in every viewer.)
    const auto scrambled = [](QByteArray b) {
        for (qsizetype i = 40; i < 200; ++i) b[i] = static_cast<char>(i * 37);
        return b;
    };
    const struct {
        const char* what;
        QByteArray bytes;
        const char* name;
        const char* reason;
    } cases[] = {
        {"HEIF cut in half", heic.left(heic.size() / 2), "a.heic", "HEIF: "},
        {"HEIF, its file-type box alone", heic.left(32), "a.heic", "HEIF: "},
        {"HEIF, scrambled item boxes", scrambled(heic), "a.heic", "HEIF: "},
        {"AVIF cut in half", avif.left(avif.size() / 2), "a.avif", "AVIF: "},
        {"AVIF, its file-type box alone", avif.left(32), "a.avif", "AVIF: "},
        {"AVIF, scrambled item boxes", scrambled(avif), "a.avif", "AVIF: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(c.bytes, c.name);
        EXPECT_TRUE(d.image.isNull());
        EXPECT_EQ(d.why.rfind(c.reason, 0), 0u) << d.why;
    }
}

TEST(HeifTest, WideSamplesRoundToTheNearestLevel)
{
    // Every level of 10, 12 and 16-bit samples, opaque and at half alpha: each shows as
    // round(v * 255 / max) and, premultiplied, round(v * a / max²) * 255.
    for (const int depth : {10, 12, 16}) {
        SCOPED_TRACE(depth);
        const int max = (1 << depth) - 1;
        const int w = std::min(max + 1, 4096), step = (max + 1) / w;   // 16 bits: every 16th level, and between
        const auto value = [step](int x) { return x * step + x % step; };
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * 4 * 2);
        for (int x = 0; x < w; ++x)
            for (int row = 0; row < 2; ++row) {
                std::uint16_t* p = samples.data() + (static_cast<std::size_t>(row) * w + x) * 4;
                p[0] = static_cast<std::uint16_t>(value(x));
                p[1] = static_cast<std::uint16_t>(max - value(x));
                p[2] = static_cast<std::uint16_t>(value(x) / 2);
                p[3] = static_cast<std::uint16_t>(row == 0 ? max : max / 2);
            }
        TRgbSamples in;
        in.Data = reinterpret_cast<const std::uint8_t*>(samples.data());
        in.Stride = static_cast<std::ptrdiff_t>(w) * 8;
        in.Width = w;
        in.Height = 2;
        in.Depth = depth;
        in.Alpha = true;
        QImage out;
        ASSERT_TRUE(SamplesToBitmap(in, TSrgbRule{}, 1, "HEIF", out).IsOk());
        ASSERT_EQ(out.size(), QSize(w, 2));
        int wrong = 0;
        for (int row = 0; row < 2; ++row) {
            const double a = row == 0 ? max : max / 2;
            const auto* px = reinterpret_cast<const QRgb*>(out.constScanLine(row));
            for (int x = 0; x < w; ++x) {
                const auto level = [&](double v) { return static_cast<int>(std::lround(v * a / (double(max) * max) * 255)); };
                wrong += qRed(px[x]) != level(value(x)) || qGreen(px[x]) != level(max - value(x)) ||
                         qBlue(px[x]) != level(value(x) / 2) ||
                         qAlpha(px[x]) != static_cast<int>(std::lround(a * 255 / max));
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
