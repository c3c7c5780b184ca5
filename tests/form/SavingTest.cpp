/*
 * Runs the form's two save commands and takefile() against prepared dialog answers, then judges
 * them by the files left in a test folder, the message boxes recorded and the value of fName. A
 * test queues the dialog's answer first and then chooses the menu item, so the whole save has run
 * by the time the checks start. One group of tests compares saved pixels with the picture or the
 * zoomed view. The others make the save fail, refuse the name or cancel, and check that files,
 * messages and scroll bars end up as they should.
 */
#include "FormFixture.h"

#include "fmx/QtString.h"
#include "fmx/qt/ViewerWidget.h"
#include "tests/support/SaveFailures.h"

#include "FailingAllocations.h"

#include <QFile>
#include <QImageReader>
#include <QScrollBar>

#include <cmath>
#include <optional>

namespace {

// The same text is expected whatever the cause: an unknown extension, a locked folder, a full disk
// or a lack of memory.
const String kSaveFailed = u"扱える画像形式ではないようです　！";

String S(const QString& s) { return FromQString(s); }

// A file that cannot be opened reads as empty, so a lost file fails the comparison with its 5000
// original bytes.
QByteArray Bytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage Decode(const QString& file)
{
    QImageReader reader(file);
    // The content decides the format, so a file is not refused or misread because of its
    // extension. The common ARGB32 format lets == compare pixels instead of storage formats.
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

TViewerWidget* ViewerWidget() { return static_cast<TViewerWidget*>(Form1->ImageViewer1->Widget()); }
// isVisible() also needs visible parents, so a true result means that the form itself is showing.
bool BarsShown() { return ViewerWidget()->HorzBar()->isVisible() || ViewerWidget()->VertBar()->isVisible(); }

// A picture whose colour tells where in it a pixel lies: red grows to the right, green downwards.
QImage PositionPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Both sides must be at least 2, since the divisors are w - 1 and h - 1. With w = 120, x = 0
    // gives red 0, x = 60 gives 60 * 255 / 119 = 128 and x = 119 gives 255.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), 100));
    return img;
}

class SavingTest : public MainFormTest {
protected:
    void SavePicture(const QString& Answer)
    {
        // The answer has to be waiting before the command runs, because the dialog is opened and
        // answered inside Choose.
        dialogs->Confirm(S(Answer));
        Choose(Form1->MenuItem2);
    }
    void SaveView(const QString& Answer)
    {
        dialogs->Confirm(S(Answer));
        Choose(Form1->Screen保存);
    }
    void ExpectOneSaveFailedMessage()
    {
        // The list keeps growing until a test clears it, so a test that expects a second message
        // must call boxes->boxes.clear() first. The ASSERT leaves only this helper; the calling
        // test goes on.
        ASSERT_EQ(boxes->boxes.size(), 1u);
        EXPECT_EQ(boxes->boxes[0].text, kSaveFailed);
        // The title of the application, from the name of this executable.
        EXPECT_EQ(boxes->boxes[0].caption, String("form_tests"));
        EXPECT_EQ(boxes->boxes[0].type, TMsgDlgType::mtInformation);
    }
};

} // namespace

TEST_F(SavingTest, TakefileResolvesTheDialogsAnswer)
{
    const QString d = dir.Path("");
    struct Case {
        std::optional<QString> answer;   // none: cancelled
        QString result;
        QString fname;
    } cases[] = {
        {std::nullopt, "", ""},
        {d + "/photo", d + "/photo.jpg", d + "/photo.jpg"},
        {d + "/photo.png", d + "/photo.png", d + "/photo.png"},
        {d + "/pics.old/photo", d + "/pics.old/photo.jpg", d + "/pics.old/photo.jpg"},
        {d + "/.png", "", ".png"},                   // refused; fName keeps the file-name part
        {d + "/photo.", d + "/photo.", d + "/photo."},   // the bare dot is its extension
        {d + "/photo.PNG", d + "/photo.PNG", d + "/photo.PNG"},
        {d + "/", "", ""},                           // a folder: refused, the file-name part is empty
        {d + "/pics.old/", "", ""},
        {d + "/back\\slash:colon", d + "/back\\slash:colon.jpg", d + "/back\\slash:colon.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or("(cancel)").toStdString());
        // A value no case expects, so a cancelled or refused dialog passes only if takefile()
        // really overwrites fName.
        fName = "stale";
        if (c.answer) dialogs->Confirm(S(*c.answer));
        else dialogs->Cancel();
        // Read before the call, which may change it. The cases share one form, so the name offered
        // to one case is whatever the earlier ones left there.
        const String previous = Form1->SaveDialog1->FileName;
        EXPECT_EQ(takefile(), S(c.result));
        EXPECT_EQ(fName, S(c.fname));
        EXPECT_EQ(dialogs->calls.back().kind, TFileDialogKind::Save);
        EXPECT_EQ(dialogs->calls.back().prefilled, previous);
    }
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(SavingTest, SavePictureWritesItAtItsOwnSizeWhateverTheZoom)
{
    const QImage pic = PositionPicture(120, 80);
    OpenFile(dir.Write("in.png", EncodeWithQt(pic, "png")));
    // If the zoom leaked into the saved file, it would measure 300 x 200 instead of 120 x 80.
    Form1->ImageViewer1->BitmapScale = 2.5f;

    SavePicture(dir.Path("photo"));
    // The three bytes open a JPEG stream, which shows that the added .jpg also chose the encoder.
    // JPEG is lossy, so only the size is compared; the PNG below must match pixel for pixel.
    EXPECT_TRUE(Bytes(dir.Path("photo.jpg")).startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(Decode(dir.Path("photo.jpg")).size(), QSize(120, 80));

    SavePicture(dir.Path("copy.png"));
    EXPECT_EQ(Decode(dir.Path("copy.png")), pic.convertToFormat(QImage::Format_ARGB32));

    // Saving over an existing file replaces it without a question.
    SavePicture(dir.Path("in.png"));
    EXPECT_EQ(Decode(dir.Path("in.png")), pic.convertToFormat(QImage::Format_ARGB32));
    // The complete listing also catches a temporary file left behind by a save.
    EXPECT_EQ(FolderEntries(dir.Path("")), (QStringList{"copy.png", "in.png", "photo.jpg"}));
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(SavingTest, AFailedSaveShowsTheMessageAndLeavesFilesAlone)
{
    OpenFile(dir.Write("in.png", EncodeWithQt(TestPicture(400, 300), "png")));
    ASSERT_TRUE(QDir(dir.Path("")).mkdir("locked"));
    ASSERT_TRUE(QDir(dir.Path("")).mkdir("folder.png"));
    const QByteArray original(5000, 'o');
    dir.Write("existing.bmp", original);
    dir.Write("locked/kept.png", original);
    // Must outlive the table, which keeps only the pointer from c_str(). The name has 304
    // characters.
    const std::string tooLong = std::string(300, 'n') + ".png";
    using Fails = FailingDisk::Fails;
    struct Case {
        const char* name;
        bool locked;
        bool smallFiles;
        std::optional<Fails> failingDisk = std::nullopt;
    } cases[] = {
        {"x.txt", false, false},
        {"photo.", false, false},
        {"locked/a.png", true, false},
        {"locked/kept.png", true, false},
        {"folder.png", false, false},     // the target is a folder
        {tooLong.c_str(), false, false},  // the name is longer than the file system allows
        {"existing.bmp", false, true},    // the write fails midway (the disk is full)
        // Every write is accepted, but the disk reports losing them when the file is flushed
        // to it, or (a full network disk) when it is closed.
        {"existing.bmp", false, false, Fails::OnFlush},
        {"existing.bmp", false, false, Fails::OnClose},
    };
    // Taken once the whole setup is on disk, so any difference later comes from a save.
    const QStringList before = FolderEntries(dir.Path(""));
    for (const auto& c : cases) {
        // An empty optional equals neither value, so cases without a failing disk add nothing to
        // the trace.
        SCOPED_TRACE(testing::Message() << c.name << (c.failingDisk == Fails::OnFlush   ? ", failing flush"
                                                      : c.failingDisk == Fails::OnClose ? ", failing close"
                                                                                        : ""));
        boxes->boxes.clear();
        {
            // Empty optionals restrict nothing; emplace switches a restriction on for this save
            // alone. All of them end with the block, before the checks list folders and read files
            // back.
            std::optional<WithoutWriteAccess> locked;
            std::optional<FileSizeLimit> limit;
            std::optional<FailingDisk> failing;
            if (c.locked) locked.emplace(dir.Path("locked"));
            // A 400 x 300 BMP needs far more than 4096 bytes, so writing starts and then hits the
            // limit.
            if (c.smallFiles) limit.emplace(4096);
            if (c.failingDisk) failing.emplace(dir.Path(""), *c.failingDisk);
            SavePicture(dir.Path(c.name));
        }
        ExpectOneSaveFailedMessage();
        EXPECT_EQ(FolderEntries(dir.Path("")), before);
        EXPECT_EQ(FolderEntries(dir.Path("locked")), QStringList{"kept.png"});
        EXPECT_EQ(FolderEntries(dir.Path("folder.png")), QStringList{});
        // Saving straight into the target would already have cut the old file short when the write
        // failed, so this holds only if the old content survives until the new is complete.
        EXPECT_EQ(Bytes(dir.Path("existing.bmp")), original);
        EXPECT_EQ(Bytes(dir.Path("locked/kept.png")), original);
    }
    EXPECT_EQ(Form1->ImageViewer1->Bitmap->Width(), 400);
}

TEST_F(SavingTest, ARefusedNameSavesNothingAndShowsNothing)
{
    OpenFile(dir.Write("in.png", EncodeWithQt(TestPicture(40, 30), "png")));
    ASSERT_TRUE(QDir(dir.Path("")).mkdir("pics.old"));
    const QString d = dir.Path("");
    // Three answers times two commands make six passes. The boxes are not cleared in between, so a
    // message from one pass also fails those after it.
    for (const QString& answer : {d + "/.png", d + "/", d + "/pics.old/"})
        for (TMenuItem* command : {Form1->MenuItem2, Form1->Screen保存}) {
            SCOPED_TRACE(answer.toStdString() + " from " + command->Name.ToUtf8());
            dialogs->Confirm(S(answer));
            Choose(command);
            EXPECT_TRUE(boxes->boxes.empty());
            EXPECT_EQ(FolderEntries(d), (QStringList{"in.png", "pics.old"}));
            EXPECT_TRUE(FolderEntries(d + "/pics.old").isEmpty());
        }
}

TEST_F(SavingTest, BothSaveCommandsCatchWhateverTheSaveThrows)
{
    // The PNG encoder's buffers cannot be had (each half of the view's 937 x 633 needs some
    // 900 KB): the save throws std::bad_alloc, no Exception.
    OpenFile(dir.Write("in.png", EncodeWithQt(TestPicture(1000, 800), "png")));
    // Without bars at the start, the last check of this test would prove nothing about their
    // return.
    ASSERT_TRUE(BarsShown());
    for (TMenuItem* command : {Form1->MenuItem2, Form1->Screen保存}) {
        SCOPED_TRACE(Form1->MenuItem2 == command ? "picture" : "view");
        boxes->boxes.clear();
        dialogs->Confirm(S(dir.Path("out.png")));
        {
            // 512 << 10 is 524,288 bytes, below the 900 KB or so the encoder asks for. The limit
            // covers only the command, so the test's own setup and checks can still allocate.
            const FailingAllocations noMemory(512 << 10);
            Choose(command);
        }
        ExpectOneSaveFailedMessage();
        EXPECT_EQ(FolderEntries(dir.Path("")), QStringList{"in.png"});
    }
    EXPECT_TRUE(BarsShown());
}

TEST_F(SavingTest, SavePictureBeforeAnyPictureRaisesNoError)
{
    ASSERT_TRUE(Form1->ImageViewer1->Bitmap->IsEmpty());
    // Tried with an extension and without one, where takefile() adds .jpg.
    SavePicture(dir.Path("nothing.png"));
    SavePicture(dir.Path("nothing"));
    // Nothing to save: no box, no file.
    EXPECT_TRUE(boxes->boxes.empty());
    EXPECT_TRUE(FolderEntries(dir.Path("")).isEmpty());
}

TEST_F(SavingTest, SaveViewWritesTheZoomedScrolledViewWithoutScrollBars)
{
    const int picW = 1000, picH = 800;
    OpenFile(dir.Write("in.png", EncodeWithQt(PositionPicture(picW, picH), "png")));
    TImageViewer* viewer = Form1->ImageViewer1;
    // At zoom 2 the picture measures 2000 x 1600, larger than the 937 x 633 view both ways, so
    // both bars are needed.
    viewer->BitmapScale = 2.0f;
    viewer->ScrollBy(-300, -200);
    ASSERT_TRUE(ViewerWidget()->HorzBar()->isVisible());
    ASSERT_TRUE(ViewerWidget()->VertBar()->isVisible());
    // Stays empty if the dialog never opens, and an empty optional does not equal false, so the
    // check below also proves that the callback ran.
    std::optional<bool> barsDuringDialog;
    // The snapshot is taken before the dialog opens: what happens to the view meanwhile is not in it.
    dialogs->whileOpen = [&] {
        barsDuringDialog = BarsShown();
        // Scrolling back moves the view by 150 x 100 picture pixels. That is about 38 levels of
        // red, far beyond the tolerance of 2, so a snapshot taken too late would show.
        viewer->ScrollBy(300, 200);
    };

    SaveView(dir.Path("view.png"));
    EXPECT_EQ(barsDuringDialog, false);
    EXPECT_EQ(fName, S(dir.Path("view.png")));
    EXPECT_TRUE(boxes->boxes.empty());

    const qreal dpr = ViewerWidget()->devicePixelRatioF();
    // Makes sure a run meant for a scaled screen really has that scale, instead of passing at
    // scale 1.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_DOUBLE_EQ(dpr, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    const QImage shot = Decode(dir.Path("view.png"));
    // The size is in device pixels and halves round up: at a ratio of 1.5, 937 gives 1405.5 and so
    // 1406, and 633 gives 949.5 and so 950.
    ASSERT_EQ(shot.size(), QSize(std::lround(937 * dpr), std::lround(633 * dpr)));
    // Logical (x, y) of the view shows the picture at ((x + 300) / 2, (y + 200) / 2), also
    // where the scroll bars were (the right and bottom 16 pixels).
    for (auto [x, y] : {std::pair{5, 5}, {468, 316}, {930, 300}, {400, 628}, {932, 629}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        const QColor got = shot.pixelColor(static_cast<int>((x + 0.5) * dpr), static_cast<int>((y + 0.5) * dpr));
        // The halves convert between pixel indices and pixel centres. For x = 5 the picture column
        // is 305.5 / 2 - 0.5 = 152.25, so red should be about 152.25 * 255 / 999 = 38.9.
        const double px = (x + 0.5 + 300) / 2 - 0.5, py = (y + 0.5 + 200) / 2 - 0.5;
        EXPECT_NEAR(got.red(), px * 255 / (picW - 1), 2.0);
        EXPECT_NEAR(got.green(), py * 255 / (picH - 1), 2.0);
        EXPECT_NEAR(got.blue(), 100, 1.0);
    }
    EXPECT_TRUE(ViewerWidget()->HorzBar()->isVisible());
    EXPECT_TRUE(ViewerWidget()->VertBar()->isVisible());
    EXPECT_TRUE(viewer->ShowScrollBars.Get());
    EXPECT_EQ(viewer->BitmapScale.Get(), 2.0f);
}

TEST_F(SavingTest, SaveViewBringsTheBarsBackAfterFailureAndCancel)
{
    OpenFile(dir.Write("in.png", EncodeWithQt(TestPicture(1000, 800), "png")));
    ASSERT_TRUE(BarsShown());
    std::optional<bool> barsDuringMessage;
    // The bars are sampled while the message is open: they are still hidden then and return only
    // after it closes.
    boxes->whileOpen = [&] { barsDuringMessage = BarsShown(); };

    SaveView(dir.Path("view.txt"));
    ExpectOneSaveFailedMessage();
    EXPECT_EQ(barsDuringMessage, false);
    EXPECT_TRUE(BarsShown());

    // Clears the first message, so the empty list below speaks for the cancelled save alone.
    boxes->boxes.clear();
    dialogs->Cancel();
    Choose(Form1->Screen保存);
    EXPECT_TRUE(boxes->boxes.empty());
    EXPECT_TRUE(fName.IsEmpty());
    EXPECT_TRUE(BarsShown());
    EXPECT_EQ(FolderEntries(dir.Path("")), QStringList{"in.png"});
}
