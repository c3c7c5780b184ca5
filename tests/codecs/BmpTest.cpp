// BMP: every kind (channels of 1 to 11 bits widened to full range, alpha masks, OS/2 palettes of
// three bytes and shorter than their depth allows, V2 to V5 headers, run lengths stored either
// way up, an embedded colour profile) decodes to the hand-computed pixels, the same each time and
// as gdk-pixbuf's loader decodes the kinds it reads right; damaged and boastful files fail with a
// reason.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/bmp/BmpDecoder.h"
#include "fmx/codecs/pixbuf/PixbufDecoder.h"
#include "samples/SampleProfiles.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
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
    QByteArray profile{};        // embedded after the pixels (V5 header)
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
    const auto put32At = [&header](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    QByteArray after;   // the masks of a 40-byte header follow it
    if (L.header == 40)
        for (std::uint32_t m : L.masks) Put32(after, m);
    for (QRgb c : L.palette) {
        after.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        if (L.header != 12) after.append('\0');
    }
    const std::uint32_t offset = std::uint32_t(14 + header.size() + after.size());
    if (!L.profile.isEmpty()) {
        put32At(56, 0x4D424544);   // 'MBED': the profile is embedded
        put32At(112, std::uint32_t(header.size() + after.size() + data.size()));   // from the info header
        put32At(116, std::uint32_t(L.profile.size()));
    }
    QByteArray file("BM");
    Put32(file, offset + std::uint32_t(data.size() + L.profile.size()));
    Put32(file, 0);
    Put32(file, offset);
    return file + header + after + data + L.profile;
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

// An RGB profile whose red is sRGB's blue and whose blue is sRGB's red, with sRGB's curve.
QByteArray RedAndBlueSwapped()
{
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.15, 0.06, 1.0}, {0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}};
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const QByteArray profile = SavedProfile(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return profile;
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
        // Three entries where 8 bits would allow 256: the pixels start right after them.
        {"OS/2 core header, a palette shorter than its depth allows",
         {.header = 12, .bits = 8, .w = 4, .palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
          .rows = {Bytes({2, 1, 0, 2})}},
         {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)}},
        {"2-bit palette",
         {.bits = 2, .w = 4, .palette = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
          .rows = {Bytes({0b00011011})}},
         {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}},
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
        // 1-5-5-5: the top bit is the alpha, 0 or 255.
        {"V5 header, 16-bit with a 1-bit alpha",
         {.header = 124, .bits = 16, .compression = 3, .w = 3, .masks = {0x7C00, 0x03E0, 0x001F, 0x8000},
          .rows = {Le16({0xFFFF, 0x7FFF, 0x801F})}},
         {white, qRgba(255, 255, 255, 0), qRgb(0, 0, 255)}},
        // Channels of fewer than 4 bits: 4 of 3 bits is 146 (100 100 10), 2 of 2 bits is 170.
        {"V4 header, 32-bit with a 3-bit red and a 2-bit alpha",
         {.header = 108, .bits = 32, .compression = 3, .masks = {0x00000007, 0x0000FF00, 0x00FF0000, 0xC0000000},
          .rows = {Le32({0x80000004, 0xC0FF0007})}},
         {qRgba(146, 0, 0, 170), qRgb(255, 0, 255)}},
        // A red mask with a gap (bits 13 and 0): a 14-bit channel whose gap reads as zeros, so
        // both bits set give 8193 of 16383, 128.
        {"16-bit, a colour mask with a gap",
         {.bits = 16, .compression = 3, .masks = {0x2001, 0x07C0, 0x001E}, .rows = {Le16({0x2001, 0x0001})}},
         {qRgb(128, 0, 0), qRgb(0, 0, 0)}},
        {"V3 header, 16-bit without alpha",
         {.header = 56, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F, 0}, .rows = {Le16({0xFFFF, 0x001F})}},
         {white, qRgb(0, 0, 255)}},
        {"V5 header with an embedded profile that swaps red and blue",
         {.header = 124, .w = 3, .rows = {Bytes({0, 0, 255, 0, 255, 0, 255, 0, 0})}, .profile = RedAndBlueSwapped()},
         {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0)}},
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
        // The same runs stored top-down: the first row they give is the top one.
        {"RLE8, rows top-down",
         {.bits = 8, .compression = 1, .w = 4, .h = -2, .palette = {qRgb(10, 20, 30), qRgb(200, 100, 50)},
          .rows = {Bytes({3, 1, 1, 0, 0, 0, 0, 3, 1, 0, 1, 0, 1, 1, 0, 1})}},
         {qRgb(200, 100, 50), qRgb(200, 100, 50), qRgb(200, 100, 50), qRgb(10, 20, 30),
          qRgb(200, 100, 50), qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(200, 100, 50)}},
        // A jump one right and one up from the bottom row's start, a run of one there, the end:
        // what no run reaches stays transparent.
        {"RLE8 with a jump",
         {.bits = 8, .compression = 1, .w = 3, .h = 2, .palette = {qRgb(10, 20, 30), qRgb(200, 100, 50)},
          .rows = {Bytes({0, 2, 1, 1, 1, 1, 0, 1})}},
         {qRgba(0, 0, 0, 0), qRgb(200, 100, 50), qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0),
          qRgba(0, 0, 0, 0)}},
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

// A bright picture of the same size is decoded first, so that memory a careless decode would
// show (a freed block malloc gives again, a kept picture buffer) is not blank.
TEST(BmpTest, RowsCutShortShowTheRowsTheFileHoldsAndTheRestBlack)
{
    struct Cut {
        const char* name;
        int side;
    } cases[] = {
        {"small: memory from malloc", 64},
        {"large: a kept picture buffer", 1100},
    };
    for (const Cut& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.side, stride = (n * 3 + 3) / 4 * 4;
        const QByteArray bright = MakeBmp({.w = n, .h = n, .rows = std::vector<QByteArray>(n, QByteArray(n * 3, '\xFF'))});
        const QByteArray whole = MakeBmp({.w = n, .h = n, .rows = std::vector<QByteArray>(n, QByteArray(n * 3, '\x7F'))});
        const int held = n * 5 / 8;   // the bottom rows, and a part of the next
        const QByteArray cut = whole.left(54 + stride * held + n);
        ASSERT_FALSE(Decoded(bright).isNull());
        const QImage img = Decoded(cut);
        ASSERT_EQ(img.size(), QSize(n, n));
        EXPECT_EQ(img.pixel(5, n - 1), qRgb(127, 127, 127));
        EXPECT_EQ(img.pixel(n - 1, n - held), qRgb(127, 127, 127));
        for (int y = 0; y < n - held; ++y)
            for (int x = 0; x < n; ++x)
                if (img.pixel(x, y) != qRgb(0, 0, 0)) {
                    ADD_FAILURE() << "not black at " << x << "," << y;
                    y = n;
                    break;
                }
        EXPECT_EQ(Decoded(cut), img);
    }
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
        // The loader asked for 4 GiB for a palette of this size.
        {"colours used 0xFFFFFFFF", good.left(46) + QByteArray(4, '\xFF') + good.mid(50)},
        {"8-bit, 300 colours used", MakeBmp({.bits = 8, .palette = std::vector<QRgb>(300, qRgb(1, 2, 3)), .rows = {Bytes({0, 1})}})},
        {"a palette cut short", MakeBmp({.bits = 8, .palette = std::vector<QRgb>(256, qRgb(1, 2, 3)), .rows = {Bytes({0, 1})}}).left(54 + 500)},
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

namespace {

// Bytes that look like no pattern, the same each run.
QByteArray Noise(int n, int seed)
{
    QByteArray b(n, '\0');
    std::uint32_t v = 2463534242u + std::uint32_t(seed) * 7919u;
    for (char& c : b) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        c = char(v >> 24);
    }
    return b;
}

std::vector<QByteArray> NoiseRows(int rows, int bytes)
{
    std::vector<QByteArray> r;
    for (int y = 0; y < rows; ++y) r.push_back(Noise(bytes, y));
    return r;
}

std::vector<QRgb> NoisePalette(int n)
{
    const QByteArray b = Noise(n * 3, 99);
    std::vector<QRgb> p;
    for (int i = 0; i < n; ++i) p.push_back(qRgb(uchar(b[i * 3]), uchar(b[i * 3 + 1]), uchar(b[i * 3 + 2])));
    return p;
}

// Run lengths for W x H pixels of indices below Colours (4 or 8 bits): each row in pieces of
// five, runs of one index and indices as they stand by turns, then the row's end; at last the
// picture's end.
QByteArray RunLengths(int w, int h, int bits)
{
    QByteArray out;
    const QByteArray noise = Noise(w * h, 7);
    const auto index = [&](int i) { return int(uchar(noise[i])) & (bits == 4 ? 15 : 255); };
    for (int y = 0, i = 0; y < h; ++y) {
        for (int x = 0, piece = 0; x < w; x += 5, ++piece) {
            const int n = std::min(5, w - x);
            if (piece % 2 == 0 || n < 3) {
                const int a = index(i), b = index(i + 1);
                out.append(char(n)).append(char(bits == 4 ? a << 4 | b : a));
            } else {
                QByteArray literal;
                for (int k = 0; k < n; ++k) {
                    if (bits == 8) literal.append(char(index(i + k)));
                    else if (k % 2 == 0) literal.append(char(index(i + k) << 4));
                    else literal[literal.size() - 1] = char(literal.back() | index(i + k));
                }
                if (literal.size() % 2) literal.append('\0');
                out.append('\0').append(char(n)).append(literal);
            }
            i += n;
        }
        out.append('\0').append('\0');
    }
    return out.append('\0').append('\1');
}

} // namespace

// Every kind gdk-pixbuf's loader reads right, its indices and levels all in use, whole and cut
// short part-way through the rows: the same pixels as the loader's. (Packed rows are cut just
// after a row's end: a row whose pixels are all there is shown, where the loader waits for its
// padding too.)
TEST(BmpTest, KindsTheLoaderReadsRightDecodeAsTheLoaderDoes)
{
    const int w = 37, h = 23;
    struct Kind {
        const char* name;
        BmpLayout layout;
    } kinds[] = {
        {"1-bit", {.bits = 1, .w = w, .h = h, .palette = NoisePalette(2), .rows = NoiseRows(h, (w + 7) / 8)}},
        {"4-bit", {.bits = 4, .w = w, .h = h, .palette = NoisePalette(16), .rows = NoiseRows(h, (w + 1) / 2)}},
        {"8-bit", {.bits = 8, .w = w, .h = h, .palette = NoisePalette(256), .rows = NoiseRows(h, w)}},
        {"8-bit, 200 colours used", {.bits = 8, .w = w, .h = h, .palette = NoisePalette(200), .rows = NoiseRows(h, w)}},
        {"8-bit, top-down", {.bits = 8, .w = w, .h = -h, .palette = NoisePalette(256), .rows = NoiseRows(h, w)}},
        {"OS/2 core header, 8-bit", {.header = 12, .bits = 8, .w = w, .h = h, .palette = NoisePalette(256), .rows = NoiseRows(h, w)}},
        {"16-bit 5-5-5", {.bits = 16, .w = w, .h = h, .rows = NoiseRows(h, w * 2)}},
        {"16-bit 5-6-5", {.bits = 16, .compression = 3, .w = w, .h = h, .masks = {0xF800, 0x07E0, 0x001F}, .rows = NoiseRows(h, w * 2)}},
        {"24-bit", {.w = w, .h = h, .rows = NoiseRows(h, w * 3)}},
        {"24-bit, V5 header, top-down", {.header = 124, .w = w, .h = -h, .rows = NoiseRows(h, w * 3)}},
        {"32-bit, the fourth byte no alpha", {.bits = 32, .w = w, .h = h, .rows = NoiseRows(h, w * 4)}},
        {"32-bit, V3 header with an alpha mask",
         {.header = 56, .bits = 32, .compression = 3, .w = w, .h = h, .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
          .rows = NoiseRows(h, w * 4)}},
        {"32-bit, 10-10-10 masks",
         {.bits = 32, .compression = 3, .w = w, .h = h, .masks = {0x3FF00000, 0x000FFC00, 0x000003FF}, .rows = NoiseRows(h, w * 4)}},
        {"RLE8", {.bits = 8, .compression = 1, .w = w, .h = h, .palette = NoisePalette(256), .rows = {RunLengths(w, h, 8)}}},
        {"RLE4", {.bits = 4, .compression = 2, .w = w, .h = h, .palette = NoisePalette(16), .rows = {RunLengths(w, h, 4)}}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const QByteArray whole = MakeBmp(k.layout);
        const int stride = (w * k.layout.bits + 31) / 32 * 4;
        const qsizetype cut = k.layout.compression == 1 || k.layout.compression == 2
                                  ? whole.size() * 2 / 3 + 1
                                  : whole.size() - (h - h * 2 / 3) * stride + 1;
        for (const QByteArray& bytes : {whole, whole.left(cut)}) {
            SCOPED_TRACE(bytes.size());
            QImage ours, loaders;
            const TDecodeResult r = DecodeBmp(bytes, ours);
            ASSERT_TRUE(r.IsOk()) << r.Reason;
            ASSERT_TRUE(DecodeWithPixbuf(bytes, "bmp", "BMP", loaders).IsOk());
            ASSERT_EQ(ours.size(), loaders.size());
            EXPECT_EQ(ours.format(), loaders.format());
            for (int y = 0; y < ours.height(); ++y)
                for (int x = 0; x < ours.width(); ++x)
                    if (ours.pixel(x, y) != loaders.pixel(x, y)) {
                        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << ours.pixel(x, y) << " for the loader's "
                                      << loaders.pixel(x, y);
                        y = ours.height();
                        break;
                    }
        }
    }
}

// Run lengths wider than the largest bitmap go into the reduction in the order they are stored,
// bottom row first: the picture comes out upright, as the loader's whole picture reduced.
TEST(BmpTest, ALargeRunLengthPictureReducesToTheLoadersPixels)
{
    const int w = 9000, h = 40;
    const QByteArray whole =
        MakeBmp({.bits = 8, .compression = 1, .w = w, .h = h, .palette = NoisePalette(256), .rows = {RunLengths(w, h, 8)}});
    for (const QByteArray& bytes : {whole, whole.left(whole.size() * 2 / 3 + 1)}) {
        SCOPED_TRACE(bytes.size());
        QImage ours, loaders;
        const TDecodeResult r = DecodeBmp(bytes, ours);
        ASSERT_TRUE(r.IsOk()) << r.Reason;
        ASSERT_TRUE(DecodeWithPixbuf(bytes, "bmp", "BMP", loaders).IsOk());
        ASSERT_EQ(ours.width(), 8192);
        EXPECT_EQ(ours, loaders);
    }
}
