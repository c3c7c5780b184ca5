// The copies in the display's colours that the viewer draws from: the tiles a paint needs are
// converted as the display's conversion converts the picture, and a copy follows its picture
// and its conversion, also when it writes over the memory of a former one.
#include "fmx/codecs/DisplayColours.h"
#include "fmx/qt/DisplayCopies.h"
#include "samples/SampleProfiles.h"

#include <QPainter>

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr int kTile = TDisplayCopies::kTile;
// No bound on what a paint may convert.
constexpr std::int64_t kAny = std::numeric_limits<std::int64_t>::max();

// A picture of 3 x 2 tiles and a bit, of many colours, opaque.
QImage Picture(int Seed)
{
    QImage img(3 * kTile + 40, 2 * kTile + 10, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb((x + Seed) % 256, (y * 3 + Seed) % 256, (x ^ y) % 256));
    return img;
}

QImage ConvertedWhole(const QImage& Img, const TDisplayColours& Colours)
{
    QImage out = Img.copy();
    Colours.ConvertFrame(out);
    return out;
}

// Whether Copy holds Expected's pixels over Area.
bool Same(const QImage& Copy, const QImage& Expected, const QRect& Area)
{
    return Copy.copy(Area) == Expected.copy(Area);
}

// From drawn smoothly through Place, clipped to Shown, over black.
QImage Drawn(const QImage& From, const QTransform& Place, const QRegion& Shown)
{
    QImage out(600, 500, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setClipRegion(Shown);
    p.setTransform(Place);
    p.drawImage(QPointF(0, 0), From);
    return out;
}

} // namespace

TEST(DisplayCopiesTest, TheTilesUnderTheAreasAreConvertedAndKept)
{
    const TDisplayColours colours(WideGamutProfile());
    ASSERT_TRUE(colours);
    const QImage picture = Picture(0);
    const QImage expected = ConvertedWhole(picture, colours);
    TDisplayCopies copies;
    copies.Follow(picture.cacheKey());
    // An area across two tiles of the first row, and one reaching out of the picture.
    const QImage* copy = copies.Converted(picture, QRegion(kTile - 5, 10, 10, 10), {}, colours, kAny);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->size(), picture.size());
    EXPECT_TRUE(Same(*copy, expected, QRect(0, 0, 2 * kTile, kTile)));
    const QImage* again = copies.Converted(picture, QRegion(3 * kTile, 2 * kTile, 100, 100), {}, colours, kAny);
    EXPECT_EQ(again, copy);
    EXPECT_TRUE(Same(*copy, expected, QRect(0, 0, 2 * kTile, kTile)));
    EXPECT_TRUE(Same(*copy, expected, QRect(3 * kTile, 2 * kTile, 40, 10)));
    // The whole of it.
    copies.Converted(picture, QRegion(picture.rect()), {}, colours, kAny);
    EXPECT_EQ(*copy, expected);
    // Another image of the same picture (a reduced copy) has a copy of its own.
    const QImage half = picture.scaled(picture.size() / 2);
    const QImage* halfCopy = copies.Converted(half, QRegion(half.rect()), {}, colours, kAny);
    ASSERT_TRUE(halfCopy);
    EXPECT_EQ(*halfCopy, ConvertedWhole(half, colours));
    EXPECT_EQ(*copy, expected);
}

TEST(DisplayCopiesTest, WhatIsShownDrawsAsFromTheWholeConvertedPicture)
{
    const TDisplayColours colours(WideGamutProfile());
    ASSERT_TRUE(colours);
    const QImage picture = Picture(5);
    const QImage whole = ConvertedWhole(picture, colours);
    // Enlarged and shifted, as the viewer places a picture; shown, strips of the width a pan
    // uncovers, at every place around the first tiles' edges, where the pixels of a strip sample
    // those of the next or the former tile.
    const QTransform place = QTransform::fromTranslate(-20.5, -7.25).scale(1.36, 1.36);
    for (int at = 315; at < 350; ++at)
        for (const QRegion& shown : {QRegion(at, 0, 3, 400), QRegion(0, at, 500, 3)}) {
            SCOPED_TRACE(at);
            TDisplayCopies copies;
            copies.Follow(picture.cacheKey());
            const QImage* copy = copies.Converted(picture, shown, place, colours, kAny);
            ASSERT_TRUE(copy);
            ASSERT_EQ(Drawn(*copy, place, shown), Drawn(whole, place, shown));
        }
}

TEST(DisplayCopiesTest, ANewPictureOrConversionIsConvertedAfreshOverTheFormerMemory)
{
    const TDisplayColours wide(WideGamutProfile()), p3(DisplayP3Profile());
    ASSERT_TRUE(wide && p3);
    const QImage first = Picture(0), second = Picture(77);
    const QRect all = first.rect();
    TDisplayCopies copies;
    copies.Follow(first.cacheKey());
    ASSERT_TRUE(copies.Converted(first, QRegion(all), {}, wide, kAny));
    // The next picture of the same size, drawn in part, then whole.
    copies.Follow(second.cacheKey());
    const QImage* copy = copies.Converted(second, QRegion(10, 10, 5, 5), {}, wide, kAny);
    ASSERT_TRUE(copy);
    const QImage expected = ConvertedWhole(second, wide);
    EXPECT_TRUE(Same(*copy, expected, QRect(0, 0, kTile, kTile)));
    copy = copies.Converted(second, QRegion(all), {}, wide, kAny);
    EXPECT_EQ(*copy, expected);
    // The same picture once the display's profile changed.
    copies.Clear();
    copy = copies.Converted(second, QRegion(all), {}, p3, kAny);
    EXPECT_EQ(*copy, ConvertedWhole(second, p3));
}

TEST(DisplayCopiesTest, OnlyImagesOfFourBytesAPixelHaveCopies)
{
    const TDisplayColours colours(WideGamutProfile());
    TDisplayCopies copies;
    const QImage rgb = Picture(0).convertToFormat(QImage::Format_RGB888);
    copies.Follow(rgb.cacheKey());
    EXPECT_EQ(copies.Converted(rgb, QRegion(rgb.rect()), {}, colours, kAny), nullptr);
    EXPECT_EQ(copies.Converted(QImage(), QRegion(0, 0, 4, 4), {}, colours, kAny), nullptr);
}

TEST(DisplayCopiesTest, WhatAPaintMayNotConvertAtOnceIsConvertedInSlicesBetweenPaints)
{
    const TDisplayColours colours(WideGamutProfile());
    ASSERT_TRUE(colours);
    const QImage picture = Picture(5);
    const QImage expected = ConvertedWhole(picture, colours);
    const QRegion all(picture.rect());
    const std::int64_t tile = std::int64_t{kTile} * kTile;
    TDisplayCopies copies;
    copies.Follow(picture.cacheKey());
    // A tile within the bound converts at once; then the whole (4 x 3 tiles, those of the last
    // column and row smaller) is more than two tiles' worth.
    ASSERT_TRUE(copies.Converted(picture, QRegion(10, 10, 5, 5), {}, colours, tile));
    EXPECT_EQ(copies.Converted(picture, all, {}, colours, 2 * tile), nullptr);
    EXPECT_FALSE(copies.Pending()) << "a refused paint sets nothing ahead by itself";
    // Slices of a pixel, each a tile: the eleven missing tiles take eleven.
    copies.Ahead(picture, {QRectF(picture.rect())});
    int slices = 1;
    while (copies.Warm(colours, 1)) ++slices;
    EXPECT_EQ(slices, 11);
    EXPECT_FALSE(copies.Warm(colours, tile)) << "nothing is left";
    // Nothing is missing now: a paint of the whole converts nothing more and finds it all.
    const QImage* copy = copies.Converted(picture, all, {}, colours, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, expected);

    // A conversion that changes drops what was waiting.
    copies.Clear();
    copies.Ahead(picture, {QRectF(picture.rect())});
    EXPECT_TRUE(copies.Pending());
    copies.Clear();
    EXPECT_FALSE(copies.Pending());
    EXPECT_FALSE(copies.Warm(colours, tile));
    EXPECT_EQ(copies.Converted(picture, all, {}, colours, 0), nullptr);
}

TEST(DisplayCopiesTest, TilesSetAheadAreThoseUnderTheAreasEachNearestItsCentreFirst)
{
    const TDisplayColours colours(WideGamutProfile());
    ASSERT_TRUE(colours);
    const QImage picture = Picture(9);
    const QImage expected = ConvertedWhole(picture, colours);
    // Whether the tile at column X, row Y is converted: a paint of a few of its pixels then
    // needs nothing more.
    const auto converted = [&](TDisplayCopies& Copies, int X, int Y) {
        return Copies.Converted(picture, QRegion(X * kTile + 4, Y * kTile + 4, 4, 4), {}, colours, 0) != nullptr;
    };
    TDisplayCopies copies;
    copies.Follow(picture.cacheKey());
    // About the lower middle of the tile at column 2, row 1, reaching into columns 1 to 3 and rows 0
    // and 1 (and only just into column 1).
    const QRectF around(QPointF(1 * kTile + kTile - 4, 100), QPointF(3 * kTile + 20, 2 * kTile - 4));
    // And a second area, within the tile at column 0, row 2.
    const QRectF second(4, 2 * kTile + 2, 8, 4);
    copies.Ahead(picture, {around, second});
    EXPECT_FALSE(copies.Warm(colours, 1) && converted(copies, 1, 0)) << "the nearest first";
    EXPECT_TRUE(converted(copies, 2, 1)) << "the tile under the centre first";
    // The first area's six tiles, then the second's.
    for (int slice = 2; slice <= 6; ++slice) {
        EXPECT_TRUE(copies.Warm(colours, 1));
        EXPECT_FALSE(converted(copies, 0, 2)) << slice;
    }
    EXPECT_FALSE(copies.Warm(colours, 1)) << "the last tile";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << "tile " << x << "," << y);
            EXPECT_EQ(converted(copies, x, y), (x >= 1 && y <= 1) || (x == 0 && y == 2));
        }
    // Short of the tiles' edges by the two pixels smooth sampling reaches beyond.
    const QRect set = QRect(kTile, 0, 3 * kTile, 2 * kTile).adjusted(2, 0, 0, -2) & picture.rect();
    const QImage* copy = copies.Converted(picture, QRegion(set), {}, colours, 0);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(Same(*copy, expected, set));
}
