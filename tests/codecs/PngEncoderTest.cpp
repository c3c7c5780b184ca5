// Opaque pictures saved as PNG: three channels, every pixel kept, across row widths that end
// mid-word, pictures of one row or one column, rows whose predictions tie, heights on either side
// of the split into two halves, and noise that does not compress; the image data is one zlib
// stream that zlib itself takes whole, its checksum included.
#include "fmx/codecs/png/PngEncoder.h"
#include "fmx/os/SpareBuffers.h"
#include "tests/support/Fixtures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <zlib.h>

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

// Every channel at random: rows that deflate cannot make smaller.
QImage Noise(int w, int h)
{
    std::mt19937 rng(9);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = 0xFF000000u | (rng() & 0xFFFFFFu);
    }
    return img;
}

// The IDAT chunks' data joined, inflated by zlib: false unless it is exactly one zlib stream
// whose checksum holds and which makes Expected bytes.
bool OneZlibStream(const QByteArray& Png, std::size_t Expected)
{
    QByteArray joined;
    for (qsizetype at = 8; at + 12 <= Png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(Png.constData() + at);
        const qsizetype len = (qsizetype{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (Png.mid(at + 4, 4) == "IDAT") joined += Png.mid(at + 8, len);
        at += len + 12;
    }
    std::vector<unsigned char> rows(Expected + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(joined.data());
    z.avail_in = static_cast<uInt>(joined.size());
    z.next_out = rows.data();
    z.avail_out = static_cast<uInt>(rows.size());
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.total_out == Expected && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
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
        // 64 rows and more go in two halves, each deflated on its own thread.
        {"63 rows, one part", TestPicture(45, 63)}, {"64 rows, two parts", TestPicture(45, 64)},
        {"65 rows, odd halves", TestPicture(45, 65)}, {"noise, two parts", Noise(700, 301)},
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
        EXPECT_TRUE(OneZlibStream(png, (std::size_t(pic.width()) * 3 + 1) * std::size_t(pic.height())));
        QImage back;
        ASSERT_TRUE(back.loadFromData(png, "png"));
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), pic);
    }
}

TEST(PngEncoderTest, ALargePictureDeflatedIntoKeptBuffersRoundTrips)
{
    // Each half of 1100 x 1400 deflates into room of over 2 MiB: kept buffers, here two full of a
    // byte that no stream leaves alone; the halves meet in the middle of the picture.
    const QImage pic = TestPicture(1100, 1401).convertToFormat(QImage::Format_RGB32);
    TSpareBuffers::Shared().Clear();
    const std::size_t half = (1100u * 3 + 1) * 701;
    {
        TSpareBuffers::TBlock stale[2] = {TSpareBuffers::Shared().Take(half), TSpareBuffers::Shared().Take(half)};
        for (auto& b : stale) {
            ASSERT_NE(b.data, nullptr);
            std::memset(b.data, 0xA5, b.capacity);
        }
        for (auto& b : stale) TSpareBuffers::Shared().Give(b);
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteOpaquePng(pic, out));
    EXPECT_TRUE(OneZlibStream(out.data(), (1100u * 3 + 1) * 1401));
    QImage back;
    ASSERT_TRUE(back.loadFromData(out.data(), "png"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), pic);
}
