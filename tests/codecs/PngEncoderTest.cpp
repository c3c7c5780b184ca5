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

#include <cstdio>
#include <cstring>
#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

// Takes what is written and keeps only its count.
class CountingDevice final : public QIODevice {
public:
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override
    {
        written += n;
        return n;
    }
};

long PeakKiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(PngEncoderTest, APictureThatHardlyCompressesIsSavedInRoomOfAboutItsFile)
{
    // Noise: the file is about as large as the rows themselves, and each half's output fills
    // nearly all the room first made for it, up to its last batch of one row. Saving takes about
    // the file's size in memory, not twice that. Measured in a child process, whose peak memory
    // is its own.
    std::mt19937 rng(9);
    QImage pic(3000, 2946, QImage::Format_RGB32);
    for (int y = 0; y < pic.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pic.scanLine(y));
        for (int x = 0; x < pic.width(); ++x) line[x] = 0xFF000000u | (rng() & 0xFFFFFFu);
    }
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        TSpareBuffers::Shared().Clear();
        const long before = PeakKiB();
        CountingDevice out;
        out.open(QIODevice::WriteOnly);
        const bool ok = WriteOpaquePng(pic, out);
        const long figures[3] = {ok ? 1L : 0L, PeakKiB() - before, static_cast<long>(out.written / 1024)};
        const bool sent = write(channel[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    long figures[3] = {};
    const bool received = read(channel[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(received);
    ASSERT_EQ(figures[0], 1) << "the save failed";
    const long grewKiB = figures[1], fileKiB = figures[2];
    std::printf("noise 3000 x 2946: file %ld KiB, memory grew %ld KiB\n", fileKiB, grewKiB);
    EXPECT_GT(fileKiB, 3001 * 3 * 2946 / 1024 * 99 / 100) << "the noise was to compress hardly at all";
    EXPECT_LT(grewKiB, fileKiB * 8 / 5);
}
