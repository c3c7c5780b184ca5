// Pictures of scene light, Radiance's RGBE and OpenEXR, as a screen shows them: a scene value of
// 1.0 is white, values between on the sRGB curve, values above clipped; alpha for OpenEXR. RGBE
// files are written here; OpenEXR files by the OpenEXR library.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/exr/ExrDecoder.h"
#include "fmx/codecs/hdr/RgbeDecoder.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"
#include "tests/support/Fixtures.h"

#include <QFile>
#include <QImage>

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A linear value as the screen's 8-bit level: clipped to 0 .. 1, the sRGB curve, rounded.
int Screen(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return static_cast<int>(std::lround(255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055)));
}

// Linear light at an upright pixel: colours with values above 1 and a dark corner.
struct TLight {
    float r, g, b, a;
};
TLight LightAt(int x, int y, int w, int h)
{
    const float fx = static_cast<float>(x) / std::max(1, w - 1), fy = static_cast<float>(y) / std::max(1, h - 1);
    return {fx * 2.5f, 0.18f + fy * 0.5f, (x + y) % 3 == 0 ? 0.0f : 0.02f * static_cast<float>(x % 7), 1.0f};
}

// ---- RGBE -------------------------------------------------------------------------------------

// A linear RGB colour as RGBE: the mantissas of the largest component's exponent.
std::array<uchar, 4> Rgbe(float r, float g, float b)
{
    const float most = std::max({r, g, b});
    if (most < 1e-32f) return {0, 0, 0, 0};
    int e = 0;
    const float scale = std::frexp(most, &e) * 256.0f / most;
    return {static_cast<uchar>(r * scale), static_cast<uchar>(g * scale), static_cast<uchar>(b * scale), static_cast<uchar>(e + 128)};
}

// What a reader makes of RGBE: the mantissa's middle times 2 to the exponent.
double FromRgbe(uchar m, uchar e) { return e == 0 ? 0 : (m + 0.5) * std::ldexp(1.0, e - 136); }

// How a scan line is written.
enum class TLines { Flat, RunLength, OldRuns };

// One scan line's components, each as runs (three or more equal bytes) and literal stretches.
QByteArray RunLengthLine(const std::vector<std::array<uchar, 4>>& Px)
{
    const int w = static_cast<int>(Px.size());
    QByteArray b;
    b += char(2), b += char(2), b += char(w >> 8), b += char(w & 0xFF);
    for (int c = 0; c < 4; ++c) {
        for (int x = 0; x < w;) {
            int run = 1;
            while (x + run < w && run < 127 && Px[x + run][c] == Px[x][c]) ++run;
            if (run >= 3) {
                b += char(128 + run), b += char(Px[x][c]);
                x += run;
                continue;
            }
            int n = 0;
            while (x + n < w && n < 128 && !(x + n + 2 < w && Px[x + n][c] == Px[x + n + 1][c] && Px[x + n][c] == Px[x + n + 2][c]))
                ++n;
            n = std::max(n, 1);
            b += char(n);
            for (int i = 0; i < n; ++i) b += char(Px[x + i][c]);
            x += n;
        }
    }
    return b;
}

// An RGBE file of the upright W x H picture of LightAt, its scan lines laid out as Resolution
// says ("-Y 3 +X 5", or another of the eight), written as Lines says. Expected gets the upright
// picture the file holds, as a screen shows it.
QByteArray RgbeFile(int w, int h, const char* Resolution, TLines Lines, QImage* Expected)
{
    char s1, a1, s2, a2;
    int n1, n2;
    std::sscanf(Resolution, "%c%c %d %c%c %d", &s1, &a1, &n1, &s2, &a2, &n2);
    QByteArray f = "#?RADIANCE\n# written by a test\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2.0\n\n";
    f += QByteArray(Resolution) + "\n";
    *Expected = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < n1; ++i) {
        std::vector<std::array<uchar, 4>> line;
        for (int j = 0; j < n2; ++j) {
            // Y grows upwards; the first axis is the slow one.
            const int ux = a1 == 'Y' ? (s2 == '+' ? j : w - 1 - j) : (s1 == '+' ? i : w - 1 - i);
            const int uy = a1 == 'Y' ? (s1 == '-' ? i : h - 1 - i) : (s2 == '-' ? j : h - 1 - j);
            // Old runs are written for stretches of 300 equal pixels: longer than one count holds.
            const TLight l = Lines == TLines::OldRuns ? LightAt(ux / 300 * 300, uy, w, h) : LightAt(ux, uy, w, h);
            const auto px = Rgbe(l.r, l.g, l.b);
            line.push_back(px);
            Expected->setPixel(ux, uy, qRgb(Screen(FromRgbe(px[0], px[3])), Screen(FromRgbe(px[1], px[3])), Screen(FromRgbe(px[2], px[3]))));
        }
        if (Lines == TLines::RunLength) {
            f += RunLengthLine(line);
            continue;
        }
        for (int j = 0; j < n2; ++j) {
            // The old runs: a pixel equal to the one before it, more than once, as a count of
            // its low 8 bits, then a second run of its next 8 bits.
            int same = 0;
            while (Lines == TLines::OldRuns && j > 0 && j + same < n2 && line[j + same] == line[j - 1] && same < 65535) ++same;
            if (same >= 2) {
                f += QByteArray("\x01\x01\x01", 3) + char(same & 0xFF);
                if (same > 255) f += QByteArray("\x01\x01\x01", 3) + char(same >> 8);
                j += same - 1;
                continue;
            }
            f += QByteArray(reinterpret_cast<const char*>(line[j].data()), 4);
        }
    }
    return f;
}

} // namespace

TEST(SceneLightTest, RgbeFilesShowAsTheScreenShowsTheirLightUpright)
{
    struct Case {
        const char* name;
        int w, h;
        const char* resolution;
        TLines lines;
        QSize size;
    };
    std::vector<Case> cases = {
        {"run-length", 40, 7, "-Y 7 +X 40", TLines::RunLength, QSize(40, 7)},
        {"old runs", 700, 3, "-Y 3 +X 700", TLines::OldRuns, QSize(700, 3)},
        // 9000 wide: averaged down to 8192 while it is read.
        {"wider than a bitmap", 9000, 3, "-Y 3 +X 9000", TLines::RunLength, QSize(8192, 3)},
    };
    // Every orientation, of a picture that looks different turned or mirrored.
    for (const char* r : {"-Y 3 +X 5", "-Y 3 -X 5", "+Y 3 -X 5", "+Y 3 +X 5", "+X 5 -Y 3", "-X 5 -Y 3", "-X 5 +Y 3", "+X 5 +Y 3"})
        cases.push_back({r, 5, 3, r, TLines::Flat, QSize(5, 3)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage expected;
        const QByteArray file = RgbeFile(c.w, c.h, c.resolution, c.lines, &expected);
        const auto* b = reinterpret_cast<const std::uint8_t*>(file.constData());
        EXPECT_EQ(SniffImageFormat(b, static_cast<std::size_t>(file.size())), TImageFormat::RadianceHdr);
        std::string why;
        const QImage decoded = DecodeImage(file, "picture", &why);
        ASSERT_FALSE(decoded.isNull()) << why;
        ASSERT_EQ(decoded.size(), c.size);
        EXPECT_LE(LargestDifferenceWithAlpha(decoded, FitBitmapSize(expected)), 1);
    }
}

TEST(SceneLightTest, DamagedRgbeFilesFailOnTheirRule)
{
    QImage unused;
    const QByteArray good = RgbeFile(40, 7, "-Y 7 +X 40", TLines::RunLength, &unused);
    const qsizetype pixelsAt = good.indexOf("+X 40\n") + 6;
    QByteArray wrongWidth = good;
    wrongWidth[pixelsAt + 3] = 39;   // the first scan line says it is 39 pixels wide
    QByteArray longRun = good;
    longRun[pixelsAt + 4] = char(128 + 41);   // a run of 41 in a row of 40
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"no header end", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", RgbeNoHeaderEnd},
        {"other format", "#?RGBE\nFORMAT=32-bit_rle_cmyk\n\n-Y 1 +X 1\n\x80\x80\x80\x80", RgbeBadFormat},
        {"no resolution", "#?RADIANCE\n\n-Y 1 +Z 1\n\x80\x80\x80\x80", RgbeBadResolution},
        {"60000 x 60000 in 100 bytes", "#?RADIANCE\n\n-Y 60000 +X 60000\n" + QByteArray(60, '\x01'), RgbeImplausible},
        {"a side beyond any picture", "#?RADIANCE\n\n-Y 1 +X 99999999999\n", RgbeTooLarge},
        {"cut short", good.left(good.size() - 30), RgbeCut},
        {"scan line of another width", wrongWidth, RgbeBadScanline},
        {"run past the row", longRun, RgbeBadScanline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img;
        const TDecodeResult r = DecodeRadianceHdr(c.bytes, img);
        EXPECT_EQ(r.Status, TDecodeStatus::Failed);
        EXPECT_EQ(r.Reason, c.reason);
    }
}

// ---- OpenEXR ----------------------------------------------------------------------------------

namespace {

// How an OpenEXR fixture is written.
enum class TExr { Scanlines, Tiles, Luminance };

// An OpenEXR file of W x H pixels of LightAt, with alpha falling from 1 to 0 across each row
// (the colours premultiplied, as OpenEXR stores them) when Alpha, its data window starting at
// Origin. Expected gets the picture as a screen shows it.
QByteArray ExrFile(int w, int h, TExr Kind, Imf::Compression Compression, bool Alpha, QPoint Origin, QImage* Expected)
{
    const FixtureDir dir;
    const std::string path = dir.PathUtf8("fixture.exr");
    std::vector<Imf::Rgba> px(static_cast<std::size_t>(w) * h);
    *Expected = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TLight l = LightAt(x, y, w, h);
            const float a = Alpha ? 1.0f - static_cast<float>(x) / std::max(1, w - 1) : 1.0f;
            if (Kind == TExr::Luminance) l.r = l.g = l.b = l.g;
            Imf::Rgba& p = px[static_cast<std::size_t>(y) * w + x];
            p = Imf::Rgba(l.r * a, l.g * a, l.b * a, a);
            // What the file holds after half floats: the straight colour on the curve, times alpha.
            const float ha = p.a;
            const auto level = [ha](half v) { return ha <= 0 ? 0 : static_cast<int>(std::lround(Screen(float(v) / ha) * ha)); };
            const int a8 = static_cast<int>(std::lround(std::clamp(float(ha), 0.0f, 1.0f) * 255));
            Expected->setPixel(x, y, qRgba(level(p.r), level(p.g), level(p.b), a8));
        }
    Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1)),
                       Imath::Box2i(Imath::V2i(Origin.x(), Origin.y()), Imath::V2i(Origin.x() + w - 1, Origin.y() + h - 1)));
    header.compression() = Compression;
    const Imf::Rgba* base = px.data() - Origin.x() - static_cast<std::ptrdiff_t>(Origin.y()) * w;
    const Imf::RgbaChannels channels = Kind == TExr::Luminance ? (Alpha ? Imf::WRITE_YA : Imf::WRITE_Y) : Alpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB;
    if (Kind == TExr::Tiles) {
        Imf::TiledRgbaOutputFile out(path.c_str(), header, channels, 16, 16, Imf::ONE_LEVEL);
        out.setFrameBuffer(base, 1, static_cast<std::size_t>(w));
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
        Imf::RgbaOutputFile out(path.c_str(), header, channels);
        out.setFrameBuffer(base, 1, static_cast<std::size_t>(w));
        out.writePixels(h);
    }
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SceneLightTest, OpenExrFilesShowAsTheScreenShowsTheirLightWithAlpha)
{
    const struct {
        const char* name;
        int w, h;
        TExr kind;
        Imf::Compression compression;
        bool alpha;
        QPoint origin;
        QSize size;
    } cases[] = {
        {"RGB, ZIP", 33, 20, TExr::Scanlines, Imf::ZIP_COMPRESSION, false, QPoint(0, 0), QSize(33, 20)},
        {"RGBA, PIZ, data window off the origin", 33, 40, TExr::Scanlines, Imf::PIZ_COMPRESSION, true, QPoint(-7, 12), QSize(33, 40)},
        {"RGBA in tiles, uncompressed", 50, 37, TExr::Tiles, Imf::NO_COMPRESSION, true, QPoint(0, 0), QSize(50, 37)},
        {"luminance", 20, 10, TExr::Luminance, Imf::RLE_COMPRESSION, false, QPoint(0, 0), QSize(20, 10)},
        // 8400 wide: averaged down to 8192 while it is read, alpha too.
        {"wider than a bitmap", 8400, 3, TExr::Scanlines, Imf::ZIPS_COMPRESSION, true, QPoint(0, 0), QSize(8192, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage expected;
        const QByteArray file = ExrFile(c.w, c.h, c.kind, c.compression, c.alpha, c.origin, &expected);
        ASSERT_FALSE(file.isEmpty());
        const auto* b = reinterpret_cast<const std::uint8_t*>(file.constData());
        EXPECT_EQ(SniffImageFormat(b, static_cast<std::size_t>(file.size())), TImageFormat::OpenExr);
        std::string why;
        const QImage decoded = DecodeImage(file, "picture", &why);
        ASSERT_FALSE(decoded.isNull()) << why;
        ASSERT_EQ(decoded.size(), c.size);
        EXPECT_LE(LargestDifferenceWithAlpha(decoded, FitBitmapSize(expected)), 1);
    }
}

TEST(SceneLightTest, DamagedOpenExrFilesFailOnTheirRule)
{
    QImage unused;
    const QByteArray good = ExrFile(33, 20, TExr::Scanlines, Imf::ZIP_COMPRESSION, false, QPoint(0, 0), &unused);
    ASSERT_FALSE(good.isEmpty());
    // The data window's corners follow its name, its type and its size.
    const qsizetype window = good.indexOf(QByteArray("dataWindow\0box2i\0", 17)) + 17 + 4;
    const auto claiming = [&](qint32 maxX, qint32 maxY) {
        QByteArray b = good;
        for (int i = 0; i < 4; ++i) {
            b[window + 8 + i] = char((maxX >> (8 * i)) & 0xFF);
            b[window + 12 + i] = char((maxY >> (8 * i)) & 0xFF);
        }
        return b;
    };
    QByteArray noWindow = good;
    noWindow.replace("dataWindow", "dataWindoX");
    const struct {
        const char* name;
        QByteArray bytes;
        std::string reason;   // empty: the library's own words after "OpenEXR: "
    } cases[] = {
        {"60000 x 60000 in a small file", claiming(59999, 59999), ExrImplausible},
        {"a row beyond any picture", claiming(99999, 0), ExrTooWide},
        {"no data window", noWindow, ExrNoDataWindow},
        {"cut short", good.left(good.size() * 2 / 3), ""},
        {"header cut short", good.left(40), ExrNoDataWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img;
        const TDecodeResult r = DecodeOpenExr(c.bytes, img);
        EXPECT_EQ(r.Status, TDecodeStatus::Failed);
        if (c.reason.empty())
            EXPECT_EQ(r.Reason.rfind("OpenEXR: ", 0), 0u) << r.Reason;
        else
            EXPECT_EQ(r.Reason, c.reason);
    }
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

TEST(SceneLightTest, ADecodingNoLongerWantedEndsCancelled)
{
    // RGBE reports every 64 rows, OpenEXR every band of 256 rows, and both once the last row is
    // in: either stops at the report after it is given up.
    QImage unused;
    const QByteArray rgbe = RgbeFile(40, 300, "-Y 300 +X 40", TLines::RunLength, &unused);
    const QByteArray exr = ExrFile(40, 300, TExr::Scanlines, Imf::ZIP_COMPRESSION, true, QPoint(0, 0), &unused);
    const struct {
        const char* name;
        TDecodeResult (*decode)(const QByteArray&, QImage&);
        const QByteArray& bytes;
        int wantedFor;
    } cases[] = {
        {"RGBE at once", DecodeRadianceHdr, rgbe, 0},
        {"RGBE after two bands", DecodeRadianceHdr, rgbe, 2},
        {"RGBE after the last row", DecodeRadianceHdr, rgbe, 5},
        {"OpenEXR at once", DecodeOpenExr, exr, 0},
        {"OpenEXR after the first band", DecodeOpenExr, exr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GivingUp progress(c.wantedFor + 1);
        const TWorkProgressScope scope(&progress);
        const QImage before = TestPicture(7, 5);
        QImage img = before;
        EXPECT_EQ(c.decode(c.bytes, img).Status, TDecodeStatus::Cancelled);
        EXPECT_EQ(progress.asked, c.wantedFor + 1);
        EXPECT_EQ(img, before);
    }
}
