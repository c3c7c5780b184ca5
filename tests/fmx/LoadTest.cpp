#include "fmx/Graphics.h"
#include "tests/support/Fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// A bitmap that already holds a picture, so a failed load can be seen to leave it alone.
struct Loaded {
    TBitmap bitmap;
    Loaded() { bitmap.SetImage(TestPicture(7, 5)); }
    bool Unchanged() const { return bitmap.Image() == TestPicture(7, 5).convertToFormat(QImage::Format_ARGB32_Premultiplied); }
};

bool Near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

TEST(LoadFromFileTest, DecodesEachFormatByItsFirstBytes)
{
    FixtureDir dir;
    const QImage pic = TestPicture(40, 30);
    struct Case {
        const char* name;
        QByteArray bytes;
        int tolerance;   // lossy formats may move a channel this far
    } cases[] = {
        {"a.png", EncodeWithQt(pic, "png"), 0},
        {"a.bmp", EncodeWithQt(pic, "bmp"), 0},
        {"jfif.jpg", EncodeWithQt(pic, "jpeg", 95), 24},
        {"exif.jpg", JpegWithExifMarker(pic), 24},
        {"a.tif", EncodeWithQt(pic, "tiff"), 0},
        {"16-bit.tif", SixteenBitTiff(40, 30, false), 0},
        {"16-bit-planar.tif", SixteenBitTiff(40, 30, true), 0},
        {"a.ico", EncodeWithQt(pic, "ico"), 0},
        {"png-named.txt", EncodeWithQt(pic, "png"), 0},
        {"jpeg-named.png", EncodeWithQt(pic, "jpeg", 95), 24},
        {"no-extension", EncodeWithQt(pic, "png"), 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        b.LoadFromFile(String(dir.Write(c.name, c.bytes).toStdString()));
        ASSERT_EQ(b.Width(), 40);
        ASSERT_EQ(b.Height(), 30);
        EXPECT_EQ(b.Image().format(), QImage::Format_ARGB32_Premultiplied);
        for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}, {20, 15}})
            EXPECT_TRUE(Near(PixelAt(b.Image(), x, y), PixelAt(pic, x, y), c.tolerance)) << x << "," << y;
    }
}

TEST(LoadFromFileTest, TakesTheFirstFrameOrPage)
{
    FixtureDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"anim.gif", TwoFrameGif(6, 4, Qt::red, Qt::blue)},
        {"pages.tif", TwoPageTiff(6, 4, Qt::red, Qt::blue)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        b.LoadFromFile(String(dir.Write(c.name, c.bytes).toStdString()));
        ASSERT_EQ(b.Width(), 6);
        EXPECT_EQ(PixelAt(b.Image(), 3, 2), QColor(Qt::red));
    }
}

TEST(LoadFromFileTest, KeepsAlpha)
{
    FixtureDir dir;
    TBitmap b;
    b.LoadFromFile(String(dir.Write("alpha.png", EncodeWithQt(TestPictureWithAlpha(30, 3), "png")).toStdString()));
    EXPECT_EQ(PixelAt(b.Image(), 0, 0).alpha(), 0);
    EXPECT_NEAR(PixelAt(b.Image(), 15, 0).alpha(), 128, 1);
    EXPECT_EQ(PixelAt(b.Image(), 29, 0), QColor(200, 40, 90));
}

TEST(LoadFromFileTest, ScalesPicturesOverTheLargestSizeKeepingProportions)
{
    FixtureDir dir;
    TBitmap b;
    b.LoadFromFile(String(dir.Write("wide.png", EncodeWithQt(TestPicture(9000, 300), "png")).toStdString()));
    EXPECT_EQ(b.Width(), 8192);
    EXPECT_EQ(b.Height(), 273);   // 300 * 8192 / 9000 = 273.07
}

TEST(LoadFromFileTest, FailuresLeaveTheBitmapAsItWas)
{
    FixtureDir dir;
    std::mt19937 rng(20211209);
    QByteArray noise(4096, '\0');
    for (auto& ch : noise) ch = static_cast<char>(rng() & 0xFF);
    noise[0] = 'x';   // not one of the recognised first bytes
    const QByteArray png = EncodeWithQt(TestPicture(64, 64), "png");

    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"noise.png", noise},
        {"noise.dat", noise},
        {"truncated.png", png.left(png.size() / 2)},
        {"empty.png", QByteArray()},
        {"signature-only.png", png.left(8)},
        {"not-a-gif.gif", QByteArray("GIF89a but nothing else")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        const String path(dir.Write(c.name, c.bytes).toStdString());
        try {
            l.bitmap.LoadFromFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const EBitmapLoadingFailed& e) {
            EXPECT_EQ(e.Message, Format(u"ビットマップの読み込みに失敗しました (%s)。", {path}));
        }
        EXPECT_TRUE(l.Unchanged());
    }
}

TEST(LoadFromFileTest, AFileThatCannotBeOpenedNamesThePathAndTheReason)
{
    FixtureDir dir;
    struct Case {
        QString path;
        const char* reason;
    } cases[] = {
        {dir.Path("missing.png"), "No such file or directory"},
        {dir.Path(""), "Is a directory"},
    };
    for (auto& c : cases) {
        Loaded l;
        const String path(c.path.toStdString());
        try {
            l.bitmap.LoadFromFile(path);
            ADD_FAILURE() << "loaded " << path;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message, Format(u"ファイル %s は開けません。 %s ", {path, c.reason}));
        }
        EXPECT_TRUE(l.Unchanged());
    }
}

TEST(ReductionTest, AnOversizedJpegReducesWhileItDecodes)
{
    // Left half red, right half blue: the reduction keeps both, and their border where it belongs.
    QImage pic(9000, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 9000; ++x) pic.setPixel(x, y, x < 4500 ? qRgb(220, 30, 30) : qRgb(30, 30, 220));
    FixtureDir dir;
    TBitmap b;
    b.LoadFromFile(String(dir.Write("wide.jpg", EncodeWithQt(pic, "jpeg", 95)).toStdString()));
    ASSERT_EQ(b.Width(), 8192);
    ASSERT_EQ(b.Height(), 58);   // 64 * 8192 / 9000 = 58.25
    for (int y : {0, 29, 57})
        for (auto [x, colour] : {std::pair{0, QColor(220, 30, 30)}, {4000, QColor(220, 30, 30)},
                                 {4200, QColor(30, 30, 220)}, {8191, QColor(30, 30, 220)}}) {
            const QColor got = PixelAt(b.Image(), x, y);
            EXPECT_NEAR(got.red(), colour.red(), 12) << x << "," << y;
            EXPECT_NEAR(got.blue(), colour.blue(), 12) << x << "," << y;
        }
}

TEST(LoadFromFileTest, SixteenBitTiffsLoadExactlyAndTheSameEachTime)
{
    // A 16-bit planar TIFF once decoded to a different picture each time (memory left unset).
    FixtureDir dir;
    const QImage expected = TestPicture(21, 13).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (bool planar : {false, true}) {
        SCOPED_TRACE(planar ? "planar" : "interleaved");
        const String path(dir.Write("sixteen.tif", SixteenBitTiff(21, 13, planar)).toStdString());
        for (int i = 0; i < 3; ++i) {
            TBitmap b;
            b.LoadFromFile(path);
            EXPECT_EQ(b.Image(), expected);
        }
    }
}
