// TGA, chosen by its extension: an image-ID field, either origin, run lengths, colour maps, 8,
// 16, 24 and 32 bits, with or without the version-2 footer, each to the hand-computed pixels
// and the same each time; damaged files fail with a reason.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/tga/TgaDecoder.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

QByteArray Bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v) b.append(char(x));
    return b;
}

struct TgaLayout {
    int type = 2;          // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length encoded
    int bits = 24;
    int w = 2, h = 2;
    int descriptor = 0;    // bit 5: top row first; bit 4: right to left; low bits: alpha bits
    QByteArray id{};
    QByteArray colourMap{}; // entries of MapBits
    int mapFirst = 0;       // the index the map's first entry stands for
    int mapBits = 24;
    QByteArray pixels{};    // as stored
    bool footer = false;
};

QByteArray MakeTga(const TgaLayout& L)
{
    const int entries = int(L.colourMap.size() / ((L.mapBits + 7) / 8));
    QByteArray b = Bytes({int(L.id.size()), entries ? 1 : 0, L.type, L.mapFirst & 0xFF, L.mapFirst >> 8, entries & 0xFF,
                          entries >> 8, entries ? L.mapBits : 0, 0, 0, 0, 0, L.w & 0xFF, L.w >> 8, L.h & 0xFF, L.h >> 8,
                          L.bits, L.descriptor});
    b += L.id + L.colourMap + L.pixels;
    if (L.footer) b += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
    return b;
}

const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
// Bottom row blue, white; top row red, green: as stored bottom-up and top-down, in BGR.
const QByteArray bottomUp = Bytes({255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0});
const QByteArray topDown = Bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255});

QImage Decoded(const QByteArray& bytes, TDecodeResult* result = nullptr)
{
    QImage img;
    const TDecodeResult r = DecodeTga(bytes, img);
    if (result) *result = r;
    return r.IsOk() ? img : QImage();
}

} // namespace

TEST(TgaTest, EachKindDecodesToTheHandComputedPixelsTheSameEachTime)
{
    const std::vector<QRgb> picture = {red, green, blue, white};
    struct Case {
        const char* name;
        TgaLayout layout;
        std::vector<QRgb> expected;   // top row first, not premultiplied
    } cases[] = {
        {"24-bit, bottom-up, no footer", {.pixels = bottomUp}, picture},
        {"24-bit with an image-ID field", {.id = "made by hand", .pixels = bottomUp}, picture},
        {"24-bit with the footer", {.id = "id", .pixels = bottomUp, .footer = true}, picture},
        {"24-bit, top-down", {.descriptor = 0x20, .pixels = topDown}, picture},
        {"24-bit, right to left", {.descriptor = 0x30, .pixels = Bytes({0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0})},
         picture},
        // A run of two half-transparent reds, then two literal pixels, blue and green.
        {"32-bit run-length encoded",
         {.type = 10, .bits = 32, .descriptor = 0x28,
          .pixels = Bytes({0x81, 0, 0, 255, 128, 0x01, 255, 0, 0, 255, 0, 255, 0, 255})},
         {qRgba(255, 0, 0, 128), qRgba(255, 0, 0, 128), blue, green}},
        {"8-bit colour map",
         {.type = 1, .bits = 8, .descriptor = 0x20, .colourMap = Bytes({0, 0, 255, 255, 0, 0}), .pixels = Bytes({0, 1, 1, 0})},
         {red, blue, blue, red}},
        {"8-bit colour map, run-length encoded",
         {.type = 9, .bits = 8, .descriptor = 0x20, .colourMap = Bytes({0, 0, 255, 255, 0, 0}),
          .pixels = Bytes({0x82, 1, 0x00, 0})},
         {blue, blue, blue, red}},
        // The map's entries stand for indices 2 and 3.
        {"8-bit colour map from index 2",
         {.type = 1, .bits = 8, .h = 1, .descriptor = 0x20, .colourMap = Bytes({0, 0, 255, 0, 255, 0}), .mapFirst = 2,
          .pixels = Bytes({2, 3})},
         {red, green}},
        // Entries of 5 bits a channel, 1-5-5-5 little-endian: red 31, and a blue of 16, 132.
        {"8-bit colour map of 16-bit entries",
         {.type = 1, .bits = 8, .h = 1, .descriptor = 0x20, .colourMap = Bytes({0x00, 0x7C, 0x10, 0x00}), .mapBits = 16,
          .pixels = Bytes({0, 1})},
         {red, qRgb(0, 0, 132)}},
        {"8-bit colour map of 15-bit entries from index 1, run-length encoded",
         {.type = 9, .bits = 8, .h = 1, .descriptor = 0x20, .colourMap = Bytes({0xE0, 0x03}), .mapFirst = 1, .mapBits = 15,
          .pixels = Bytes({0x81, 1})},
         {green, green}},
        // 5-5-5: 31 is 255, 16 is 132 (the top bits repeated below).
        {"16-bit",
         {.bits = 16, .w = 2, .h = 1, .descriptor = 0x20, .pixels = Bytes({0xFF, 0x7F, 0x10, 0x40})},
         {white, qRgb(132, 0, 132)}},
        {"8-bit grey", {.type = 3, .bits = 8, .h = 1, .descriptor = 0x20, .pixels = Bytes({0, 200})},
         {qRgb(0, 0, 0), qRgb(200, 200, 200)}},
        {"8-bit grey, run-length encoded",
         {.type = 11, .bits = 8, .h = 1, .descriptor = 0x20, .pixels = Bytes({0x81, 77})},
         {qRgb(77, 77, 77), qRgb(77, 77, 77)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = MakeTga(c.layout);
        TDecodeResult result;
        const QImage img = Decoded(bytes, &result);
        ASSERT_TRUE(result.IsOk()) << result.Reason;
        ASSERT_EQ(img.size(), QSize(c.layout.w, c.layout.h));
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < c.layout.h; ++y)
            for (int x = 0; x < c.layout.w; ++x)
                EXPECT_EQ(img.pixel(x, y), qPremultiply(c.expected[std::size_t(y * c.layout.w + x)])) << x << "," << y;
        EXPECT_EQ(Decoded(bytes), img);
        // By the extension of its name, in any case.
        EXPECT_EQ(DecodeImage(bytes, "/pictures/a.tga"), img);
        EXPECT_EQ(DecodeImage(bytes, "/pictures/A.TGA"), img);
    }
}

TEST(TgaTest, DamagedFilesFailWithAReason)
{
    const QByteArray good = MakeTga({.w = 16, .h = 16, .pixels = QByteArray(16 * 16 * 3, '\x40')});
    QByteArray badType = good;
    badType[2] = char(7);
    QByteArray huge = good;
    huge[12] = huge[13] = huge[14] = huge[15] = char(0xFF);   // 65535 x 65535
    for (const QByteArray& bytes : {good.left(10), good.left(18 + 100), badType, huge}) {
        TDecodeResult r;
        EXPECT_TRUE(Decoded(bytes, &r).isNull());
        EXPECT_EQ(r.Status, TDecodeStatus::Failed);
        EXPECT_EQ(r.Reason.rfind("TGA: ", 0), 0u) << r.Reason;
    }
}
