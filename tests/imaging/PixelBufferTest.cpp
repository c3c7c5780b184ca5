// Picture buffers: a gone picture's buffer serves the next picture of about its size, and what a
// decoder says of a picture's opaqueness holds for those pixels only.
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/imaging/ReducedCopies.h"
#include "fmx/os/SpareBuffers.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(PixelBufferTest, AGonePicturesBufferServesTheNextOne)
{
    TSpareBuffers::Shared().Clear();
    const uchar* first = nullptr;
    {
        QImage a = NewBitmapImage(2000, 1500);
        ASSERT_FALSE(a.isNull());
        first = a.constBits();
        const QImage shared = a;   // a copy holds the buffer as well
        a = QImage();
        EXPECT_EQ(TSpareBuffers::Shared().KeptBlocks(), 0u);
    }
    EXPECT_EQ(TSpareBuffers::Shared().KeptBlocks(), 1u);
    // A picture a little smaller takes the buffer, with a stride of its own width.
    const QImage b = NewBitmapImage(1900, 1500);
    EXPECT_EQ(b.constBits(), first);
    EXPECT_EQ(b.bytesPerLine(), 1900 * 4);
    EXPECT_EQ(TSpareBuffers::Shared().KeptBlocks(), 0u);
    // While it is in use nobody else gets it.
    const QImage c = NewBitmapImage(1900, 1500);
    EXPECT_NE(c.constBits(), first);
}

TEST(PixelBufferTest, KnownOpaqueHoldsForTheMarkedPixelsOnly)
{
    QImage big = NewBitmapImage(1200, 1000);
    ASSERT_FALSE(big.isNull());
    big.fill(0xFF336699u);
    EXPECT_FALSE(KnownOpaque(big));
    SetKnownOpaque(big);
    EXPECT_TRUE(KnownOpaque(big));
    {
        const QImage same = big;
        EXPECT_TRUE(KnownOpaque(same));
        // A copy in memory of its own is not known.
        EXPECT_FALSE(KnownOpaque(big.copy()));
    }
    // Nor are the same pixels after a change in place.
    const uchar* at = big.constBits();
    big.scanLine(0)[3] = 0x80;
    ASSERT_EQ(big.constBits(), at);
    EXPECT_FALSE(KnownOpaque(big));
    // Small pictures are not remembered: scanning them costs little.
    QImage small = NewBitmapImage(16, 16);
    small.fill(0xFF000000u);
    SetKnownOpaque(small);
    EXPECT_FALSE(KnownOpaque(small));
    EXPECT_FALSE(KnownOpaque(QImage()));
}

TEST(PixelBufferTest, AHalfInAReusedBufferHoldsOnlyItsPicture)
{
    // A buffer of the half's size, kept full of a colour the picture does not have.
    TSpareBuffers::Shared().Clear();
    QImage picture = NewBitmapImage(2001, 1601);
    picture.fill(0xFF204060u);
    {
        QImage half = NewBitmapImage(1001, 801);
        half.fill(0x80FF00FFu);
    }
    ASSERT_EQ(TSpareBuffers::Shared().KeptBlocks(), 1u);
    const QImage half = HalveImage(picture);
    ASSERT_EQ(half.size(), QSize(1001, 801));
    EXPECT_EQ(TSpareBuffers::Shared().KeptBlocks(), 0u) << "the half took the kept buffer";
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x)
            ASSERT_EQ(reinterpret_cast<const QRgb*>(half.constScanLine(y))[x], 0xFF204060u) << x << "," << y;
}
