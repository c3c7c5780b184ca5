// The clipboard command on the real form, over Qt's real clipboard (in-process on the
// offscreen platform).
#include "FormFixture.h"

#include "fmx/DesktopServices.h"
#include "fmx/QtString.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Starts each test with an opened picture, its path in Label3 and a zoom of 2.5, so that a test
// can tell what the command replaced and what it left alone.
class ClipboardTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        TPlatformServices::Current()->AddPlatformService(IFMXExtendedClipboardService::IID(),
                                                         NewDesktopClipboardService());
        // The clipboard belongs to the whole process, so contents from an earlier test could still
        // be there.
        QGuiApplication::clipboard()->clear();
        // A picture with a path and a zoom of its own, for the command to keep or replace.
        file = dir.Write("opened.png", EncodeWithQt(TestPicture(30, 20), "png"));
        OpenFile(file);
        // Set after the file is opened, so that nothing the opening does to the zoom can overwrite
        // it.
        Form1->ImageViewer1->BitmapScale = 2.5f;
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        MainFormTest::TearDown();
    }

    // Puts data of the given MIME types on the clipboard, as another program does.
    static void Offer(const std::vector<std::pair<QString, QByteArray>>& Entries)
    {
        // All entries go into one QMimeData, because setMimeData replaces the whole contents:
        // separate calls would leave only the last type.
        auto mime = std::make_unique<QMimeData>();
        for (const auto& [type, bytes] : Entries) mime->setData(type, bytes);
        QGuiApplication::clipboard()->setMimeData(mime.release());   // the clipboard owns it
    }

    void ExpectOpenedPictureKept() const
    {
        // QImage's comparison also looks at the pixel format, hence the conversion to the one the
        // bitmap holds.
        EXPECT_EQ(Form1->ImageViewer1->Bitmap->Image(),
                  TestPicture(30, 20).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_EQ(Form1->Label3->Text.Get(), FromQString(file));
        EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), 2.5f);
    }

    QString file;
};

} // namespace

TEST_F(ClipboardTest, WithoutAReadablePictureTheCommandChangesNothing)
{
    // None of these is an error: the command has nothing to read and must stay silent, unlike with
    // a known type whose bytes are broken. The cases share one form, so a change made by one would
    // also show in the next.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"empty", [] { QGuiApplication::clipboard()->clear(); }},
        {"text only", [] { QGuiApplication::clipboard()->setText("a picture of a cat"); }},
        {"an image type no reader knows", [] { Offer({{"image/x-unheard-of", "????"}}); }},
    };
    for (const auto& [name, fill] : cases) {
        SCOPED_TRACE(name);
        fill();
        Choose(Form1->MenuItem3);
        ExpectOpenedPictureKept();
        EXPECT_TRUE(boxes->boxes.empty());
    }
}

TEST_F(ClipboardTest, APictureReplacesThePictureAndKeepsZoomAndPath)
{
    const QImage alpha = TestPictureWithAlpha(48, 12);
    const QImage opaque = TestPicture(40, 30);
    struct Case {
        const char* type;
        QByteArray bytes;
        QImage expected;
        int tolerance;   // lossy formats may move a channel this far
    } cases[] = {
        {"image/png", EncodeWithQt(alpha, "png"), alpha, 0},
        {"image/tiff", EncodeWithQt(alpha, "tiff"), alpha, 0},
        {"image/bmp", EncodeWithQt(opaque, "bmp"), opaque, 0},
        {"image/jpeg", EncodeWithQt(opaque, "jpeg", 95), opaque, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The caption comes along in each round, so the command has to find the picture beside a
        // type that is not one.
        Offer({{"text/plain", "a caption"}, {c.type, c.bytes}});
        Choose(Form1->MenuItem3);
        const TBitmap& b = *Form1->ImageViewer1->Bitmap;
        // The sizes must match before pixels are read, or the columns below could lie outside the
        // bitmap.
        ASSERT_EQ(b.Width(), c.expected.width());
        ASSERT_EQ(b.Height(), c.expected.height());
        // Compared premultiplied, as the bitmap holds them: a transparent pixel has no colour.
        const QImage want = c.expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Left edge, middle and right edge: 0, 24 and 47 for a width of 48. Row 5 lies inside both
        // test pictures, 12 and 30 high.
        for (int x : {0, c.expected.width() / 2, c.expected.width() - 1}) {
            const QRgb g = b.Image().pixel(x, 5), w = want.pixel(x, 5);
            // Alpha has no tolerance: JPEG carries none, so even its pixels must come out fully
            // opaque.
            EXPECT_EQ(qAlpha(g), qAlpha(w)) << x;
            EXPECT_LE(std::abs(qRed(g) - qRed(w)), c.tolerance) << x;
            EXPECT_LE(std::abs(qGreen(g) - qGreen(w)), c.tolerance) << x;
            EXPECT_LE(std::abs(qBlue(g) - qBlue(w)), c.tolerance) << x;
        }
        EXPECT_EQ(Form1->Label3->Text.Get(), FromQString(file));
        EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), 2.5f);
        EXPECT_TRUE(boxes->boxes.empty());
    }
}

TEST_F(ClipboardTest, PngIsPreferredWhenSeveralTypesAreOffered)
{
    // The sizes tell which picture won: 4 is the PNG, 5 the BMP. The BMP is offered first, so
    // taking simply the first type would fail.
    QImage red(4, 4, QImage::Format_ARGB32), blue(5, 5, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0, 100));
    blue.fill(Qt::blue);
    Offer({{"image/bmp", EncodeWithQt(blue, "bmp")}, {"image/png", EncodeWithQt(red, "png")}});
    Choose(Form1->MenuItem3);
    ASSERT_EQ(Form1->ImageViewer1->Bitmap->Width(), 4);
    // Exact equality holds despite premultiplying: red 255 at alpha 100 is stored as 100 and comes
    // back as 255.
    EXPECT_EQ(PixelAt(Form1->ImageViewer1->Bitmap->Image(), 2, 2), QColor(255, 0, 0, 100));
}

TEST_F(ClipboardTest, APictureOverTheLargestBitmapArrivesScaled)
{
    // Only the width is over the limit, but the height must shrink by the same factor to keep the
    // proportions. The scaling happens without a message.
    Offer({{"image/png", EncodeWithQt(TestPicture(MaxBitmapSize + 808, 90), "png")}});
    Choose(Form1->MenuItem3);
    EXPECT_EQ(Form1->ImageViewer1->Bitmap->Width(), MaxBitmapSize);
    EXPECT_EQ(Form1->ImageViewer1->Bitmap->Height(), 82);   // 90 * 8192 / 9000 = 81.9
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(ClipboardTest, AnUndecodablePictureKeepsThePictureAndShowsTheErrorBox)
{
    // Both types have a reader, so the failure comes from the bytes and has to be reported. The
    // BMP bytes need their explicit length, since they contain zeros that would otherwise end the
    // text early.
    const std::pair<const char*, QByteArray> cases[] = {
        {"image/png", "this is no picture at all"},
        {"image/bmp", QByteArray("BM\x10\0\0\0", 6)},   // a bitmap header cut short
    };
    for (const auto& [type, bytes] : cases) {
        SCOPED_TRACE(type);
        // Emptied in each round, so that the count of one below refers to this round's command
        // alone.
        boxes->boxes.clear();
        Offer({{type, bytes}});
        Choose(Form1->MenuItem3);
        ASSERT_EQ(boxes->boxes.size(), 1u);
        // The box names the offered MIME type, and the message ends in an ideographic full stop,
        // so the dot rule adds the final '.'.
        EXPECT_EQ(boxes->boxes[0].text,
                  Format(u"ビットマップの読み込みに失敗しました (クリップボードの %s)。.", {String(type)}));
        EXPECT_EQ(boxes->boxes[0].caption, String(u"エラー"));
        EXPECT_EQ(boxes->boxes[0].type, TMsgDlgType::mtError);
        ExpectOpenedPictureKept();
    }
}
