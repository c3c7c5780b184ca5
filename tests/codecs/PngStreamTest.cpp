// The two-thread PNG path, over PNGs built here chunk by chunk, so that every row filter, split
// picture data and each kind of damage can be had on purpose.
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/codecs/png/PngDecoder.h"
#include "fmx/codecs/png/PngShared.h"
#include "fmx/codecs/png/PngEncoder.h"
#include "fmx/codecs/png/PngStreamDecoder.h"
#include "tests/support/Fixtures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uchar>;

void Be32(QByteArray& Out, quint32 v)
{
    for (int s = 24; s >= 0; s -= 8) Out.append(static_cast<char>((v >> s) & 0xFF));
}

QByteArray Chunk(const char* Type, const QByteArray& Data)
{
    QByteArray c;
    Be32(c, static_cast<quint32>(Data.size()));
    const QByteArray body = QByteArray(Type, 4) + Data;
    c += body;
    Be32(c, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size()))));
    return c;
}

QByteArray Ihdr(int w, int h, int Depth, int Colour, int Interlace = 0)
{
    QByteArray d;
    Be32(d, static_cast<quint32>(w));
    Be32(d, static_cast<quint32>(h));
    d.append(static_cast<char>(Depth)).append(static_cast<char>(Colour)).append('\0').append('\0');
    d.append(static_cast<char>(Interlace));
    return Chunk("IHDR", d);
}

int Predict(int Filter, int a, int b, int c)
{
    switch (Filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
    }
}

// Filters Pixels (rows of w * Bpp bytes) with Filter on every row, or the five in turn when
// Filter is -1, and deflates them.
QByteArray FilteredData(const Bytes& Pixels, int w, int h, int Bpp, int Filter)
{
    const std::size_t rowBytes = static_cast<std::size_t>(w) * Bpp;
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        const int f = Filter >= 0 ? Filter : y % 5;
        raw.push_back(static_cast<uchar>(f));
        const uchar* row = Pixels.data() + rowBytes * y;
        const uchar* above = y > 0 ? row - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= static_cast<std::size_t>(Bpp) ? row[i - Bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= static_cast<std::size_t>(Bpp) ? above[i - Bpp] : 0;
            raw.push_back(static_cast<uchar>(row[i] - Predict(f, a, b, c)));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    QByteArray z(static_cast<qsizetype>(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    z.resize(static_cast<qsizetype>(size));
    return z;
}

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

struct Picture {
    int w, h, bpp;
    Bytes pixels;
};

Picture Noise(int w, int h, int Bpp, unsigned Seed)
{
    std::mt19937 rng(Seed);
    Picture p{w, h, Bpp, Bytes(static_cast<std::size_t>(w) * h * Bpp)};
    // Smooth runs with noise on top, so that every predictor has something to predict.
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<uchar>((i / 7) % 200 + rng() % 56);
    if (Bpp == 4)
        for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = static_cast<uchar>(i % 3 == 0 ? 255 : rng() % 256);
    return p;
}

// The PNG of P, its picture data in IDAT chunks of at most Split bytes (and an empty one).
QByteArray Png(const Picture& P, int Filter, qsizetype Split = 1 << 20, const QByteArray& BeforeData = {})
{
    const QByteArray z = FilteredData(P.pixels, P.w, P.h, P.bpp, Filter);
    QByteArray png = kSignature + Ihdr(P.w, P.h, 8, P.bpp == 4 ? 6 : 2) + Chunk("tEXt", "Comment\0x") + BeforeData;
    png += Chunk("IDAT", {});
    for (qsizetype at = 0; at < z.size(); at += Split) png += Chunk("IDAT", z.mid(at, Split));
    return png + Chunk("IEND", {});
}

// The premultiplied BGRA the picture should decode to.
void ExpectPixels(const QImage& Got, const Picture& P)
{
    ASSERT_EQ(Got.size(), QSize(P.w, P.h));
    for (int y = 0; y < P.h; ++y)
        for (int x = 0; x < P.w; ++x) {
            const uchar* s = P.pixels.data() + (static_cast<std::size_t>(y) * P.w + x) * P.bpp;
            const int a = P.bpp == 4 ? s[3] : 255;
            const QRgb want = qRgba((s[0] * a + 127) / 255, (s[1] * a + 127) / 255, (s[2] * a + 127) / 255, a);
            ASSERT_EQ(reinterpret_cast<const QRgb*>(Got.constScanLine(y))[x], want) << x << "," << y;
        }
}

} // namespace

TEST(PngStreamTest, EveryRowFilterDecodesExactlyInRgbAndRgba)
{
    // Filter -1 uses all five in turn, so each row's predictor reads a row filtered differently.
    for (int bpp : {3, 4})
        for (int filter : {0, 1, 2, 3, 4, -1}) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + ", filter " + std::to_string(filter));
            const Picture p = Noise(61, 23, bpp, static_cast<unsigned>(bpp * 10 + filter + 1));
            QImage img;
            ASSERT_EQ(DecodePngStream(Png(p, filter), img), TDecodeStatus::Ok);
            EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
            ExpectPixels(img, p);
        }
}

TEST(PngStreamTest, PictureDataSplitOverManyChunksAndRowsOverManyBatches)
{
    // Small chunks split rows and the deflate stream everywhere. The last picture is large
    // enough to be decoded on two threads, its rows handed over in several batches.
    const struct {
        Picture picture;
        qsizetype split;
    } cases[] = {{Noise(1, 3000, 3, 5), 7}, {Noise(300, 40, 4, 6), 7}, {Noise(1000, 400, 4, 7), 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.w) + "x" + std::to_string(c.picture.h));
        QImage img;
        ASSERT_EQ(DecodePngStream(Png(c.picture, -1, c.split), img), TDecodeStatus::Ok);
        ExpectPixels(img, c.picture);
    }
}

TEST(PngStreamTest, PicturesFromOtherWritersDecodeExactly)
{
    // Smooth pictures end their stream with long matches, whose last bytes the inflater hands
    // out only when asked once more; one picture small enough for one thread, one for two.
    const auto ours = [](const QImage& img) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(WriteOpaquePng(img, out));
        return out.data();
    };
    for (const QSize size : {QSize(200, 200), QSize(1000, 700)}) {
        const QImage rgb = TestPicture(size.width(), size.height()).convertToFormat(QImage::Format_RGB32);
        const QImage rgba = TestPictureWithAlpha(size.width(), size.height()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const struct {
            const char* what;
            QByteArray png;
            const QImage& expected;
        } cases[] = {
            {"libpng through Qt, RGB", EncodeWithQt(rgb, "png"), rgb},
            {"libpng through Qt, RGBA", EncodeWithQt(rgba, "png"), rgba},
            {"our own writer", ours(rgb), rgb},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            QImage img;
            ASSERT_EQ(DecodePngStream(c.png, img), TDecodeStatus::Ok);
            EXPECT_EQ(img, c.expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
}

TEST(PngStreamTest, DamagedDataFailsAndOtherKindsGoToTheGeneralDecoder)
{
    const Picture p = Noise(40, 30, 3, 9);
    const QByteArray good = Png(p, -1, 200);
    const qsizetype firstData = good.indexOf("IDAT", good.indexOf("IDAT") + 4) + 4;  // after the empty one
    auto flip = [&](qsizetype at) {
        QByteArray b = good;
        b[at] = static_cast<char>(b[at] ^ 0x20);
        return b;
    };
    // Picture data whose chunk check sums are right but whose deflate stream ends early.
    QByteArray shortStream = kSignature + Ihdr(40, 30, 8, 2) +
                             Chunk("IDAT", FilteredData(p.pixels, 40, 30, 3, 1).left(300)) + Chunk("IEND", {});
    // A filter type of 5 on row Y of a black w x h picture.
    auto badFilter = [](int w, int h, int y) {
        const std::size_t stride = static_cast<std::size_t>(w) * 3 + 1;
        Bytes raw(stride * static_cast<std::size_t>(h), 0);
        raw[stride * static_cast<std::size_t>(y)] = 5;
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        QByteArray z(static_cast<qsizetype>(size), '\0');
        compress2(reinterpret_cast<Bytef*>(z.data()), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
        z.resize(static_cast<qsizetype>(size));
        return kSignature + Ihdr(w, h, 8, 2) + Chunk("IDAT", z) + Chunk("IEND", {});
    };
    // The deflate stream's own check sum (its last four bytes) wrong, the chunk's right.
    const QByteArray goodZ = FilteredData(p.pixels, 40, 30, 3, 2);
    QByteArray z2 = goodZ;
    z2[z2.size() - 1] = static_cast<char>(z2[z2.size() - 1] ^ 1);
    QByteArray badAdler = kSignature + Ihdr(40, 30, 8, 2) + Chunk("IDAT", z2) + Chunk("IEND", {});
    // The same with the check sum in a chunk of its own, met only after the last row.
    QByteArray lateBadAdler = kSignature + Ihdr(40, 30, 8, 2) + Chunk("IDAT", z2.left(z2.size() - 4)) +
                              Chunk("IDAT", z2.right(4)) + Chunk("IEND", {});
    // The zlib header's check bits wrong; a deflate block of the reserved type 3.
    QByteArray badHeaderBits = goodZ;
    badHeaderBits[1] = static_cast<char>(badHeaderBits[1] ^ 1);
    const QByteArray reservedBlock = QByteArray::fromHex("7801") + QByteArray(1, '\x07') + goodZ.mid(3);
    // One chunk of picture data, its check sum wrong.
    QByteArray badFirstData = kSignature + Ihdr(40, 30, 8, 2) + Chunk("IDAT", z2) + Chunk("IEND", {});
    badFirstData[badFirstData.size() - 12 - 1] = static_cast<char>(badFirstData[badFirstData.size() - 12 - 1] ^ 1);

    // Each damage fails for its own reason: a check that is dropped shows here even when the
    // data would still fail some other way.
    const struct {
        const char* what;
        QByteArray png;
        TDecodeStatus want;
        const char* reason;   // for a failure: the check that must fire
    } cases[] = {
        {"picture data check sum", flip(firstData + 10), TDecodeStatus::Failed, PngFormat::IdatCrcMismatch},
        {"header check sum", flip(8 + 4 + 4 + 2), TDecodeStatus::Failed, PngFormat::IhdrCrcMismatch},
        {"cut inside the picture data", good.left(firstData + 100), TDecodeStatus::Failed, nullptr},
        {"cut inside a later chunk of picture data", good.left(firstData + 2 * 212 + 100), TDecodeStatus::Failed,
         PngFormat::DataEndsEarly},
        {"cut inside the first chunk of picture data",
         (kSignature + Ihdr(40, 30, 8, 2) + Chunk("IDAT", FilteredData(p.pixels, 40, 30, 3, 1))).left(100),
         TDecodeStatus::Failed, PngFormat::ChunkCut},
        {"deflate stream ends early", shortStream, TDecodeStatus::Failed, PngFormat::DataEndsEarly},
        {"unknown filter type", badFilter(40, 30, 0), TDecodeStatus::Failed, PngFormat::UnknownFilter},
        {"unknown filter type, decoding on two threads", badFilter(1000, 500, 321), TDecodeStatus::Failed,
         PngFormat::UnknownFilter},
        {"deflate check sum", badAdler, TDecodeStatus::Failed, PngFormat::DeflateCheckMismatch},
        {"deflate check sum after the last row", lateBadAdler, TDecodeStatus::Failed, PngFormat::DeflateCheckMismatch},
        {"zlib header check bits", kSignature + Ihdr(40, 30, 8, 2) + Chunk("IDAT", badHeaderBits) + Chunk("IEND", {}),
         TDecodeStatus::Failed, PngFormat::DoesNotInflate},
        {"deflate block of the reserved type", kSignature + Ihdr(40, 30, 8, 2) + Chunk("IDAT", reservedBlock) + Chunk("IEND", {}),
         TDecodeStatus::Failed, PngFormat::DoesNotInflate},
        {"check sum of the only chunk of picture data", badFirstData, TDecodeStatus::Failed, PngFormat::IdatCrcMismatch},
        {"claims more than its data could hold", kSignature + Ihdr(60000, 60000, 8, 2) + good.mid(firstData - 8),
         TDecodeStatus::Failed, PngFormat::ClaimsMoreThanData},
        {"no picture data", kSignature + Ihdr(4, 4, 8, 2) + Chunk("IEND", {}), TDecodeStatus::Failed, PngFormat::NoPictureData},
        {"zero width", kSignature + Ihdr(0, 4, 8, 2) + Chunk("IEND", {}), TDecodeStatus::Failed, PngFormat::SizeOutOfRange},
        {"transparency key", Png(p, 0, 1 << 20, Chunk("tRNS", QByteArray(6, '\0'))), TDecodeStatus::Unsupported, nullptr},
        {"16-bit", kSignature + Ihdr(4, 4, 16, 2) + Chunk("IEND", {}), TDecodeStatus::Unsupported, nullptr},
        {"palette", kSignature + Ihdr(4, 4, 8, 3) + Chunk("IEND", {}), TDecodeStatus::Unsupported, nullptr},
        {"grey", kSignature + Ihdr(4, 4, 8, 0) + Chunk("IEND", {}), TDecodeStatus::Unsupported, nullptr},
        {"interlaced", kSignature + Ihdr(4, 4, 8, 2, 1) + Chunk("IEND", {}), TDecodeStatus::Unsupported, nullptr},
        {"not a PNG", QByteArray("GIF89a"), TDecodeStatus::Unsupported, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img;
        const TDecodeResult r = DecodePngStream(c.png, img);
        EXPECT_EQ(r, c.want);
        if (c.reason) {
            EXPECT_EQ(r.Reason, c.reason);
        }
        if (c.want != TDecodeStatus::Ok) {
            EXPECT_TRUE(img.isNull());
        }
    }
    // Data after the end of the deflate stream is ignored.
    QImage img;
    const QByteArray trailing = kSignature + Ihdr(40, 30, 8, 2) +
                                Chunk("IDAT", FilteredData(p.pixels, 40, 30, 3, 4) + "trailing") + Chunk("IEND", {});
    ASSERT_EQ(DecodePngStream(trailing, img), TDecodeStatus::Ok);
    ExpectPixels(img, p);
}

TEST(PngStreamTest, ATransparencyKeyStillDecodesThroughTheGeneralDecoder)
{
    // Pure red is the key: it comes out fully transparent, everything else opaque.
    Picture p = Noise(8, 8, 3, 11);
    p.pixels[0] = 255, p.pixels[1] = 0, p.pixels[2] = 0;
    QImage img;
    ASSERT_EQ(DecodePng(Png(p, 1, 1 << 20, Chunk("tRNS", QByteArray("\0\xff\0\0\0\0", 6))), img), TDecodeStatus::Ok);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(1, 0)), 255);
}

TEST(PngStreamTest, AWidePictureIsReducedAsItDecodes)
{
    // Left half green, right half blue, 9000 wide: reduced to 8192 with the border kept, on
    // two threads.
    Picture p{9000, 40, 3, Bytes(9000u * 40 * 3)};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 9000; ++x) {
            uchar* s = p.pixels.data() + (static_cast<std::size_t>(y) * 9000 + x) * 3;
            s[0] = 0, s[1] = x < 4500 ? 200 : 0, s[2] = x < 4500 ? 0 : 200;
        }
    QImage img;
    ASSERT_EQ(DecodePngStream(Png(p, -1), img), TDecodeStatus::Ok);
    ASSERT_EQ(img.size(), QSize(8192, 36));  // 40 * 8192 / 9000 = 36.4
    for (int y : {0, 35}) {
        EXPECT_EQ(img.pixel(0, y), qRgb(0, 200, 0));
        EXPECT_EQ(img.pixel(4094, y), qRgb(0, 200, 0));
        EXPECT_EQ(img.pixel(4097, y), qRgb(0, 0, 200));
        EXPECT_EQ(img.pixel(8191, y), qRgb(0, 0, 200));
    }
}
