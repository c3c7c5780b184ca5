// Icons and cursors: the first image only, a BMP image's AND mask making its
// masked pixels transparent whatever its depth, a PNG image as it stands, the same each time.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/ico/IcoDecoder.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

void Put16(QByteArray& b, unsigned v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void Put32(QByteArray& b, std::uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

// A W x H picture whose pixel at x, y is Colour(x, y); Masked(x, y) pixels set in the AND mask.
struct IconPicture {
    int w, h;
    QRgb (*colour)(int x, int y);
    bool (*masked)(int x, int y);
};

QRgb Gradient(int x, int y) { return qRgba(x * 40 % 256, y * 60 % 256, (x + y) * 20 % 256, 255); }
QRgb HalfAlpha(int x, int y) { return qRgba(200, x * 50 % 256, y * 50 % 256, x < 2 ? 255 : 128); }
bool Corner(int x, int y) { return x == 0 && y == 0; }
bool Diagonal(int x, int y) { return x == y; }

// The image of an icon entry as a BMP without its file header, at Bits 24 or 32, height doubled
// for the AND mask that follows the colour rows.
QByteArray BmpImage(const IconPicture& P, int bits)
{
    QByteArray b;
    Put32(b, 40);
    Put32(b, std::uint32_t(P.w));
    Put32(b, std::uint32_t(P.h * 2));
    Put16(b, 1);
    Put16(b, unsigned(bits));
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    const int stride = (P.w * bits + 31) / 32 * 4, maskStride = (P.w + 31) / 32 * 4;
    for (int y = P.h - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < P.w; ++x) {
            const QRgb c = P.colour(x, y);
            row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            if (bits == 32) row.append(char(qAlpha(c)));
        }
        b += row.leftJustified(stride, '\0');
    }
    for (int y = P.h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < P.w; ++x)
            if (P.masked(x, y)) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        b += row;
    }
    return b;
}

// An icon (Type 1) or cursor (Type 2) directory over Images, in order.
QByteArray Icon(const std::vector<std::pair<QSize, QByteArray>>& images, int type = 1)
{
    QByteArray dir;
    Put16(dir, 0);
    Put16(dir, unsigned(type));
    Put16(dir, unsigned(images.size()));
    std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
    QByteArray data;
    for (const auto& [size, bytes] : images) {
        dir.append(char(size.width() & 0xFF)).append(char(size.height() & 0xFF)).append('\0').append('\0');
        Put16(dir, type == 1 ? 1 : 0);   // planes, or the cursor's hot spot
        Put16(dir, type == 1 ? 32 : 0);
        Put32(dir, std::uint32_t(bytes.size()));
        Put32(dir, offset);
        offset += std::uint32_t(bytes.size());
        data += bytes;
    }
    return dir + data;
}

// What the icon must show: the colour, transparent where masked (24-bit) or by its own alpha.
QImage Expected(const IconPicture& P, int bits)
{
    QImage img(P.w, P.h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < P.h; ++y)
        for (int x = 0; x < P.w; ++x) {
            QRgb c = P.colour(x, y);
            if (bits == 24) c = P.masked(x, y) ? 0u : (c | 0xFF000000u);
            img.setPixel(x, y, qPremultiply(c));
        }
    return img;
}

QImage Decoded(const QByteArray& bytes, TDecodeResult* result = nullptr)
{
    QImage img;
    const TDecodeResult r = DecodeIco(bytes, img);
    if (result) *result = r;
    return r.IsOk() ? img : QImage();
}

} // namespace

TEST(IcoTest, TheFirstImageDecodesWithItsMaskTheSameEachTime)
{
    const IconPicture corner{5, 3, Gradient, Corner}, diagonal{4, 4, Gradient, Diagonal},
        alpha{4, 2, HalfAlpha, Corner}, large{32, 32, Gradient, Diagonal};
    const QImage png = TestPictureWithAlpha(6, 2).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    struct Case {
        const char* name;
        QByteArray bytes;
        QImage expected;
    } cases[] = {
        {"24-bit, one pixel masked", Icon({{{5, 3}, BmpImage(corner, 24)}}), Expected(corner, 24)},
        {"24-bit, the diagonal masked", Icon({{{4, 4}, BmpImage(diagonal, 24)}}), Expected(diagonal, 24)},
        // The mask of a 32-bit image is its alpha channel's fallback only: alpha rules.
        {"32-bit with alpha", Icon({{{4, 2}, BmpImage(alpha, 32)}}), Expected(alpha, 32)},
        {"PNG image", Icon({{{6, 2}, EncodeWithQt(TestPictureWithAlpha(6, 2), "png")}}), png},
        {"the first of two, though the second is larger",
         Icon({{{5, 3}, BmpImage(corner, 24)}, {{32, 32}, BmpImage(large, 32)}}), Expected(corner, 24)},
        {"cursor", Icon({{{4, 4}, BmpImage(diagonal, 24)}}, 2), Expected(diagonal, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDecodeResult result;
        const QImage img = Decoded(c.bytes, &result);
        ASSERT_TRUE(result.IsOk()) << result.Reason;
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(img, c.expected);
        EXPECT_EQ(Decoded(c.bytes), img);
        EXPECT_EQ(DecodeImage(c.bytes, "picture"), img);   // chosen by its first bytes
    }
}

TEST(IcoTest, DamagedIconsFailWithAReason)
{
    const QByteArray good = Icon({{{16, 16}, BmpImage({16, 16, Gradient, Diagonal}, 24)}});
    QByteArray beyond = good;
    beyond[18] = char(0x7F);   // the image's offset far beyond the data
    for (const QByteArray& bytes : {good.left(12), good.left(30), beyond}) {
        TDecodeResult r;
        EXPECT_TRUE(Decoded(bytes, &r).isNull());
        EXPECT_EQ(r.Status, TDecodeStatus::Failed);
        EXPECT_EQ(r.Reason.rfind("ICO: ", 0), 0u) << r.Reason;
    }
}
