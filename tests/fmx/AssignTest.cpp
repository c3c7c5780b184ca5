/*
 * Checks that assigning a surface to a bitmap copies its pixels, shrinks a picture over the size
 * limit without touching the source, and that assigning null empties the bitmap.
 */
#include "fmx/Graphics.h"
#include "tests/support/Fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// QImage equality also compares the pixel format, so expected pictures are converted before the
// comparison.
QImage Premultiplied(const QImage& img) { return img.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

} // namespace

TEST(AssignSurfaceTest, TakesSizeAndPixelsWithAlphaAndLeavesTheSourceAlone)
{
    const QImage pic = TestPictureWithAlpha(30, 7);
    TBitmapSurface surface;
    surface.SetImage(pic);
    TBitmap b;
    b.SetImage(TestPicture(5, 5));
    int changes = 0;
    // Hooked up after SetImage, so the count covers Assign alone.
    b.OnChange = [&](TObject*) { ++changes; };

    b.Assign(&surface);
    EXPECT_EQ(changes, 1);
    // Fatal on mismatch, because the pixel reads below reach x = 29.
    ASSERT_EQ(b.Width(), 30);
    ASSERT_EQ(b.Height(), 7);
    EXPECT_EQ(b.Image(), Premultiplied(pic));
    EXPECT_EQ(PixelAt(b.Image(), 0, 3).alpha(), 0);
    EXPECT_EQ(PixelAt(b.Image(), 15, 3).alpha(), 128);
    // A QColor given no alpha is opaque, so this also expects alpha 255.
    EXPECT_EQ(PixelAt(b.Image(), 29, 3), QColor(200, 40, 90));
    EXPECT_EQ(surface.Image(), Premultiplied(pic));   // copied, not taken over
}

TEST(AssignSurfaceTest, ScalesPicturesOverTheLargestBitmapDownKeepingProportions)
{
    // With a limit of 8192 the second case is 10000 x 50, and 50 * 8192 / 10000 = 40.96 gives
    // height 41.
    struct Case {
        int w, h;
        int expectW, expectH;
    } cases[] = {
        {MaxBitmapSize, 10, MaxBitmapSize, 10},          // on the limit: as it is
        {MaxBitmapSize + 1808, 50, MaxBitmapSize, 41},   // 40.96 rounded
        {60, MaxBitmapSize + 1000, 53, MaxBitmapSize},   // 53.47 rounded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        QImage red(c.w, c.h, QImage::Format_ARGB32);
        red.fill(QColor(255, 0, 0, 128));
        TBitmapSurface surface;
        surface.SetImage(red);
        TBitmap b;
        b.Assign(&surface);
        EXPECT_EQ(b.Width(), c.expectW);
        EXPECT_EQ(b.Height(), c.expectH);
        // The fill is uniform, so scaling must change neither the red nor the half alpha.
        EXPECT_EQ(PixelAt(b.Image(), c.expectW / 2, c.expectH / 2), QColor(255, 0, 0, 128));
        EXPECT_EQ(surface.Width(), c.w);
    }
}

TEST(AssignSurfaceTest, NullEmptiesTheBitmap)
{
    TBitmap b;
    // Filled first, so that the emptiness checked below comes from Assign.
    b.SetImage(TestPicture(5, 5));
    b.Assign(nullptr);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
}
