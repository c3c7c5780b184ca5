// JPEG 2000: files made by OpenJPEG's reference encoder decode to the reference decoder's pixels
// (opj_decompress), whatever their colour, depth, alpha or layout; large pictures decode at a
// lower resolution level and in bands without a pixel's difference; hostile headers fail on
// their rule; a decoding no longer wanted stops.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/jp2/Jp2Codestream.h"
#include "fmx/codecs/jp2/Jp2Decoder.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"
#include "samples/SampleProfiles.h"
#include "tests/support/Fixtures.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Raw samples as opj_compress reads them with -F: each component's plane in turn, a byte a
// sample up to 8 bits, otherwise two bytes, big-endian.
QByteArray RawPlanes(const std::vector<std::vector<int>>& Planes, int Bits)
{
    QByteArray raw;
    for (const auto& plane : Planes)
        for (const int v : plane) {
            if (Bits > 8) raw += char((v >> 8) & 0xFF);
            raw += char(v & 0xFF);
        }
    return raw;
}

// The same picture compressed from raw planes (the component layout in -F form: "w,h,n,bits,u@1x1:...").
QByteArray CompressedRaw(const FixtureDir& Dir, const QByteArray& Raw, const QString& Layout, const QString& Out,
                         const QStringList& Args = {})
{
    const QString in = Dir.Write("in.raw", Raw), out = Dir.Path(Out);
    if (RunTool("opj_compress", QStringList{"-i", in, "-o", out, "-F", Layout} + Args).isNull()) return {};
    return ReadAll(out);
}

// What the reference decoder makes of Bytes (with Args), in the bitmap's pixel format.
QImage Reference(const FixtureDir& Dir, const QByteArray& Bytes, const QString& Name, const QStringList& Args = {})
{
    const QString in = Dir.Write(Name, Bytes), out = Dir.Path("reference.png");
    QFile::remove(out);
    std::string why;
    if (RunTool("opj_decompress", QStringList{"-i", in, "-o", out} + Args, &why).isNull()) {
        ADD_FAILURE() << why;
        return {};
    }
    return QImage(out).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// RGB planes of W x H samples from 0 to Most, each rounded to the nearest 8-bit level.
QImage Rounded(const std::vector<std::vector<int>>& Planes, int w, int h, int Most)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    const auto level = [Most](int v) { return (v * 255 + Most / 2) / Most; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto at = static_cast<std::size_t>(y * w + x);
            img.setPixel(x, y, qRgb(level(Planes[0][at]), level(Planes[1][at]), level(Planes[2][at])));
        }
    return img;
}

// A 16-bit picture whose samples use their low bits: a sample's rounding to 8 bits shows.
QImage DeepPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGBA64);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 1771 + y * 13), quint16(y * 2239 + 77),
                                                       quint16((x * y * 97) & 0xFFFF), quint16(65535 - x * 1553)));
    return img;
}

// Columns in a pattern of four (black, black, white, yellow): fine detail that a lower resolution
// level smooths differently than averaging the full picture would.
QImage Stripes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int phase = (x + y / 8) % 4;
            img.setPixel(x, y, phase < 2 ? qRgb(0, 0, x % 256) : phase == 2 ? qRgb(255, 255, 255) : qRgb(255, 255, 0));
        }
    return img;
}

// A JP2 file whose colour box gives Profile instead of its enumerated colour space.
QByteArray WithIccProfile(const QByteArray& Jp2, const QByteArray& Profile)
{
    const auto be32 = [](const QByteArray& b, qsizetype at) {
        return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 | uchar(b[at + 3]);
    };
    const auto box = [](const char* type, const QByteArray& body) {
        const quint32 n = quint32(body.size() + 8);
        QByteArray b;
        b += char(n >> 24), b += char(n >> 16), b += char(n >> 8), b += char(n);
        return b + QByteArray(type, 4) + body;
    };
    QByteArray out;
    for (qsizetype at = 0; at + 8 <= Jp2.size();) {
        const qsizetype len = be32(Jp2, at);
        if (len < 8) return {};
        if (Jp2.mid(at + 4, 4) == "jp2h") {
            QByteArray header;
            for (qsizetype in = at + 8; in < at + len;) {
                const qsizetype sub = be32(Jp2, in);
                if (sub < 8) return {};
                // Method 2: a restricted ICC profile; no precedence, no approximation given.
                header += Jp2.mid(in + 4, 4) == "colr" ? box("colr", QByteArray("\x02\x00\x00", 3) + Profile) : Jp2.mid(in, sub);
                in += sub;
            }
            out += box("jp2h", header);
        } else {
            out += Jp2.mid(at, len);
        }
        at += len;
    }
    return out;
}

} // namespace

TEST(Jpeg2000Test, EachKindDecodesToTheReferenceDecodersPixels)
{
    const FixtureDir dir;
    const QImage pic = TestPicture(61, 47);
    // Planes of 12 bits and of signed 8 bits, and sYCC with chroma at half the size both ways.
    std::vector<std::vector<int>> deep(3), centred(3), ycc(3);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) {
            deep[0].push_back((x * 123 + y) & 0xFFF), deep[1].push_back((y * 191) & 0xFFF), deep[2].push_back((x * y * 7) & 0xFFF);
            centred[0].push_back(x * 7 - 128), centred[1].push_back(y * 12 - 128), centred[2].push_back((x + y) * 2 - 60);
        }
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ycc[0].push_back((x * 4 + y) % 256);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) ycc[1].push_back((60 + x * 3) % 256), ycc[2].push_back((200 - y * 5) & 0xFF);
    const QByteArray yccJp2 = CompressedRaw(dir, RawPlanes(ycc, 8), "64,48,3,8,u@1x1:2x2:2x2", "ycc.jp2", {"-mct", "0"});
    const QByteArray yccJ2k = CompressedRaw(dir, RawPlanes(ycc, 8), "64,48,3,8,u@1x1:2x2:2x2", "ycc.j2k", {"-mct", "0"});

    const struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
        int tolerance;               // the largest difference of a channel from the reference
        QStringList referenceArgs;   // for the reference decoder
        bool reduceReference = false;   // the reference fitted to the largest bitmap after it
        QImage exact{};   // when given, the pixels expected instead of the reference decoder's
    } cases[] = {
        {"lossless.jp2", OpjCompressed(pic, ".jp2"), pic.size(), 0, {}},
        {"codestream.j2k", OpjCompressed(pic, ".j2k"), pic.size(), 0, {}},
        {"tiled lossy.jp2", OpjCompressed(pic, ".jp2", {"-t", "24,16", "-n", "4", "-r", "30", "-p", "RPCL"}), pic.size(), 0, {}},
        {"offset grid.j2k", OpjCompressed(pic, ".j2k", {"-d", "7,5", "-t", "16,16", "-T", "3,2", "-n", "3"}), pic.size(), 0, {}},
        {"grey.jp2", OpjCompressed(pic.convertToFormat(QImage::Format_Grayscale8), ".jp2"), pic.size(), 0, {}},
        {"alpha.jp2", OpjCompressed(TestPictureWithAlpha(40, 30), ".jp2", {"-n", "4"}), QSize(40, 30), 1, {}},
        {"16-bit alpha.jp2", OpjCompressed(DeepPicture(37, 29), ".jp2", {"-n", "4"}), QSize(37, 29), 1, {}},
        {"12-bit.j2k", CompressedRaw(dir, RawPlanes(deep, 12), "33,21,3,12,u", "deep.j2k", {"-n", "4"}), QSize(33, 21), 0, {}, false,
         // The reference writes 16 bits, which the PNG reader rounds again: each 12-bit sample
         // rounded once is expected.
         Rounded(deep, 33, 21, 4095)},
        {"signed.j2k", CompressedRaw(dir, RawPlanes(centred, 8), "33,21,3,8,s", "signed.j2k", {"-n", "4"}), QSize(33, 21), 0, {}},
        {"sYCC 4-2-0.jp2", yccJp2, QSize(64, 48), 2, {}},
        {"sYCC 4-2-0 guessed.j2k", yccJ2k, QSize(64, 48), 2, {}},
        {"wide-gamut ICC.jp2", WithIccProfile(OpjCompressed(pic, ".jp2"), WideGamutProfile()), pic.size(), 2, {}},
        // 16500 wide: decoded at half size, then averaged down to 8192.
        {"reduced.jp2", OpjCompressed(Stripes(16500, 24), ".jp2", {"-n", "4"}), QSize(8192, 12), 1, {"-r", "1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const auto* b = reinterpret_cast<const std::uint8_t*>(c.bytes.constData());
        EXPECT_EQ(SniffImageFormat(b, static_cast<std::size_t>(c.bytes.size())), TImageFormat::Jpeg2000);
        std::string why;
        // The content chooses, whatever the name says.
        const QImage decoded = DecodeImage(c.bytes, "picture.png", &why);
        ASSERT_FALSE(decoded.isNull()) << why;
        EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(decoded.size(), c.size);
        QImage expected = Reference(dir, c.bytes, QString("case") + (c.name + std::string(c.name).rfind('.')), c.referenceArgs);
        if (c.reduceReference) expected = FitBitmapSize(expected);
        if (!c.exact.isNull()) expected = c.exact;
        ASSERT_EQ(expected.size(), decoded.size());
        EXPECT_LE(LargestDifferenceWithAlpha(decoded, expected), c.tolerance);
    }
}

TEST(Jpeg2000Test, BandsDecodeTheSamePixelsAsOnePiece)
{
    // One band would take 48 rows of a 300-pixel row: bands of 64 rows, at tile edges for tiles
    // of 50 rows (one tile row a band), for tiles of 100 rows (taller than a band: inside tiles),
    // at code-block rows in one tile, and at the half resolution of a picture too wide.
    const QImage pic = TestPicture(300, 333);
    const std::uint64_t smallBands = 300 * 3 * 8 * 48;
    const struct {
        const char* name;
        QByteArray bytes;
        int bands;
    } cases[] = {
        {"one tile", OpjCompressed(pic, ".jp2", {"-r", "20"}), 6},
        {"tiles of 50 rows", OpjCompressed(pic, ".j2k", {"-t", "64,50", "-r", "20"}), 7},
        {"tiles of 100 rows", OpjCompressed(pic, ".jp2", {"-t", "100,100", "-r", "20"}), 6},
        {"alpha", OpjCompressed(TestPictureWithAlpha(300, 333), ".jp2"), 6},
        {"half resolution", OpjCompressed(Stripes(16400, 260), ".jp2", {"-t", "4096,64"}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        QImage whole, banded;
        std::string why;
        ASSERT_TRUE(DecodeJpeg2000(c.bytes, whole).IsOk());
        struct Counting final : TWorkProgress {
            int bands = 0;
            bool Advance(std::int64_t Done, std::int64_t Total) override
            {
                bands = static_cast<int>(Total);
                return Done <= Total;
            }
            bool Wanted() override { return true; }
        } progress;
        const TWorkProgressScope scope(&progress);
        const TDecodeResult r = DecodeJpeg2000InBands(c.bytes, banded, c.name == std::string("half resolution") ? 8200 * 3 * 8 * 64 : smallBands);
        ASSERT_TRUE(r.IsOk()) << r.Reason;
        EXPECT_EQ(progress.bands, c.bands);
        EXPECT_EQ(banded, whole);
    }
}

TEST(Jpeg2000Test, DamagedAndHostileFilesFailOnTheirRule)
{
    const QByteArray jp2 = OpjCompressed(TestPicture(61, 47), ".jp2");
    ASSERT_FALSE(jp2.isEmpty());
    QByteArray manyComponents = J2kClaiming(64, 48);
    manyComponents[41] = 17;   // the size marker's component count
    const struct {
        const char* name;
        QByteArray bytes;
        std::string reason;   // empty: the library's own words after "JPEG 2000: "
    } cases[] = {
        {"60000 x 60000 in 100 bytes", J2kClaiming(60000, 60000), J2kImplausibleSize},
        {"62500 tiles in 100 bytes", J2kClaiming(20000, 20000, 80), J2kImplausibleTiles},
        {"more tiles than may be numbered", J2kClaiming(70000, 70000, 256), J2kBadGrid},
        {"no picture area", J2kClaiming(0, 48), J2kBadGrid},
        {"17 components", manyComponents, J2kTooManyComponents},
        {"size marker cut short", J2kClaiming(64, 48).left(30), J2kSizeCut},
        {"signature box alone", jp2.left(12), J2kNoCodestream},
        {"file cut short", jp2.left(jp2.size() * 2 / 3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img;
        const TDecodeResult r = DecodeJpeg2000(c.bytes, img);
        EXPECT_EQ(r.Status, TDecodeStatus::Failed);
        if (c.reason.empty())
            EXPECT_EQ(r.Reason.rfind("JPEG 2000: ", 0), 0u) << r.Reason;
        else
            EXPECT_EQ(r.Reason, c.reason);
    }
    // The same codestream, claiming a size it can hold, decodes: the claims above are all that fails.
    QImage flat;
    const TDecodeResult r = DecodeJpeg2000(J2kClaiming(64, 48), flat);
    ASSERT_TRUE(r.IsOk()) << r.Reason;
    ASSERT_EQ(flat.size(), QSize(64, 48));
    EXPECT_EQ(PixelAt(flat, 0, 0), QColor(128, 128, 128));
    EXPECT_EQ(PixelAt(flat, 63, 47), QColor(128, 128, 128));
}

namespace {

// Wanted until it has been asked Until times.
class GivingUp final : public TWorkProgress {
public:
    explicit GivingUp(int Until) : until_(Until) {}
    bool Advance(std::int64_t, std::int64_t) override { return ++asked < until_; }
    bool Wanted() override { return asked < until_; }
    int asked = 0;

private:
    int until_;
};

} // namespace

TEST(Jpeg2000Test, ADecodingNoLongerWantedEndsCancelled)
{
    const QImage pic = TestPicture(300, 333);
    const QByteArray j2k = OpjCompressed(pic, ".j2k", {"-t", "64,50"});
    ASSERT_FALSE(j2k.isEmpty());
    // In one piece, the picture is dropped when the library returns; in bands, the decoding stops
    // after the band it was in.
    const struct {
        const char* name;
        std::uint64_t bandBytes;
        int wantedFor;   // progress reports answered "go on"
        int asked;       // reports made in all
    } cases[] = {
        {"one piece, given up at once", J2kBandBytes, 0, 1},
        {"one piece, given up while decoding", J2kBandBytes, 1, 2},
        {"bands, given up after the third", 1, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GivingUp progress(c.wantedFor + 1);
        const TWorkProgressScope scope(&progress);
        QImage img = pic;
        const TDecodeResult r = DecodeJpeg2000InBands(j2k, img, c.bandBytes);
        EXPECT_EQ(r.Status, TDecodeStatus::Cancelled);
        EXPECT_EQ(progress.asked, c.asked);
        EXPECT_EQ(img, pic);
    }
}
