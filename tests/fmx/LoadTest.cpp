#include "fmx/Graphics.h"
#include "tests/support/Fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>

#include <unistd.h>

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

// A figure of this process from /proc/self/status, in bytes; -1 when it cannot be read.
long long StatusBytes(const char* Key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(Key) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
    return -1;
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
        {"progressive.jpg", LibjpegFile(pic, TJpegKind::Progressive), 24},
        {"cmyk.jpg", LibjpegFile(pic, TJpegKind::Cmyk), 24},
        // No marker the first bytes tell: the content still says JPEG, whatever the name.
        {"no-marker.jpg", JpegWithoutMarker(pic), 24},
        {"no-marker.png", JpegWithoutMarker(pic), 24},
        {"no-marker", JpegWithoutMarker(pic), 24},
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

TEST(LoadFromFileTest, ALargeProgressiveJpegOpensWhole)
{
    // A progressive JPEG keeps every coefficient of the picture until its last scan: some
    // 24 MB for 2000 x 2000.
    FixtureDir dir;
    const QImage pic = TestPicture(2000, 2000);
    TBitmap b;
    b.LoadFromFile(String(dir.Write("big.jpg", LibjpegFile(pic, TJpegKind::Progressive)).toStdString()));
    ASSERT_EQ(b.Width(), 2000);
    ASSERT_EQ(b.Height(), 2000);
    for (auto [x, y] : {std::pair{0, 0}, {1999, 0}, {0, 1999}, {1999, 1999}, {1000, 1000}})
        EXPECT_TRUE(Near(PixelAt(b.Image(), x, y), PixelAt(pic, x, y), 24)) << x << "," << y;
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
        {"two.ico", TwoImageIcon(6, Qt::red, 32, Qt::blue)},   // the first, though the second is larger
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
        String reason;   // the system's text for the errno, or ours
    } cases[] = {
        {dir.Path("missing.png"), std::strerror(ENOENT)},
        {dir.Path(""), std::strerror(EISDIR)},
        // Neither waits for data that may never come.
        {dir.Path("pipe.png"), "通常のファイルではありません"},
        {"/dev/zero", "通常のファイルではありません"},
    };
    ASSERT_EQ(::mkfifo(dir.PathUtf8("pipe.png").c_str(), 0600), 0);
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

TEST(ReductionTest, AnOversizedJpegOpensWithoutEverHoldingTheWholePicture)
{
    // 16000 x 2000 fits as 8192 x 1024, a bitmap of 32 MiB. A decode that holds the whole
    // picture before reducing it holds at least that much again (no DCT scale gives exactly
    // the fitted size: at 5/8 the picture takes 48 MiB, at 8/8 122 MiB). Reducing rows as they
    // decode adds only the file's bytes and a few rows to the bitmap: some 6 MiB.
    FixtureDir dir;
    String path;
    {
        QImage pic(16000, 2000, QImage::Format_RGB32);
        for (int y = 0; y < pic.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(pic.scanLine(y));
            for (int x = 0; x < pic.width(); ++x) line[x] = qRgb(x / 63, y / 8, (x + y) / 72 % 256);
        }
        path = String(dir.Write("wide.jpg", EncodeWithQt(pic, "jpeg", 75)).toStdString());
    }
    const long long bitmapBytes = 8192LL * 1024 * 4;
    // Resets the peak of resident memory to what is resident now.
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    if (!reset) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const long long before = StatusBytes("VmHWM");
    ASSERT_GT(before, 0);

    TBitmap b;
    b.LoadFromFile(path);
    const long long growth = StatusBytes("VmHWM") - before;
    ASSERT_EQ(b.Width(), 8192);
    ASSERT_EQ(b.Height(), 1024);
    EXPECT_LT(growth, bitmapBytes + bitmapBytes * 3 / 4) << "peak growth " << growth / (1 << 20) << " MiB";
}

TEST(LoadFromFileTest, ANameThatIsNotUtf8LoadsAndSavesUnderItsOwnBytes)
{
    FixtureDir dir;
    const std::string in = dir.PathUtf8("") + "/caf\xE9.png";
    const std::string out = dir.PathUtf8("") + "/\x8E\xCA\x90\x5E.png";   // Shift_JIS
    TBitmap source;
    source.SetImage(TestPicture(12, 9));
    source.SaveToFile(FileNameFromBytes(in));
    ASSERT_EQ(::access(in.c_str(), F_OK), 0);

    TBitmap b;
    b.LoadFromFile(FileNameFromBytes(in));
    EXPECT_EQ(b.Image(), source.Image());
    b.SaveToFile(FileNameFromBytes(out));
    EXPECT_EQ(::access(out.c_str(), F_OK), 0);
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
