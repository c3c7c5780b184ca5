/*
 * Drives the main form through its fixture and checks what a user would see: the starting layout
 * and menu, how the controls follow a resize, and what opening, cancelling, a failed load and exit
 * leave behind. The tests act on the shared Form1, choosing menu entries or resizing the window,
 * then read back control properties, widget geometry or grabbed pixels. Files are written through
 * the fixture's dir, while its dialogs and boxes record the file dialogs and messages the form
 * asked for, so a test can inspect them afterwards.
 */
#include "FormFixture.h"

#include "fmx/QtString.h"
#include "fmx/qt/ViewerWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>

#include <cerrno>
#include <cstring>

namespace {

// Qt gives geometry relative to the parent widget, so rectangles of controls with different
// parents can't be compared directly.
QRect Geometry(TControl* c) { return c->Widget()->geometry(); }

// Takes the size of the client area, not of the window. A failed assertion here leaves only this
// helper; the calling test carries on with its own checks.
void ResizeClient(int w, int h)
{
    // The menu bar takes its height from the window, so that is added to leave exactly h for the
    // client.
    Form1->Window()->resize(w, h + Form1->MenuBar()->height());
    QCoreApplication::processEvents();
    ASSERT_EQ(Form1->ClientWidget()->size(), QSize(w, h));
}

} // namespace

TEST_F(MainFormTest, HasTheWindowMenuAndStatusStripOfItsDefinition)
{
    EXPECT_EQ(Form1->Window()->windowTitle(), QString("Lumenfold Corvane 20211209"));
    EXPECT_EQ(Form1->ClientWidget()->size(), QSize(950, 663));

    const auto top = Form1->MenuBar()->actions();
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0]->text(), QString("File"));
    ASSERT_NE(top[0]->menu(), nullptr);
    const auto items = top[0]->menu()->actions();
    const char* texts[] = {"開く（フアイル）", "クリップボ－ド（読み込み）", "", "保存（File）", "保存(Screen)", "", "終了"};
    // Must stop the test on a mismatch, since the loop and the items[6] check index by this count.
    ASSERT_EQ(items.size(), 7);
    for (int i = 0; i < 7; ++i) {
        // An empty entry in texts marks the place of a separator.
        EXPECT_EQ(items[i]->isSeparator(), texts[i][0] == '\0') << i;
        // A separator is a line only: its action has no text to draw.
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(texts[i])) << i;
    }
    // The form's own items keep "-" as their text even though the matching actions have none.
    EXPECT_EQ(Form1->MenuItem4->Text.Get(), String("-"));
    EXPECT_EQ(Form1->MenuItem5->Text.Get(), String("-"));
    EXPECT_EQ(items[0], Form1->Open->Action());
    EXPECT_EQ(items[6], Form1->MenuItem6->Action());

    EXPECT_EQ(Geometry(Form1->ImageViewer1), QRect(8, 0, 937, 633));
    EXPECT_EQ(Geometry(Form1->Layout1), QRect(-8, 632, 959, 34));
    EXPECT_EQ(Geometry(Form1->Label3), QRect(48, 8, 729, 16));
    EXPECT_EQ(Geometry(Form1->Label1), QRect(808, 8, 41, 17));
    EXPECT_EQ(Geometry(Form1->Label2), QRect(864, 8, 120, 17));
    // Compared exactly on purpose: the value is a few float steps below 1.36f, and rounding it to
    // 1.36 would fail here.
    EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), 1.35999965667725f);
    EXPECT_LT(Form1->ImageViewer1->BitmapScale.Get(), 1.36f);

    struct { TLabel* label; const char* text; } labels[] = {
        {Form1->Label3, "Label3"}, {Form1->Label1, "拡大率"}, {Form1->Label2, "Label2"}};
    for (auto& l : labels) {
        EXPECT_EQ(l.label->Text.Get(), String(l.text));
        auto* q = static_cast<QLabel*>(l.label->Widget());
        EXPECT_TRUE(q->wordWrap());
        EXPECT_EQ(q->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        EXPECT_TRUE(q->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(q->isVisible());
    }
    EXPECT_TRUE(Form1->Layout1->Widget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(Form1->ImageViewer1->Bitmap->IsEmpty());
}

TEST_F(MainFormTest, ResizingKeepsMarginsAndAnchoredPositions)
{
    for (QSize s : {QSize(1200, 800), QSize(600, 400), QSize(950, 663)}) {
        SCOPED_TRACE(s.width());
        ResizeClient(s.width(), s.height());
        // Differences from the 950 x 663 starting size. At 1200 x 800 they are 250 and 137, so the
        // viewer becomes 1187 x 770; at 600 x 400 they are negative. The last size brings both
        // back to 0, which shows that no error builds up over repeated resizes.
        const int dw = s.width() - 950, dh = s.height() - 663;
        EXPECT_EQ(Geometry(Form1->ImageViewer1), QRect(8, 0, 937 + dw, 633 + dh));
        EXPECT_EQ(Geometry(Form1->Layout1), QRect(-8, 632 + dh, 959 + dw, 34));
        EXPECT_EQ(Geometry(Form1->Label3), QRect(48, 8, 729, 16));
        // Moves with the right edge but keeps its y of 8 while Layout1 itself moves down by dh.
        EXPECT_EQ(Geometry(Form1->Label1), QRect(808 + dw, 8, 41, 17));
        EXPECT_EQ(Geometry(Form1->Label2), QRect(864 + dw, 8, 120, 17));
    }
}

TEST_F(MainFormTest, OpeningShowsThePictureAndItsPath)
{
    const QString first = dir.Write("first.png", EncodeWithQt(TestPicture(120, 80), "png"));
    const QString second = dir.Write("second.jpg", EncodeWithQt(TestPicture(3000, 2000), "jpeg"));
    OpenFile(first);
    EXPECT_EQ(Form1->Label3->Text.Get(), FromQString(first));
    EXPECT_EQ(Form1->ImageViewer1->Bitmap->Width(), 120);
    EXPECT_TRUE(boxes->boxes.empty());

    OpenFile(second);
    EXPECT_EQ(Form1->Label3->Text.Get(), FromQString(second));
    EXPECT_EQ(Form1->ImageViewer1->Bitmap->Width(), 3000);
    EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), 1.35999965667725f);
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls[0].kind, TFileDialogKind::Open);
    EXPECT_EQ(dialogs->calls[1].prefilled, FromQString(first));   // the previous name pre-filled
}

TEST_F(MainFormTest, ThePictureIsCentredWhereItFitsWithBarsOnlyWhereItDoesNot)
{
    // One solid colour in a lossless format, so that pixels can be compared exactly.
    QImage red(100, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    OpenFile(dir.Write("red.png", EncodeWithQt(red, "png")));
    auto* w = static_cast<TViewerWidget*>(Form1->ImageViewer1->Widget());
    EXPECT_FALSE(w->HorzBar()->isVisible());
    EXPECT_FALSE(w->VertBar()->isVisible());
    const QImage shot = w->grab().toImage();
    // 100 x 50 at 1.36 is 136 x 68, centred in 937 x 633.
    EXPECT_EQ(shot.pixelColor(468, 316), QColor(Qt::red));
    // The left edge falls at (937 - 136) / 2 = 400.5 and the right at 536.5, so 401 and 535 are
    // just inside, 398 and 538 just outside.
    EXPECT_EQ(shot.pixelColor(401, 316), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(535, 316), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(398, 316), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(538, 316), QColor(Qt::red));
    // The top edge falls at (633 - 68) / 2 = 282.5, which puts row 280 above the picture.
    EXPECT_NE(shot.pixelColor(468, 280), QColor(Qt::red));

    // At 1.36 this is 2720 x 136: too wide for 937, yet well within the height.
    OpenFile(dir.Write("wide.png", EncodeWithQt(TestPicture(2000, 100), "png")));
    EXPECT_TRUE(w->HorzBar()->isVisible());
    EXPECT_FALSE(w->VertBar()->isVisible());
}

TEST_F(MainFormTest, CancellingChangesNothing)
{
    const QString file = dir.Write("a.png", EncodeWithQt(TestPicture(30, 20), "png"));
    OpenFile(file);
    dialogs->Cancel();
    Choose(Form1->Open);
    EXPECT_EQ(Form1->Label3->Text.Get(), FromQString(file));
    EXPECT_EQ(Form1->ImageViewer1->Bitmap->Width(), 30);
    EXPECT_EQ(Form1->OpenDialog1->FileName, FromQString(file));
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(MainFormTest, AFailedOpenShowsTheErrorBoxAndKeepsPictureAndPath)
{
    const QString good = dir.Write("good.png", EncodeWithQt(TestPicture(30, 20), "png"));
    // Only the path is made, no file, so the open itself fails; garbage.png exists but can't be
    // decoded. The two cases expect different messages.
    const QString missing = dir.Path("missing.png");
    const QString garbage = dir.Write("garbage.png", QByteArray("this is no picture at all"));
    struct Case {
        QString file;
        String text;
    } cases[] = {
        {missing, Format(u"ファイル %s は開けません。 %s ", {FromQString(missing), std::strerror(ENOENT)})},
        {garbage, Format(u"ビットマップの読み込みに失敗しました (%s)。.", {FromQString(garbage)})},
    };
    OpenFile(good);
    for (auto& c : cases) {
        // Emptied for each case so that the count of 1 covers this failure alone.
        boxes->boxes.clear();
        OpenFile(c.file);
        ASSERT_EQ(boxes->boxes.size(), 1u);
        EXPECT_EQ(boxes->boxes[0].text, c.text);
        EXPECT_EQ(boxes->boxes[0].caption, String(u"エラー"));
        EXPECT_EQ(boxes->boxes[0].type, TMsgDlgType::mtError);
        EXPECT_EQ(Form1->Label3->Text.Get(), FromQString(good));
        EXPECT_EQ(Form1->ImageViewer1->Bitmap->Width(), 30);
    }
}

TEST_F(MainFormTest, ExitClosesTheWindow)
{
    // Without this, a window that was never shown would pass the last check.
    ASSERT_TRUE(Form1->Visible());
    Choose(Form1->MenuItem6);
    EXPECT_FALSE(Form1->Visible());
}
