// Arithmetic-coded JPEGs: whole ones load (restart markers included); one whose data stops at a
// marker halfway shows the rows it holds.
#include "fmx/codecs/jpeg/JpegDecoder.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <vector>

namespace {

// A W x H picture with detail everywhere, arithmetic-coded; a restart marker every RestartRows
// rows of blocks when RestartRows > 0.
QByteArray ArithmeticJpeg(int W, int H, int RestartRows)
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
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    c.arith_code = TRUE;
    c.restart_in_rows = RestartRows;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(W) * 3);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < W; ++x) {
            row[x * 3] = static_cast<JSAMPLE>((x * 7 + y * 3) % 256);
            row[x * 3 + 1] = static_cast<JSAMPLE>((x ^ y) % 256);
            row[x * 3 + 2] = static_cast<JSAMPLE>(y % 256);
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

} // namespace

TEST(JpegArithmeticTest, WholeFilesLoadAndOneEndingAtAMarkerHalfwayShowsItsUpperHalf)
{
    for (int restart : {0, 1}) {
        SCOPED_TRACE("restart every " + std::to_string(restart) + " rows of blocks");
        const QByteArray whole = ArithmeticJpeg(640, 480, restart);
        QImage img;
        ASSERT_EQ(DecodeJpeg(whole, img), TDecodeStatus::Ok);
        EXPECT_EQ(img.size(), QSize(640, 480));
        EXPECT_NEAR(qBlue(img.pixel(10, 470)), 470 % 256, 8);

        // The data stops halfway and an end-of-picture marker follows at once: the rows it holds
        // show as they are, the rest as libjpeg fills it.
        const QByteArray cut = whole.left(whole.size() / 2) + QByteArray("\xFF\xD9", 2);
        QImage upper;
        ASSERT_EQ(DecodeJpeg(cut, upper), TDecodeStatus::Ok);
        ASSERT_EQ(upper.size(), QSize(640, 480));
        EXPECT_EQ(upper.copy(0, 0, 640, 160), img.copy(0, 0, 640, 160));
    }
}
