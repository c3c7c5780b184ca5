// Opaque pictures saved as PNG: three channels, every pixel kept, across row widths that end
// mid-word and pictures of one row or one column.
#include "fmx/codecs/png/PngEncoder.h"
#include "tests/support/Fixtures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

TEST(PngEncoderTest, OpaquePicturesRoundTripAsThreeChannelPng)
{
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {1, 40}, {40, 1}, {301, 67}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const QImage pic = TestPicture(w, h).convertToFormat(QImage::Format_RGB32);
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
