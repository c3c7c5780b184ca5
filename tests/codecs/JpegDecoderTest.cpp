// One rule for every JPEG, whatever its colours: data that ends early shows the rows it holds;
// what follows a complete picture is ignored; only a header that claims far more pixels than the
// data could hold, or data that is no JPEG, fails, with libjpeg's reason or ours.
#include "fmx/codecs/jpeg/JpegDecoder.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace {

// A W x H CMYK JPEG (as Photoshop writes it: inverted) with detail everywhere.
QByteArray CmykJpeg(int W, int H)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(W);
    c.image_height = static_cast<JDIMENSION>(H);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(W) * 4);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < W; ++x) {
            row[x * 4] = static_cast<JSAMPLE>(255 - (x * 5) % 256);
            row[x * 4 + 1] = static_cast<JSAMPLE>(255 - (y * 3) % 256);
            row[x * 4 + 2] = static_cast<JSAMPLE>(255 - ((x + y) * 2) % 256);
            row[x * 4 + 3] = static_cast<JSAMPLE>(200 + (x ^ y) % 56);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

QImage Decoded(const QByteArray& Jpeg)
{
    QImage img;
    EXPECT_EQ(DecodeJpeg(Jpeg, img), TDecodeStatus::Ok);
    return img;
}

} // namespace

TEST(JpegDecoderTest, CmykDecodesAsQtsReaderDecodesIt)
{
    const QByteArray cmyk = CmykJpeg(64, 48);
    QImage reference;
    ASSERT_TRUE(reference.loadFromData(cmyk, "jpeg"));
    const QImage img = Decoded(cmyk);
    EXPECT_EQ(img, reference.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(JpegDecoderTest, DataAfterOrMissingAfterAWholePictureChangesNothing)
{
    for (const QByteArray& whole : {EncodeWithQt(TestPicture(120, 80), "jpeg", 90), CmykJpeg(120, 80)}) {
        const QImage intact = Decoded(whole);
        ASSERT_FALSE(intact.isNull());
        const QByteArray withoutEnd = whole.left(whole.size() - 2);
        const struct {
            const char* what;
            QByteArray jpeg;
        } cases[] = {
            {"without its end marker", withoutEnd},
            {"bytes after the end marker", whole + "trailing bytes"},
            {"another segment instead of the end marker", withoutEnd + QByteArray("\xFF\xE1\x00\x06" "Exif", 8)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(Decoded(c.jpeg), intact);
        }
    }
}

TEST(JpegDecoderTest, DataThatEndsEarlyShowsTheRowsItHolds)
{
    for (const QByteArray& whole : {EncodeWithQt(TestPicture(320, 240), "jpeg", 90), CmykJpeg(320, 240)}) {
        const QImage intact = Decoded(whole);
        const QImage cut = Decoded(whole.left(whole.size() / 2));
        ASSERT_EQ(cut.size(), intact.size());
        EXPECT_EQ(cut.copy(0, 0, 320, 64), intact.copy(0, 0, 320, 64));
        EXPECT_NE(cut, intact);
    }
}

TEST(JpegDecoderTest, WhatIsNoPictureFailsWithItsReason)
{
    const QByteArray whole = EncodeWithQt(TestPicture(32, 32), "jpeg", 90);
    const struct {
        const char* what;
        QByteArray jpeg;
        const char* reason;
    } cases[] = {
        {"no start of picture", QByteArray("\xFF\xD9not a picture", 15), "JPEG: Not a JPEG file: starts with 0xff 0xd9"},
        {"start of picture only", whole.left(2), nullptr},
        {"a small file claiming 60000 x 60000", JpegClaiming(60000, 60000), JpegImplausible},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img;
        const TDecodeResult r = DecodeJpeg(c.jpeg, img);
        EXPECT_EQ(r, TDecodeStatus::Failed);
        EXPECT_FALSE(r.Reason.empty());
        if (c.reason) {
            EXPECT_EQ(r.Reason, c.reason);
        }
        EXPECT_TRUE(img.isNull());
    }
}
