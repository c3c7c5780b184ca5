// Decoding into the buffer of a picture that is gone: the buffer still holds that picture's
// pixels, and none of them may show through the new one, for every decoder that draws its
// buffers from the kept ones, on its whole, reduced and damaged paths. And what the decoders
// say of opaqueness: JPEG always, PNG when neither an alpha channel nor a transparency key can
// make a pixel transparent.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/SpareBuffers.h"
#include "tests/support/Fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Large enough (over 2 MiB of pixels) to come from the kept buffers; wider than the largest
// bitmap, so that it is reduced while it decodes.
constexpr int kW = 1024, kH = 640;
constexpr int kWide = 8400, kWideH = 80;

QImage Indexed(const QImage& Img) { return Img.convertToFormat(QImage::Format_Indexed8); }

QByteArray Cut(QByteArray Bytes) { return Bytes.left(Bytes.size() / 2); }

} // namespace

TEST(ReusedBufferTest, NoPixelOfTheBuffersLastPictureShowsThroughTheNextOne)
{
    const QImage pic = TestPicture(kW, kH), wide = TestPicture(kWide, kWideH);
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"a.jpg", EncodeWithQt(pic, "jpeg", 90)},
        {"cut.jpg", Cut(EncodeWithQt(pic, "jpeg", 90))},
        {"wide.jpg", EncodeWithQt(wide, "jpeg", 90)},
        {"rgb.png", EncodeWithQt(pic, "png")},
        {"alpha.png", EncodeWithQt(TestPictureWithAlpha(kW, kH), "png")},
        {"palette.png", EncodeWithQt(Indexed(pic), "png")},
        {"wide.png", EncodeWithQt(wide, "png")},
        {"a.tif", EncodeWithQt(pic, "tiff")},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.isEmpty());
        // In fresh memory first.
        TSpareBuffers::Shared().Clear();
        QImage fresh = DecodeImage(f.bytes, f.name);
        ASSERT_FALSE(fresh.isNull());
        const QImage expected = fresh.copy();
        fresh = QImage();
        // Its buffer, full of a colour no decoder makes (not even premultiplied), is kept.
        {
            QImage stale = NewBitmapImage(expected.width(), expected.height());
            stale.fill(0x10FF00FFu);
        }
        ASSERT_EQ(TSpareBuffers::Shared().KeptBlocks(), 1u);
        const QImage reused = DecodeImage(f.bytes, f.name);
        EXPECT_EQ(TSpareBuffers::Shared().KeptBlocks(), 0u) << "the decode took the kept buffer";
        ASSERT_EQ(reused.size(), expected.size());
        EXPECT_TRUE(reused == expected);
    }
}

TEST(ReusedBufferTest, DecodersSayWhichPicturesAreOpaque)
{
    const QImage pic = TestPicture(kW, kH);
    QImage keyed = Indexed(pic);
    keyed.setColor(0, qRgba(0, 0, 0, 0));
    const struct {
        const char* name;
        QByteArray bytes;
        bool known;
    } files[] = {
        {"a.jpg", EncodeWithQt(pic, "jpeg", 90), true},
        {"cmyk.jpg", LibjpegFile(pic, TJpegKind::Cmyk), true},
        {"rgb.png", EncodeWithQt(pic, "png"), true},
        {"palette.png", EncodeWithQt(Indexed(pic), "png"), true},
        {"grey.png", EncodeWithQt(pic.convertToFormat(QImage::Format_Grayscale8), "png"), true},
        // Opaque in fact, but only a look at every pixel could tell.
        {"rgba.png", EncodeWithQt(pic.convertToFormat(QImage::Format_ARGB32), "png"), false},
        {"keyed.png", EncodeWithQt(keyed, "png"), false},
        {"alpha.png", EncodeWithQt(TestPictureWithAlpha(kW, kH), "png"), false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QImage img = DecodeImage(f.bytes, f.name);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(KnownOpaque(img), f.known);
        if (!KnownOpaque(img)) continue;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ASSERT_EQ(qAlpha(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]), 255);
    }
}
