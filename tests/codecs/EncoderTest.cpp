// Formats without alpha (JPEG, 24-bit BMP) get a translucent picture composed onto black, in
// whatever pixel format the picture comes: its colours times their coverage.
#include "fmx/codecs/ImageCodecs.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Each pixel format goes through each file format in memory, encoded and then decoded again, and
// one pixel from each half is compared.
TEST(EncoderTest, FormatsWithoutAlphaComposeATranslucentPictureOntoBlackWhateverItsPixelFormat)
{
    // Left half (200, 40, 90) at alpha 128, right half opaque (30, 160, 220).
    QImage straight(32, 16, QImage::Format_ARGB32);
    // Set with straight alpha; convertToFormat below multiplies the colours by alpha for the
    // premultiplied case, so multiplying them again would give red 50 instead of 100.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) straight.setPixel(x, y, x < 16 ? qRgba(200, 40, 90, 128) : qRgb(30, 160, 220));
    const struct {
        TImageFormat format;
        const char* name;
        // Largest error allowed per channel: JPEG is lossy even at quality 95, while BMP must
        // match exactly.
        int tolerance;
    } formats[] = {{TImageFormat::Jpeg, "a.jpg", 6}, {TImageFormat::Bmp, "a.bmp", 0}};
    for (const QImage::Format pixels : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888})
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(f.name) + ", pixel format " + std::to_string(int(pixels)));
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            ASSERT_TRUE(EncodeImage(straight.convertToFormat(pixels), f.format, 95, out));
            const QImage back = DecodeImage(out.data(), f.name);
            ASSERT_EQ(back.size(), QSize(32, 16));
            // Over black, 200 * 128 / 255 = 100.4 gives 100, and likewise 40 gives 20 and 90 gives
            // 45. Columns 4 and 24 lie well away from the edge at 16, where JPEG can blend the
            // halves.
            for (const auto& [x, want] : {std::pair{4, QColor(100, 20, 45)}, std::pair{24, QColor(30, 160, 220)}}) {
                const QColor got = back.pixelColor(x, 8);
                EXPECT_EQ(got.alpha(), 255);
                EXPECT_LE(std::abs(got.red() - want.red()), f.tolerance) << "x " << x;
                EXPECT_LE(std::abs(got.green() - want.green()), f.tolerance) << "x " << x;
                EXPECT_LE(std::abs(got.blue() - want.blue()), f.tolerance) << "x " << x;
            }
        }
}
