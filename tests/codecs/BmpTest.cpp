// BMP through gdk-pixbuf: the kinds Qt's reader got wrong (channels of 5, 6 and 11 bits widened
// to full range, 11-11-10 masks, OS/2 palettes of three bytes, V2 and V3 headers with and
// without alpha masks) decode to the hand-computed pixels, run lengths and both row orders too,
// the same each time; damaged and boastful files fail with a reason.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/bmp/BmpDecoder.h"
#include "fmx/codecs/pixbuf/PixbufDecoder.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

void Put16(QByteArray& b, unsigned v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void Put32(QByteArray& b, std::uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

struct BmpLayout {
    int header = 40;             // 12 (OS/2 core), 40, 52 (V2), 56 (V3), 108 (V4)
    int bits = 24;
    int compression = 0;         // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    int w = 2, h = 1;            // h < 0: rows top-down
    std::vector<std::uint32_t> masks{};   // red, green, blue (and alpha in a V3 or V4 header)
    std::vector<QRgb> palette{};
    // The pixel rows, top row first, unpadded; or, compressed, the data as it stands.
    std::vector<QByteArray> rows{};
};

QByteArray MakeBmp(const BmpLayout& L)
{
    const int height = L.h < 0 ? -L.h : L.h;
    QByteArray data;
    if (L.compression == 1 || L.compression == 2) {
        data = L.rows.front();
    } else {
        const int stride = (L.w * L.bits + 31) / 32 * 4;
        for (int i = 0; i < height; ++i) {
            QByteArray row = L.rows[std::size_t(L.h < 0 ? i : height - 1 - i)];
            data += row.leftJustified(stride, '\0');
        }
    }
    QByteArray header;
    if (L.header == 12) {
        Put32(header, 12);
        Put16(header, unsigned(L.w));
        Put16(header, unsigned(L.h));
        Put16(header, 1);
        Put16(header, unsigned(L.bits));
    } else {
        Put32(header, std::uint32_t(L.header));
        Put32(header, std::uint32_t(L.w));
        Put32(header, std::uint32_t(L.h));
        Put16(header, 1);
        Put16(header, unsigned(L.bits));
        Put32(header, std::uint32_t(L.compression));
        Put32(header, std::uint32_t(data.size()));
        Put32(header, 2835);
        Put32(header, 2835);
        Put32(header, std::uint32_t(L.palette.size()));
        Put32(header, 0);
        for (std::size_t i = 0; L.header > 40 && i < L.masks.size(); ++i) Put32(header, L.masks[i]);
        header = header.leftJustified(L.header, '\0');
    }
    QByteArray after;   // the masks of a 40-byte header follow it
    if (L.header == 40)
        for (std::uint32_t m : L.masks) Put32(after, m);
    for (QRgb c : L.palette) {
        after.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        if (L.header != 12) after.append('\0');
    }
    const std::uint32_t offset = std::uint32_t(14 + header.size() + after.size());
    QByteArray file("BM");
    Put32(file, offset + std::uint32_t(data.size()));
    Put32(file, 0);
    Put32(file, offset);
    return file + header + after + data;
}

QByteArray Le16(std::initializer_list<unsigned> v)
{
    QByteArray b;
    for (unsigned x : v) Put16(b, x);
    return b;
}
QByteArray Le32(std::initializer_list<std::uint32_t> v)
{
    QByteArray b;
    for (std::uint32_t x : v) Put32(b, x);
    return b;
}
QByteArray Bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v) b.append(char(x));
    return b;
}

struct Case {
    const char* name;
    BmpLayout layout;
    std::vector<QRgb> expected;   // row by row, top row first, not premultiplied
};

QImage Decoded(const QByteArray& bytes, TDecodeResult* result = nullptr)
{
    QImage img;
    const TDecodeResult r = DecodeBmp(bytes, img);
    if (result) *result = r;
    return r.IsOk() ? img : QImage();
}

} // namespace

TEST(BmpTest, EachKindDecodesToTheHandComputedPixelsTheSameEachTime)
{
    const QRgb white = qRgb(255, 255, 255);
    const Case cases[] = {
        // 5-6-5: white is 255 everywhere, and 16/31, 32/63, 8/31 round to 132, 130, 66.
        {"16-bit 5-6-5 bit fields",
         {.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
          .rows = {Le16({0xFFFF, (16u << 11) | (32u << 5) | 8u})}},
         {white, qRgb(132, 130, 66)}},
        {"16-bit 5-5-5 without masks",
         {.bits = 16, .rows = {Le16({0x7FFF, (16u << 10) | (8u << 5) | 4u})}},
         {white, qRgb(132, 66, 33)}},
        // 11-11-10: 1024/2047 and 512/1023 both round to 128.
        {"32-bit 11-11-10 bit fields",
         {.bits = 32, .compression = 3, .masks = {0xFFE00000, 0x001FFC00, 0x000003FF},
          .rows = {Le32({0xFFFFFFFF, (1024u << 21) | (1024u << 10) | 512u})}},
         {white, qRgb(128, 128, 128)}},
        {"OS/2 core header, palette entries of three bytes",
         {.header = 12, .bits = 8, .palette = std::vector<QRgb>(256, qRgb(1, 2, 3)), .rows = {Bytes({0, 1})}},
         {qRgb(1, 2, 3), qRgb(1, 2, 3)}},
        {"OS/2 core header, 1-bit",
         {.header = 12, .bits = 1, .w = 3, .palette = {qRgb(255, 0, 0), qRgb(0, 0, 255)}, .rows = {Bytes({0x40})}},
         {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 0, 0)}},
        {"V2 header (52 bytes), 32-bit with colour masks",
         {.header = 52, .bits = 32, .compression = 3, .masks = {0x00FF0000, 0x0000FF00, 0x000000FF},
          .rows = {Le32({0x00FF0000, 0x0000FF00})}},
         {qRgb(255, 0, 0), qRgb(0, 255, 0)}},
        {"V3 header (56 bytes), 32-bit with an alpha mask",
         {.header = 56, .bits = 32, .compression = 3, .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
          .rows = {Le32({0x80FF0000, 0x00000000})}},
         {qRgba(255, 0, 0, 128), qRgba(0, 0, 0, 0)}},
        {"V3 header, 16-bit without alpha",
         {.header = 56, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F, 0}, .rows = {Le16({0xFFFF, 0x001F})}},
         {white, qRgb(0, 0, 255)}},
        {"24-bit, rows top-down",
         {.w = 1, .h = -2, .rows = {Bytes({0, 0, 255}), Bytes({255, 0, 0})}},
         {qRgb(255, 0, 0), qRgb(0, 0, 255)}},
        {"24-bit, rows bottom-up",
         {.w = 1, .h = 2, .rows = {Bytes({0, 0, 255}), Bytes({255, 0, 0})}},
         {qRgb(255, 0, 0), qRgb(0, 0, 255)}},
        // Bottom row: a run of three of colour 1, a run of one 0, the end of the row. Top row:
        // literal 1, 0, 1 (padded to a word) and a run of one 1. Then the end of the bitmap.
        {"RLE8",
         {.bits = 8, .compression = 1, .w = 4, .h = 2, .palette = {qRgb(10, 20, 30), qRgb(200, 100, 50)},
          .rows = {Bytes({3, 1, 1, 0, 0, 0, 0, 3, 1, 0, 1, 0, 1, 1, 0, 1})}},
         {qRgb(200, 100, 50), qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(200, 100, 50),
          qRgb(200, 100, 50), qRgb(200, 100, 50), qRgb(200, 100, 50), qRgb(10, 20, 30)}},
        // One row of four: a run of four alternating 1 and 0.
        {"RLE4",
         {.bits = 4, .compression = 2, .w = 4, .palette = {qRgb(10, 20, 30), qRgb(200, 100, 50)},
          .rows = {Bytes({4, 0x10, 0, 0, 0, 1})}},
         {qRgb(200, 100, 50), qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(10, 20, 30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = MakeBmp(c.layout);
        TDecodeResult result;
        const QImage img = Decoded(bytes, &result);
        ASSERT_TRUE(result.IsOk()) << result.Reason;
        const int h = c.layout.h < 0 ? -c.layout.h : c.layout.h;
        ASSERT_EQ(img.size(), QSize(c.layout.w, h));
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < c.layout.w; ++x)
                EXPECT_EQ(img.pixel(x, y), qPremultiply(c.expected[std::size_t(y * c.layout.w + x)])) << x << "," << y;
        EXPECT_EQ(Decoded(bytes), img);
        EXPECT_EQ(DecodeImage(bytes, "picture"), img);   // chosen by its first bytes
    }
}

TEST(BmpTest, RowsCutShortShowTheRowsTheFileHoldsAndTheRestBlack)
{
    const QByteArray whole = MakeBmp({.w = 64, .h = 64, .rows = std::vector<QByteArray>(64, QByteArray(192, '\x7F'))});
    const QByteArray cut = whole.left(54 + 192 * 40 + 100);   // the bottom 40 rows and a part of the next
    // The whole picture first, so that memory a careless decode would show is not blank.
    ASSERT_FALSE(Decoded(whole).isNull());
    const QImage img = Decoded(cut);
    ASSERT_EQ(img.size(), QSize(64, 64));
    EXPECT_EQ(img.pixel(5, 63), qRgb(127, 127, 127));
    EXPECT_EQ(img.pixel(5, 24), qRgb(127, 127, 127));
    EXPECT_EQ(img.pixel(5, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(63, 23), qRgb(0, 0, 0));
    EXPECT_EQ(Decoded(cut), img);
}

TEST(BmpTest, DamagedOrBoastfulFilesFailWithAReason)
{
    const QByteArray good = MakeBmp({.w = 64, .h = 64, .rows = std::vector<QByteArray>(64, QByteArray(192, '\x7F'))});
    QByteArray huge = MakeBmp({.w = 2, .rows = {Bytes({1, 2, 3, 4, 5, 6})}});
    for (int i = 0; i < 4; ++i) {   // width and height 60000
        huge[18 + i] = char((60000u >> (8 * i)) & 0xFF);
        huge[22 + i] = char((60000u >> (8 * i)) & 0xFF);
    }
    struct Failure {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"header only", good.left(30)},
        {"claims 60000 x 60000", huge},
        {"claims 8000 x 8000, within the largest bitmap, in 98 bytes", BmpClaiming(8000, 8000).left(98)},
        // Found by the decode fuzzer: the loader would have allocated 3 GiB to read up to it.
        {"pixel data said to start 3 GiB on", good.left(10) + QByteArray(4, '\xC0') + good.mid(14)},
        {"an info header longer than the data", good.left(14) + QByteArray("\xFF\xFF\0\0", 4) + good.mid(18)},
        // Plausible for its 30000 bytes, but a single row of it would take 400 MB.
        {"claims 100000000 x 1", BmpClaiming(100000000, 1) + QByteArray(30000, '\0')},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        TDecodeResult r;
        EXPECT_TRUE(Decoded(c.bytes, &r).isNull());
        EXPECT_EQ(r.Status, TDecodeStatus::Failed);
        EXPECT_EQ(r.Reason.rfind("BMP: ", 0), 0u) << r.Reason;
    }
}

// Plain 24-bit pictures wider than the largest bitmap are read row by row into the reduction:
// the same pixels as the loader's whole picture reduced afterwards, whatever the header, row
// order and padding, and rows a cut-short file lacks black as the loader leaves them.
TEST(BmpTest, ALargePlainPictureReducesToTheLoadersPixels)
{
    struct Large {
        const char* name;
        int header, w, h;
    } cases[] = {
        {"bottom-up", 40, 9000, 40},
        {"top-down", 40, 9000, -40},
        {"rows padded, V4 header", 108, 9001, 40},
        {"rows padded, top-down, V5 header", 124, 9001, -40},
    };
    for (const Large& c : cases) {
        SCOPED_TRACE(c.name);
        const int h = c.h < 0 ? -c.h : c.h;
        std::vector<QByteArray> rows;
        for (int y = 0; y < h; ++y) {
            QByteArray row(c.w * 3, '\0');
            for (int i = 0; i < row.size(); ++i) row[i] = char((i * 7 + y * 31 + i / 3 * y) & 0xFF);
            rows.push_back(row);
        }
        const QByteArray whole = MakeBmp({.header = c.header, .w = c.w, .h = c.h, .rows = rows});
        const qsizetype start = 14 + c.header;
        const qsizetype stride = (c.w * 3 + 3) / 4 * 4;
        // Whole; cut short within the rows (and within a row); cut short before the rows start.
        const std::pair<QByteArray, TDecodeStatus> files[] = {
            {whole, TDecodeStatus::Ok},
            {whole.left(start + stride * 25 + 1000), TDecodeStatus::Ok},
            {whole.left(start + 10), TDecodeStatus::Ok},
            {whole.left(start - 4), TDecodeStatus::Failed},
        };
        for (const auto& [bytes, status] : files) {
            SCOPED_TRACE(bytes.size());
            QImage img, expected;
            const TDecodeResult ours = DecodeBmp(bytes, img);
            const TDecodeResult loaders = DecodeWithPixbuf(bytes, "bmp", "BMP", expected);
            ASSERT_EQ(ours.Status, status) << ours.Reason;
            if (status != TDecodeStatus::Ok) continue;
            ASSERT_EQ(loaders.Status, status) << loaders.Reason;
            ASSERT_EQ(img.width(), 8192);
            EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(img, expected);
        }
    }
}
