/*
 * Saves bitmaps through TBitmap::SaveToFile and judges the result by what lands on disk: bytes,
 * decoded pixels, folder entries and permissions. The tests build a picture, put it in a bitmap,
 * save it under names in a FixtureDir of their own and mostly read it back through Decode.
 * Successful saves are held to a tolerance that suits the format, while the failure tests check
 * the exception and that files already there are unchanged. The umask and the file size limit are
 * put back before the checks that follow them.
 */
#include "fmx/Consts.h"
#include "fmx/Graphics.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SaveFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

#include <sys/stat.h>

namespace {

String S(const QString& s) { return String(s.toStdString()); }

// The bitmap is handed out as const, so the tests that use it compile only while SaveToFile can be
// called on a const bitmap.
std::unique_ptr<const TBitmap> BitmapOf(const QImage& img)
{
    auto b = std::make_unique<TBitmap>();
    b->SetImage(img);
    return b;
}

QImage Decode(const QString& file)
{
    QImageReader reader(file);
    // The name is not relied on, since a.hdp and a.ico are expected to hold PNG data. A failed
    // read gives a null image, which the callers catch by comparing sizes.
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

int MaxChannelDifference(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                     std::abs(a.alpha() - b.alpha())});
}

// Cells of 3 x 3 pixels in gentle steps of colour: 256 colours at 48 x 48, so that every
// lossless format, GIF included, gives them back exactly, and smooth enough for JPEG.
QImage FewColours(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Sixteen steps of 17 span a whole channel: x = 47 gives 47 / 3 = 15 and 15 * 17 = 255. Beyond
    // 48 pixels the cells repeat, so a larger picture gains no colours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x / 3 % 16 * 17, y / 3 % 16 * 17, 128));
    return img;
}

// Both sides must be at least 2, as the divisors are w - 1 and h - 1. At 256 x 256 the red value
// equals x and the green value equals y, so no two pixels share a colour.
QImage SmoothGradient(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), 96));
    return img;
}

QImage Noise(int w, int h)
{
    // The fixed seed gives the same picture in each run. Random pixels hardly compress, which
    // keeps the files far above the size limit that the failing write is given.
    std::mt19937 random(7);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, random() | 0xFF000000u);
    return img;
}

} // namespace

TEST(SaveToFileTest, WritesTheFormatThatTheExtensionNames)
{
    FixtureDir dir;
    const QImage pic = FewColours(48, 48);
    const auto bitmap = BitmapOf(pic);
    // The lengths are given because the TIFF signature ends in a zero byte, at which a QByteArray
    // made from a plain C string would stop, leaving that byte unchecked.
    const QByteArray png("\x89PNG", 4), tiffLe("II*\0", 4), jpeg("\xFF\xD8\xFF", 3);
    struct Case {
        const char* name;
        QByteArray start;
        int tolerance;   // 0 for lossless formats
    } cases[] = {
        {"a.bmp", "BM", 0},     {"a.jpg", jpeg, 24},   {"a.jpeg", jpeg, 24}, {"a.png", png, 0},
        {"a.gif", "GIF89a", 0}, {"a.tif", tiffLe, 0},  {"a.tiff", tiffLe, 0}, {"a.ico", png, 0},
        {"a.hdp", png, 0},      {"B.PNG", png, 0},     {"c.Jpeg", jpeg, 24}, {"d.GIF", "GIF89a", 0},
        {"e.TiF", tiffLe, 0},   {"f.BMP", "BM", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bitmap->SaveToFile(S(dir.Path(c.name)));
        QFile f(dir.Path(c.name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith(c.start));
        const QImage back = Decode(dir.Path(c.name));
        ASSERT_EQ(back.size(), pic.size());
        // The worst pixel decides, not an average: with tolerance 0 a single channel off by one
        // anywhere fails the row.
        int worst = 0;
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                worst = std::max(worst, MaxChannelDifference(back.pixelColor(x, y), pic.pixelColor(x, y)));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(SaveToFileTest, KeepsTransparencyWhereTheFormatCan)
{
    FixtureDir dir;
    // Columns of alpha 0, 128 and 255 over (200, 40, 90).
    const auto bitmap = BitmapOf(TestPictureWithAlpha(30, 20));
    // Only soft alpha, no opaque pixel anywhere: columns of alpha 100 and 127.
    QImage softPicture(20, 20, QImage::Format_ARGB32);
    // 100 and 127 both lie under the halfway mark of 128, 127 only just, so a GIF of this picture
    // must come out wholly transparent.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) softPicture.setPixel(x, y, qRgba(200, 40, 90, x < 10 ? 100 : 127));
    const auto soft = BitmapOf(softPicture);
    const QColor solid(200, 40, 90), half(200, 40, 90, 128), clear(0, 0, 0, 0);
    const QColor at100(200, 40, 90, 100), at127(200, 40, 90, 127);
    // Composing onto black multiplies each channel by alpha / 255. For (200, 40, 90) at alpha 128
    // that gives 100.4, 20.1 and 45.2, hence (100, 20, 45); at alpha 100 it gives 78.4, 15.7 and
    // 35.3, hence (78, 16, 35). Alpha 127 rounds to the same colour as 128.
    struct Case {
        const char* name;
        QColor atClear, atHalf, atSolid, at100, at127;
        bool compareColourWhereClear;
    } cases[] = {
        {"a.png", clear, half, solid, at100, at127, false},
        {"a.ico", clear, half, solid, at100, at127, false},
        {"a.hdp", clear, half, solid, at100, at127, false},
        {"a.tif", clear, half, solid, at100, at127, false},
        // GIF has one transparent colour: less than half opaque is transparent, the rest opaque.
        {"a.gif", clear, solid, solid, clear, clear, false},
        // JPEG and (24-bit) BMP have no alpha: the picture is composed onto black.
        {"a.jpg", QColor(0, 0, 0), QColor(100, 20, 45), solid, QColor(78, 16, 35), QColor(100, 20, 45), true},
        {"a.bmp", QColor(0, 0, 0), QColor(100, 20, 45), solid, QColor(78, 16, 35), QColor(100, 20, 45), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bitmap->SaveToFile(S(dir.Path(c.name)));
        const QImage back = Decode(dir.Path(c.name));
        ASSERT_EQ(back.size(), QSize(30, 20));
        const bool jpeg = QString(c.name).endsWith("jpg");
        const int tolerance = jpeg ? 8 : 1;
        EXPECT_EQ(back.pixelColor(2, 10).alpha(), c.atClear.alpha());
        // A fully transparent pixel has no colour worth comparing, so its colour counts only for
        // formats without alpha, where it must have become black.
        if (c.compareColourWhereClear) {
            EXPECT_LE(MaxChannelDifference(back.pixelColor(2, 10), c.atClear), tolerance);
        }
        EXPECT_LE(MaxChannelDifference(back.pixelColor(15, 10), c.atHalf), tolerance);
        EXPECT_LE(MaxChannelDifference(back.pixelColor(27, 10), c.atSolid), tolerance);

        soft->SaveToFile(S(dir.Path(c.name)));
        const QImage softBack = Decode(dir.Path(c.name));
        ASSERT_EQ(softBack.size(), QSize(20, 20));
        // Premultiplied at alpha 100, a colour channel comes back within 255 / 200 of itself.
        const int softTolerance = jpeg ? 8 : 2;
        // x = 5 falls in the half with alpha 100 and x = 15 in the half with alpha 127.
        for (auto [x, want] : {std::pair{5, c.at100}, {15, c.at127}}) {
            const QColor got = softBack.pixelColor(x, 10);
            EXPECT_EQ(got.alpha(), want.alpha()) << "alpha " << (x < 10 ? 100 : 127);
            if (want.alpha() != 0) {
                EXPECT_LE(MaxChannelDifference(got, want), softTolerance) << "alpha " << (x < 10 ? 100 : 127);
            }
        }
    }
}

TEST(SaveToFileTest, GifKeepsUpTo256ColoursExactlyAndReducesRicherPictures)
{
    FixtureDir dir;
    const QImage exactly256 = FewColours(48, 48);
    // One of the 256 colours made transparent: 255 colours and the transparent one.
    QImage with255AndClear = exactly256.convertToFormat(QImage::Format_ARGB32);
    // This clears the whole top left cell, the only place where its colour occurs, so that colour
    // leaves the picture and frees a palette entry for transparency.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) with255AndClear.setPixel(x, y, qRgba(0, 0, 0, 0));
    // One pixel made transparent: 256 colours and the transparent one, one too many.
    QImage with256AndClear = exactly256.convertToFormat(QImage::Format_ARGB32);
    // The other eight pixels of this cell keep its colour alive. The picture thus needs 256 + 1 =
    // 257 entries, and a GIF palette holds 256.
    with256AndClear.setPixel(47, 47, qRgba(0, 0, 0, 0));
    struct Case {
        const char* name;
        QImage pic;
        double pixelError;   // mean per channel over the opaque pixels
        // Dithering misses single pixels on purpose: two neighbours off by +4 and -4 have a pixel
        // error of 4 but an area error of 0. A low area limit beside a looser pixel limit
        // therefore allows dithering and still catches a shift of colour.
        double areaError;    // the same over the means of square areas, which dithering keeps
        int areaSide = 4;
    } cases[] = {
        {"256.gif", exactly256, 0, 0},
        {"255-and-clear.gif", with255AndClear, 0, 0},
        {"256-and-clear.gif", with256AndClear, 0.25, 0.25},
        {"gradient.gif", TestPicture(320, 240), 8.0, 2.0},   // some 30000 colours
        // Red across, green down: 65536 colours in steps far finer than the palette's. Dithering
        // mixes neighbouring palette colours so that no band shows: every 8 x 8 area keeps its
        // mean within half a level (losing part of the error gives 0.8).
        {"smooth.gif", SmoothGradient(256, 256), 4.0, 0.5, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapOf(c.pic)->SaveToFile(S(dir.Path(c.name)));
        const QImage back = Decode(dir.Path(c.name));
        const QImage want = c.pic.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(back.size(), want.size());
        double pixelSum = 0, areaSum = 0;
        int pixels = 0, areas = 0;
        const int side = c.areaSide;
        // Only whole squares are visited, so a remainder at the right or bottom edge would go
        // unchecked. The sizes used here divide evenly: 48, 320 and 240 by 4, and 256 by 8.
        for (int ay = 0; ay + side <= want.height(); ay += side)
            for (int ax = 0; ax + side <= want.width(); ax += side) {
                double w[3] = {0, 0, 0}, b[3] = {0, 0, 0};
                bool opaqueArea = true;
                for (int y = ay; y < ay + side; ++y)
                    for (int x = ax; x < ax + side; ++x) {
                        const QColor wc = want.pixelColor(x, y), bc = back.pixelColor(x, y);
                        ASSERT_EQ(bc.alpha(), wc.alpha() < 128 ? 0 : 255) << x << "," << y;
                        // A square with a transparent pixel is left out of the area means, but its
                        // opaque pixels still count towards the pixel error.
                        if (wc.alpha() < 128) { opaqueArea = false; continue; }
                        const int wv[3] = {wc.red(), wc.green(), wc.blue()}, bv[3] = {bc.red(), bc.green(), bc.blue()};
                        for (int k = 0; k < 3; ++k) {
                            pixelSum += std::abs(wv[k] - bv[k]) / 3.0;
                            w[k] += wv[k];
                            b[k] += bv[k];
                        }
                        ++pixels;
                    }
                if (!opaqueArea) continue;
                // The absolute value is taken after the square is summed, so that errors of
                // opposite sign cancel. Taking it for each pixel would only repeat the pixel
                // error.
                for (int k = 0; k < 3; ++k) areaSum += std::abs(w[k] - b[k]) / (side * side) / 3;
                ++areas;
            }
        EXPECT_LE(pixelSum / pixels, c.pixelError);
        EXPECT_LE(areaSum / areas, c.areaError);
    }
}

TEST(SaveToFileTest, JpegQualityDefaultsTo90AndFollowsTheSaveParams)
{
    FixtureDir dir;
    const auto bitmap = BitmapOf(TestPicture(200, 150));
    TBitmapCodecSaveParams low;
    low.Quality = 10;
    TBitmapCodecSaveParams ninety;
    ninety.Quality = 90;
    bitmap->SaveToFile(S(dir.Path("default.jpg")));
    bitmap->SaveToFile(S(dir.Path("low.jpg")), &low);
    bitmap->SaveToFile(S(dir.Path("ninety.jpg")), &ninety);
    // A file that cannot be opened gives no bytes. Two missing files would compare equal, but the
    // size check below would then ask for less than 0 and fail.
    auto bytes = [&](const char* name) {
        QFile f(dir.Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(bytes("default.jpg"), bytes("ninety.jpg"));
    EXPECT_LT(bytes("low.jpg").size(), bytes("default.jpg").size() / 2);
}

TEST(SaveToFileTest, NoEncoderFailsAndTouchesNoFileAndAnEmptyBitmapSavesNothing)
{
    FixtureDir dir;
    const QByteArray original("keep me");
    dir.Write("existing.txt", original);
    const auto picture = BitmapOf(TestPicture(10, 10));
    const TBitmap empty;
    // The path pics.png/photo has its dot in the folder's name, which must not pass for an
    // extension. The empty bitmap with a .txt name must throw as well, so a missing encoder is
    // reported even when there is nothing to save.
    struct Case {
        const TBitmap& bitmap;
        QString name;
    } cases[] = {
        {*picture, ""},
        {*picture, dir.Path("photo")},
        {*picture, dir.Path("photo.")},
        {*picture, dir.Path("photo.txt")},
        {*picture, dir.Path("existing.txt")},
        {*picture, dir.Path("photo.webp")},
        {*picture, dir.Path("pics.png/photo")},
        {empty, dir.Path("empty.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        try {
            c.bitmap.SaveToFile(S(c.name));
            ADD_FAILURE() << "no exception";
        } catch (const EBitmapSavingFailed& e) {
            EXPECT_EQ(e.Message, Format(SBitmapSavingFailed, {S(c.name)}));
        }
        EXPECT_EQ(FolderEntries(dir.Path("")), QStringList{"existing.txt"});
    }
    QFile f(dir.Path("existing.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), original);

    // Nothing to save: no file, no error, whether the name is new or names an existing file.
    dir.Write("existing.png", original);
    for (const QString& name : {dir.Path("empty.png"), dir.Path("existing.png")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_NO_THROW(empty.SaveToFile(S(name)));
    }
    EXPECT_EQ(FolderEntries(dir.Path("")), (QStringList{"existing.png", "existing.txt"}));
    QFile png(dir.Path("existing.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_EQ(png.readAll(), original);
}

TEST(SaveToFileTest, AFileThatCannotBeCreatedOrReplacedThrowsEFCreateErrorAndLeavesAllAsItWas)
{
    FixtureDir dir;
    const auto bitmap = BitmapOf(TestPicture(10, 10));
    dir.Write("plain-file", "x");
    ASSERT_TRUE(QDir(dir.Path("")).mkdir("folder.png"));
    ASSERT_TRUE(QDir(dir.Path("")).mkdir("locked"));
    ASSERT_TRUE(QDir(dir.Path("")).mkdir("open"));
    // The folder around this file stays writable, so renaming a new file over it would succeed
    // despite the file's own permissions. The row expects the refusal that opening it for writing
    // would give.
    const QString readOnly = dir.Write("open/read-only.png", "keep me");
    struct Case {
        QString target;
        int reason;   // the errno whose text the system gives as the reason
        QString withoutWriteAccess;
    } cases[] = {
        {dir.Path("missing/a.png"), ENOENT, ""},
        {dir.Path("plain-file/a.png"), ENOTDIR, ""},
        {dir.Path("folder.png"), EISDIR, ""},
        {dir.Path("locked/a.png"), EACCES, dir.Path("locked")},
        {readOnly, EACCES, readOnly},   // as if overwritten in place
    };
    const QStringList before = FolderEntries(dir.Path(""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // The guard exists only for rows that name a path and is held just for the save. It is
        // released before the folders are listed and the read-only file is read back.
        std::optional<WithoutWriteAccess> locked;
        if (!c.withoutWriteAccess.isEmpty()) locked.emplace(c.withoutWriteAccess);
        try {
            bitmap->SaveToFile(S(c.target));
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message, Format(SFCreateErrorEx, {S(c.target), std::strerror(c.reason)}));
        }
        locked.reset();
        EXPECT_EQ(FolderEntries(dir.Path("")), before);
        EXPECT_TRUE(FolderEntries(dir.Path("folder.png")).isEmpty());
        EXPECT_TRUE(FolderEntries(dir.Path("locked")).isEmpty());
        EXPECT_EQ(FolderEntries(dir.Path("open")), QStringList{"read-only.png"});
        QFile f(readOnly);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    }
}

TEST(SaveToFileTest, AWriteThatFailsMidwayLeavesTheTargetIntactAndNoTemporaryFile)
{
    FixtureDir dir;
    const auto bitmap = BitmapOf(Noise(400, 300));   // large in every format
    // At 3000 bytes the old content is longer than the 2048 that a write may reach, so a target
    // truncated and partly rewritten could not pass for the original. It is written before the
    // limit applies.
    const QByteArray original(3000, 'o');
    for (const char* name : {"a.png", "a.bmp", "a.jpg", "a.tif", "a.gif"}) {
        SCOPED_TRACE(name);
        dir.Write(name, original);
        {
            const FileSizeLimit limit(2048);
            EXPECT_THROW(bitmap->SaveToFile(S(dir.Path(name))), EFCreateError);
        }
        QFile f(dir.Path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), original);
        EXPECT_EQ(FolderEntries(dir.Path("")), QStringList{name});
        // The next round expects its own file to be the only entry in the folder.
        f.remove();
    }
}

TEST(SaveToFileTest, ReplacesAnExistingFileAsIfOverwrittenInPlace)
{
    FixtureDir dir;
    const auto bitmap = BitmapOf(TestPicture(10, 10));
    const QString existing = dir.Write("existing.png", "old");
    // 0640 differs from the 0644 that a new file gets under the umask set below (0666 less 022),
    // so kept permissions can be told from fresh ones.
    ASSERT_EQ(::chmod(existing.toUtf8().constData(), 0640), 0);
    const QString linked = dir.Write("linked.png", "old");
    ASSERT_TRUE(QFile::link(linked, dir.Path("link.png")));
    const mode_t oldMask = ::umask(022);
    bitmap->SaveToFile(S(existing));
    bitmap->SaveToFile(S(dir.Path("new.png")));
    bitmap->SaveToFile(S(dir.Path("link.png")));
    ::umask(oldMask);

    struct stat st {};
    ASSERT_EQ(::stat(existing.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);   // the permissions it had
    ASSERT_EQ(::stat(dir.Path("new.png").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);   // those of any new file
    // The link must still be a link, and the file it points to must decode as the new picture.
    // Renaming a new file over the link would fail both checks.
    EXPECT_TRUE(QFileInfo(dir.Path("link.png")).isSymLink());   // written through the link
    for (const QString& f : {existing, dir.Path("new.png"), linked}) EXPECT_EQ(Decode(f).size(), QSize(10, 10)) << f.toStdString();
    EXPECT_EQ(FolderEntries(dir.Path("")), (QStringList{"existing.png", "link.png", "linked.png", "new.png"}));
}

TEST(PngEncoderTest, SaveToFileWritesOpaquePicturesWithoutAlphaAndKeepsTransparencyOtherwise)
{
    FixtureDir dir;
    for (bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "transparent");
        // The picture is premultiplied before it is set, so the final comparison has both sides in
        // the same form. With straight alpha, rounding and the lost colour of clear pixels would
        // show up as differences.
        const QImage pic = (opaque ? TestPicture(33, 17) : TestPictureWithAlpha(33, 17))
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        TBitmap b;
        b.SetImage(pic);
        // An empty file is put there first, so both rounds save over an existing name.
        const QString path = dir.Write("saved.png", QByteArray());
        b.SaveToFile(String(path.toStdString()));
        QImage back(path, "png");
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.hasAlphaChannel(), !opaque);
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32_Premultiplied), pic);
    }
}

TEST(SaveToFileTest, AnOrientedPhotoSavesUpright)
{
    // Stored 40 x 24 and turned a quarter by its Exif orientation: upright it is 24 x 40, and that
    // is what a save writes, with no orientation left to turn it again.
    FixtureDir dir;
    QImage stored(40, 24, QImage::Format_RGB32);
    stored.fill(QColor(30, 30, 220));
    // Orientation 6 is shown by a quarter turn clockwise, which takes stored (x, y) to (23 - y,
    // x). The red corner, x under 20 and y under 12, therefore lands at x 12 to 23 and y 0 to 19.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) stored.setPixel(x, y, qRgb(220, 30, 30));
    TBitmap b;
    b.LoadFromFile(String(dir.Write("photo.jpg", JpegWithOrientation(stored, 6)).toStdString()));
    ASSERT_EQ(b.Width(), 24);
    ASSERT_EQ(b.Height(), 40);
    const QString saved = dir.Path("upright.png");
    b.SaveToFile(String(saved.toStdString()));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray png = f.readAll();
    // eXIf is the PNG chunk that carries Exif data. An orientation left in it could make a viewer
    // turn the upright picture once more.
    EXPECT_FALSE(png.contains("eXIf"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "png"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32_Premultiplied), b.Image());
    // The red corner, top left as stored, is top right upright.
    EXPECT_GT(qRed(back.pixel(20, 3)), 180);
    // Upright (3, 3) comes from stored (3, 20), below the red corner, so its red value is that of
    // the blue ground, 30.
    EXPECT_LT(qRed(back.pixel(3, 3)), 80);
}
