// Damaged files: every fixture format truncated and with single bytes flipped. Each load either
// succeeds or fails with the load-failure exception, and a failed load keeps the old picture.
#include "fmx/Graphics.h"
#include "tests/support/Fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <random>

namespace {

struct Format {
    const char* name;
    QByteArray bytes;
};

// The names end the written file's name, so "jfif.jpg" becomes "cut.jfif.jpg" and keeps its
// format's extension.
std::vector<Format> Formats()
{
    const QImage pic = TestPicture(24, 16);
    return {{"png", EncodeWithQt(TestPictureWithAlpha(24, 16), "png")},
            {"jfif.jpg", EncodeWithQt(pic, "jpeg", 80)},
            {"exif.jpg", JpegWithExifMarker(pic)},
            {"bmp", EncodeWithQt(pic, "bmp")},
            {"gif", TwoFrameGif(12, 8, Qt::red, Qt::blue)},
            {"tif", TwoPageTiff(6, 4, Qt::green, Qt::blue)},
            {"ico", EncodeWithQt(pic, "ico")}};
}

// Loads Bytes over a bitmap holding a known picture; false when the outcome breaks the rule.
::testing::AssertionResult LoadsOrFailsCleanly(const FixtureDir& dir, const QString& name, const QByteArray& bytes)
{
    // QImage counts images of different formats as unequal, so the picture is converted first to
    // the format it is later compared in.
    const QImage before = TestPicture(5, 3).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    TBitmap bitmap;
    bitmap.SetImage(before);
    const String path(dir.Write(name, bytes).toStdString());
    try {
        bitmap.LoadFromFile(path);
    } catch (const EBitmapLoadingFailed&) {
        if (bitmap.Image() != before) return ::testing::AssertionFailure() << "a failed load changed the picture";
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        // A standard exception of another type breaks the rule even if the old picture was kept.
        return ::testing::AssertionFailure() << "unexpected exception: " << e.what();
    }
    // Damaged bytes may still decode, so a successful load is held only to a sane size, not to the
    // original pixels.
    if (bitmap.IsEmpty() || bitmap.Width() > MaxBitmapSize || bitmap.Height() > MaxBitmapSize)
        return ::testing::AssertionFailure() << "loaded a bad size " << bitmap.Width() << "x" << bitmap.Height();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(CorruptionTest, TruncatedFilesLoadOrFailCleanly)
{
    FixtureDir dir;
    for (const auto& f : Formats()) {
        for (int i = 0; i < 16; ++i) {
            // Sixteenths rounded down, from an empty file up to 15/16, never the whole: 1000 bytes
            // are cut at 0, 62, 125 and so on to 937.
            const auto length = f.bytes.size() * i / 16;
            EXPECT_TRUE(LoadsOrFailsCleanly(dir, QString("cut.") + f.name, f.bytes.left(length)))
                << f.name << " cut at " << length;
        }
    }
}

TEST(CorruptionTest, FlippedBytesLoadOrFailCleanly)
{
    FixtureDir dir;
    // The fixed seed repeats the same draws on each run. All formats share the one sequence, so
    // adding or reordering formats changes the flips of those after.
    std::mt19937 rng(0x5eed);
    for (const auto& f : Formats()) {
        for (int i = 0; i < 64; ++i) {
            QByteArray bytes = f.bytes;
            const auto at = static_cast<qsizetype>(rng() % static_cast<unsigned>(bytes.size()));
            // The mask is 1 to 255, never 0, so the byte always changes: 0x41 with mask 1 becomes
            // 0x40.
            bytes[at] = static_cast<char>(bytes[at] ^ static_cast<char>(1 + rng() % 255));
            EXPECT_TRUE(LoadsOrFailsCleanly(dir, QString("flip.") + f.name, bytes)) << f.name << " flipped at " << at;
        }
    }
}
