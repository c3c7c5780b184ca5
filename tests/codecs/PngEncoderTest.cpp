// Opaque pictures saved as PNG: three channels, every pixel kept, across row widths that end
// mid-word, pictures of one row or one column, and rows whose predictions tie.
#include "fmx/codecs/png/PngEncoder.h"
#include "fmx/os/SpareBuffers.h"
#include "tests/support/Fixtures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Every channel in 0..3 at random: a byte's left, upper and upper-left neighbours tie for the
// nearest to their Paeth estimate in every possible way, many times over.
QImage FewLevels(int w, int h)
{
    std::mt19937 rng(5);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = static_cast<int>(rng() % 4), g = static_cast<int>(rng() % 4);
            img.setPixel(x, y, qRgb(r, g, static_cast<int>(rng() % 4)));
        }
    return img;
}

} // namespace

TEST(PngEncoderTest, OpaquePicturesRoundTripAsThreeChannelPng)
{
    struct Case {
        const char* what;
        QImage picture;
    } cases[] = {
        {"1x1", TestPicture(1, 1)},       {"7x3", TestPicture(7, 3)},    {"1x40", TestPicture(1, 40)},
        {"40x1", TestPicture(40, 1)},     {"301x67", TestPicture(301, 67)},
        {"predictions that tie", FewLevels(64, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage pic = c.picture.convertToFormat(QImage::Format_RGB32);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(WriteOpaquePng(pic, out));
        const QByteArray png = out.data();
        ASSERT_GT(png.size(), 33);
        EXPECT_EQ(png.mid(12, 4), "IHDR");
        EXPECT_EQ(static_cast<int>(png[24]), 8);   // bits per channel
        EXPECT_EQ(static_cast<int>(png[25]), 2);   // RGB: no alpha channel
        EXPECT_TRUE(png.endsWith(QByteArray::fromHex("0000000049454e44ae426082")));
        QImage back;
        ASSERT_TRUE(back.loadFromData(png, "png"));
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), pic);
    }
}

TEST(PngEncoderTest, ALargePictureFilteredInAKeptBufferRoundTrips)
{
    // The filtered rows of 1100 x 900 (about 3 MB) go into a kept buffer, here one full of a
    // byte that no row leaves alone; the two halves meet in the middle of the picture.
    const QImage pic = TestPicture(1100, 901).convertToFormat(QImage::Format_RGB32);
    TSpareBuffers::Shared().Clear();
    const std::size_t stored = (1100u * 3 + 1) * 901;
    {
        TSpareBuffers::TBlock stale = TSpareBuffers::Shared().Take(stored);
        ASSERT_NE(stale.data, nullptr);
        std::memset(stale.data, 0xA5, stale.capacity);
        TSpareBuffers::Shared().Give(stale);
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteOpaquePng(pic, out));
    QImage back;
    ASSERT_TRUE(back.loadFromData(out.data(), "png"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), pic);
}
