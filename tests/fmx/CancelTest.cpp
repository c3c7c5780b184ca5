// Loading and saving given up half-way: every decoder and encoder tells how far it is and stops
// at its next batch of rows once the work is no longer wanted; the bitmap and the target file
// then stay as they were.
#include "fmx/Graphics.h"
#include "fmx/os/WorkProgress.h"
#include "tests/support/DngFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/HeifFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Records each report; gives the work up at its GiveUpAfter-th question (reports and "still
// wanted?" alike), from then on.
class RecordingProgress final : public TWorkProgress {
public:
    explicit RecordingProgress(int GiveUpAfter = INT_MAX) : giveUpAfter_(GiveUpAfter) {}
    bool Advance(std::int64_t Done, std::int64_t Total) override
    {
        reports.push_back({Done, Total});
        return Wanted();
    }
    bool Wanted() override { return ++questions_ < giveUpAfter_; }

    struct Report {
        std::int64_t done, total;
    };
    std::vector<Report> reports;

private:
    int giveUpAfter_;
    int questions_ = 0;
};

struct Case {
    const char* name;
    QByteArray bytes;
};

// Each decoder with a picture big enough for several batches of rows.
std::vector<Case> Pictures()
{
    const QImage pic = TestPicture(700, 700);
    QImage grey = pic.convertToFormat(QImage::Format_Grayscale8);
    const FixtureDir encoded;
    return {
        {"baseline.jpg", EncodeWithQt(pic, "jpeg", 90)},
        {"progressive.jpg", LibjpegFile(pic, TJpegKind::Progressive)},
        {"wide.jpg", EncodeWithQt(TestPicture(9000, 200), "jpeg", 90)},   // decoded through the reduction
        {"rgb.png", EncodeWithQt(pic, "png")},                             // the stream decoder, two threads
        {"small-rgb.png", EncodeWithQt(TestPicture(200, 200), "png")},      // the stream decoder, one thread
        {"grey.png", EncodeWithQt(grey, "png")},                           // the general decoder
        {"a.tif", EncodeWithQt(pic, "tiff")},
        {"big.bmp", EncodeWithQt(TestPicture(1300, 1300), "bmp")},         // more than one slice of the file
        {"wide.bmp", EncodeWithQt(TestPicture(9000, 200), "bmp")},         // read by rows into the reduction
        // HEIF and AVIF decode whole in their libraries, then their rows convert.
        {"a.heic", EncodedWithTool(encoded, "heif-enc", {}, pic, ".heic")},
        {"a.avif", EncodedWithTool(encoded, "avifenc", {"-s", "10"}, pic, ".avif")},
        {"alpha.avif", EncodedWithTool(encoded, "avifenc", {"-s", "10"}, TestPictureWithAlpha(700, 700), ".avif")},
        {"camera.dng", MinimalDng(pic)},                                   // LibRaw's stages
        {"drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='700' height='700'>"   // parsed, then drawn
                        "<circle cx='350' cy='350' r='300' fill='teal'/></svg>"},
    };
}

bool SamePicture(const TBitmap& b, const QImage& Expected)
{
    return b.Image() == Expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(CancelTest, EachDecoderReportsItsProgressAndStopsAtTheNextBatchWhenGivenUp)
{
    FixtureDir dir;
    const QImage before = TestPicture(7, 5);
    for (const Case& c : Pictures()) {
        SCOPED_TRACE(c.name);
        const String path(dir.Write(c.name, c.bytes).toStdString());
        {
            RecordingProgress progress;
            const TWorkProgressScope scope(&progress);
            TBitmap b;
            b.LoadFromFile(path);
            EXPECT_FALSE(b.IsEmpty());
            ASSERT_GE(progress.reports.size(), 2u) << "too few reports to tell how far it is";
            for (std::size_t i = 0; i < progress.reports.size(); ++i) {
                EXPECT_GT(progress.reports[i].total, 0);
                EXPECT_LE(progress.reports[i].done, progress.reports[i].total);
                if (i > 0) {
                    EXPECT_GE(progress.reports[i].done, progress.reports[i - 1].done);
                }
            }
        }
        {
            RecordingProgress progress(1);
            const TWorkProgressScope scope(&progress);
            TBitmap b;
            b.SetImage(before);
            EXPECT_THROW(b.LoadFromFile(path), EAbort);
            EXPECT_TRUE(SamePicture(b, before));
            EXPECT_EQ(progress.reports.size(), 1u) << "the decoder went on after it was given up";
        }
    }
}

TEST(CancelTest, ASaveGivenUpLeavesTheOldFileAndNothingElse)
{
    FixtureDir dir;
    TBitmap b;
    b.SetImage(TestPicture(600, 600));
    for (const char* name : {"old.png", "old.jpg", "old.bmp", "old.tif", "old.gif"}) {
        SCOPED_TRACE(name);
        const QByteArray old = "the old file";
        dir.Write(name, old);
        // Given up at once, and given up once the first bytes are written.
        for (int giveUpAfter : {1, 3}) {
            RecordingProgress progress(giveUpAfter);
            const TWorkProgressScope scope(&progress);
            EXPECT_THROW(b.SaveToFile(String(dir.Path(name).toStdString())), EAbort);
            QFile f(dir.Path(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
            EXPECT_EQ(QDir(dir.Path(".")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{name});
        }
        QFile::remove(dir.Path(name));
    }
}

TEST(CancelTest, ASaveStillWantedWritesThePictureReportingItsRows)
{
    FixtureDir dir;
    TBitmap b;
    b.SetImage(TestPicture(300, 200));
    RecordingProgress progress;
    const TWorkProgressScope scope(&progress);
    b.SaveToFile(String(dir.Path("new.png").toStdString()));
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back().total, 200);
    TBitmap back;
    back.LoadFromFile(String(dir.Path("new.png").toStdString()));
    EXPECT_EQ(back.Image(), b.Image());
}

TEST(CancelTest, AHeifOrAvifGivenUpWhileItsLibraryDecodesIsDroppedWhenItReturns)
{
    // libheif and libavif cannot be stopped: the work, still wanted when they start (the first
    // question), is given up meanwhile, and what they return is dropped.
    FixtureDir dir;
    const QImage pic = TestPicture(300, 200), before = TestPicture(7, 5);
    const Case cases[] = {
        {"a.heic", EncodedWithTool(dir, "heif-enc", {}, pic, ".heic")},
        {"a.avif", EncodedWithTool(dir, "avifenc", {"-s", "10"}, pic, ".avif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        RecordingProgress progress(2);
        const TWorkProgressScope scope(&progress);
        TBitmap b;
        b.SetImage(before);
        EXPECT_THROW(b.LoadFromFile(String(dir.Write(c.name, c.bytes).toStdString())), EAbort);
        EXPECT_TRUE(SamePicture(b, before));
        EXPECT_EQ(progress.reports.size(), 1u);
    }
}
