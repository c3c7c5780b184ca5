// Drawing through a display's profile: sRGB pixels converted as LittleCMS converts them (by the
// tables where they agree, through LittleCMS where they do not), and profiles that change
// nothing or cannot be used leave the pixels as they are.
#include "fmx/codecs/DisplayColours.h"
#include "samples/SampleProfiles.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every colour with levels 0, 5, ..., 255 on each channel, opaque, in the bitmap's byte order,
// as the rows of a frame of Width pixels (more than the two-thread size).
QImage ColourFrame(int Width)
{
    std::vector<uchar> colours;
    for (int r = 0; r <= 255; r += 5)
        for (int g = 0; g <= 255; g += 5)
            for (int b = 0; b <= 255; b += 5) colours.insert(colours.end(), {uchar(b), uchar(g), uchar(r), 255});
    const int n = static_cast<int>(colours.size() / 4);
    QImage frame(Width, (n + Width - 1) / Width, QImage::Format_ARGB32_Premultiplied);
    frame.fill(0xFF000000u);
    for (int i = 0; i < n; ++i)
        std::memcpy(frame.scanLine(i / Width) + (i % Width) * 4, &colours[static_cast<std::size_t>(i) * 4], 4);
    return frame;
}

// The largest difference of any channel, and the pixel where it is.
std::pair<int, QPoint> WorstDifference(const QImage& A, const QImage& B)
{
    std::pair<int, QPoint> worst{0, {}};
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width() * 4; ++x) {
            const int d = std::abs(int(A.constScanLine(y)[x]) - int(B.constScanLine(y)[x]));
            if (d > worst.first) worst = {d, {x / 4, y}};
        }
    return worst;
}

QByteArray RgbProfile(const cmsCIExyYTRIPLE& Primaries, cmsToneCurve* Curve)
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsToneCurve* curves[3] = {Curve, Curve, Curve};
    const QByteArray bytes = SavedProfile(cmsCreateRGBProfile(&white, &Primaries, curves));
    cmsFreeToneCurve(Curve);
    return bytes;
}

const cmsCIExyYTRIPLE kWidePrimaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
const cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// A display narrower than sRGB: sRGB's saturated colours are outside it and clip.
QByteArray NarrowGamutProfile()
{
    return RgbProfile({{0.60, 0.34, 1.0}, {0.32, 0.55, 1.0}, {0.16, 0.09, 1.0}}, cmsBuildGamma(nullptr, 2.4));
}

// A measured display's curves, stored as sampled tables rather than formulas.
QByteArray SampledCurvesProfile()
{
    std::vector<cmsUInt16Number> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = double(i) / (samples.size() - 1);
        samples[i] = static_cast<cmsUInt16Number>(std::lround(65535 * std::pow(v, 1.8 + 0.3 * v)));
    }
    return RgbProfile({{0.68, 0.32, 1.0}, {0.20, 0.72, 1.0}, {0.15, 0.05, 1.0}},
                      cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(samples.size()), samples.data()));
}

// A measured display whose curve stays level for a stretch (its levels 100 to 110 give the same
// light).
QByteArray LevelStretchProfile()
{
    std::vector<cmsUInt16Number> samples(256);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = double(std::clamp<std::size_t>(i, 0, 100) + (i > 110 ? i - 110 : 0)) / 245.0;
        samples[i] = static_cast<cmsUInt16Number>(std::lround(65535 * std::pow(v, 2.2)));
    }
    return RgbProfile({{0.68, 0.32, 1.0}, {0.20, 0.72, 1.0}, {0.15, 0.05, 1.0}},
                      cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(samples.size()), samples.data()));
}

// A display whose black is not zero: its darkest level still gives light (the curve's offset).
// Black point compensation puts sRGB's black onto it, which the tables do not do, and its curve
// turned round is steepest just above that light, where the tables' steps are too coarse.
QByteArray RaisedBlackProfile()
{
    const cmsFloat64Number params[7] = {2.2, 1.0, 0.0, 0.0, 0.0, 0.02, 0.02};   // Y = X^2.2 + 0.02
    return RgbProfile({{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}},
                      cmsBuildParametricToneCurve(nullptr, 5, params));
}

} // namespace

TEST(DisplayColoursTest, ConvertsAsLittleCmsDoesWithinALevel)
{
    const struct {
        const char* name;
        QByteArray profile;
        bool byTables;
        int tolerance;
    } cases[] = {
        {"wide gamut, gamma 2.2", WideGamutProfile(), true, 1},
        {"Display P3", DisplayP3Profile(), true, 1},
        {"narrower than sRGB", NarrowGamutProfile(), true, 1},
        // The tables' steps are coarsest in levels on a display of linear light and finest near
        // black on a steep one.
        {"wide gamut, linear light", RgbProfile(kWidePrimaries, cmsBuildGamma(nullptr, 1.0)), true, 1},
        {"wide gamut, gamma 2.8", RgbProfile(kWidePrimaries, cmsBuildGamma(nullptr, 2.8)), true, 1},
        {"sampled curves", SampledCurvesProfile(), true, 1},
        // Turned round, it leaps over the stretch's levels: LittleCMS's own transform converts.
        {"a curve level for a stretch", LevelStretchProfile(), false, 3},
        // LittleCMS's optimised transform is within three levels of its exact one there.
        {"black above zero", RaisedBlackProfile(), false, 3},
    };
    const QImage colours = ColourFrame(600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TDisplayColours display(c.profile);
        ASSERT_TRUE(display);
        EXPECT_EQ(display.ByTables(), c.byTables);
        QImage expected = colours.copy();
        ASSERT_TRUE(LittleCmsSrgbToDisplay(c.profile, expected.bits(), expected.width() * expected.height()));
        ASSERT_GT(WorstDifference(expected, colours).first, 10) << "the profile should change colours";
        // A whole frame, on two threads.
        QImage frame = colours.copy();
        display.ConvertFrame(frame);
        const auto [worst, at] = WorstDifference(frame, expected);
        EXPECT_LE(worst, c.tolerance) << "at " << at.x() << "," << at.y();
        // A row at a time, into another row.
        QImage rows(colours.size(), colours.format());
        for (int y = 0; y < colours.height(); ++y) display.Convert(colours.constScanLine(y), rows.scanLine(y), colours.width());
        EXPECT_EQ(rows, frame);
    }
}

TEST(DisplayColoursTest, AreasConvertIntoTheSamePlacesOfAnotherImageAndNothingElse)
{
    const TDisplayColours display(WideGamutProfile());
    ASSERT_TRUE(display);
    const QImage colours = ColourFrame(600);
    QImage whole = colours.copy();
    display.ConvertFrame(whole);
    const struct {
        const char* name;
        std::vector<QRect> areas;
    } cases[] = {
        {"a few small ones, one reaching out of the image",
         {QRect(0, 0, 7, 3), QRect(100, 50, 256, 40), QRect(550, 200, 100, 100)}},
        {"more than the two-thread size", {QRect(0, 0, 600, 200), QRect(10, 210, 300, 20)}},
    };
    constexpr QRgb kUntouched = 0xFF123456u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage out(colours.size(), colours.format());
        out.fill(kUntouched);
        display.ConvertAreas(colours, out, c.areas);
        QRegion in;
        for (const QRect& r : c.areas) in += r;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb want = in.contains(QPoint(x, y)) ? whole.pixel(x, y) : kUntouched;
                ASSERT_EQ(out.pixel(x, y), want) << x << "," << y;
            }
    }
}

TEST(DisplayColoursTest, ADisplayWhoseBlackIsAboveZeroKeepsTheDarkestTonesApart)
{
    const TDisplayColours display(RaisedBlackProfile());
    ASSERT_TRUE(display);
    // sRGB's greys 0, 4, 8, ... 40: without black point compensation all below about 30 would
    // clip to the display's level 0.
    int last = -1;
    for (int v = 0; v <= 40; v += 4) {
        const uchar in[4] = {uchar(v), uchar(v), uchar(v), 255};
        uchar out[4];
        display.Convert(in, out, 1);
        EXPECT_GT(int(out[1]), last) << v;
        last = out[1];
    }
}

TEST(DisplayColoursTest, ProfilesThatChangeNothingOrCannotBeUsedLeaveThePixels)
{
    QByteArray truncated = DisplayP3Profile();
    truncated.truncate(truncated.size() / 2);
    QByteArray unsigned_ = DisplayP3Profile();
    unsigned_.replace(36, 4, "xxxx");   // where a profile says "acsp"
    const struct {
        const char* name;
        QByteArray profile;
    } cases[] = {
        {"none", {}},
        {"sRGB", SavedProfile(cmsCreate_sRGBProfile())},
        {"sRGB's primaries and curve by another name", RgbProfile(kSrgbPrimaries, [] {
             const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
             return cmsBuildParametricToneCurve(nullptr, 4, p);
         }())},
        {"truncated", truncated},
        {"without its signature", unsigned_},
        {"not a profile", QByteArray(2000, 'x')},
        {"grey", [] {
             cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
             const QByteArray bytes = SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
             cmsFreeToneCurve(gamma);
             return bytes;
         }()},
    };
    const QImage colours = ColourFrame(600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TDisplayColours display(c.profile);
        EXPECT_FALSE(display);
        QImage frame = colours.copy();
        display.ConvertFrame(frame);
        EXPECT_EQ(frame, colours);
    }
}
