// Long loads and saves: the work runs away from the windows' thread, a modal progress window
// shows after a moment and the main window keeps painting; Cancel gives the work up and leaves
// the picture, its label and the target file as they were, without a box.
#include "FormFixture.h"

#include "fmx/DesktopServices.h"
#include "fmx/QtString.h"
#include "fmx/os/WorkProgress.h"
#include "fmx/qt/ViewerWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

using namespace std::chrono_literals;

namespace {

String S(const QString& s) { return FromQString(s); }

// The work's progress with every report and question made slow.
class SlowedProgress final : public TWorkProgress {
public:
    SlowedProgress(TWorkProgress* Outer, std::chrono::milliseconds Delay) : outer_(Outer), delay_(Delay) {}
    bool Advance(std::int64_t Done, std::int64_t Total) override
    {
        std::this_thread::sleep_for(delay_);
        return !outer_ || outer_->Advance(Done, Total);
    }
    bool Wanted() override
    {
        std::this_thread::sleep_for(delay_);
        return !outer_ || outer_->Wanted();
    }

private:
    TWorkProgress* outer_;
    std::chrono::milliseconds delay_;
};

// The desktop's long-work service, with the work slowed down: a slow disk, a huge picture.
class SlowedWork final : public IFMXLongWorkService {
public:
    explicit SlowedWork(std::chrono::milliseconds Delay) : desktop_(NewDesktopLongWorkService()), delay_(Delay) {}
    void Run(const String& Text, const std::function<void()>& Work) override
    {
        desktop_->Run(Text, [&] {
            SlowedProgress slowed(CurrentWorkProgress(), delay_);
            const TWorkProgressScope scope(&slowed);
            Work();
        });
    }

private:
    std::shared_ptr<IFMXLongWorkService> desktop_;
    std::chrono::milliseconds delay_;
};

QProgressDialog* VisibleProgressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// What happens while a handler runs: the progress window as it was seen, and whether the main
// window painted while it showed. With Cancel set, Cancel is clicked once both have been seen.
class Observer final : public QObject {
public:
    Observer(QWidget* Viewer, bool Cancel) : viewer_(Viewer), cancel_(Cancel)
    {
        qApp->installEventFilter(this);
        QObject::connect(&tick_, &QTimer::timeout, [this] { Look(); });
        tick_.start(10);
    }
    ~Observer() override { qApp->removeEventFilter(this); }

    int windowsShown = 0;
    bool modal = false;
    QString label;
    int mostProgress = 0;
    int paintsWhileShown = 0;
    bool cancelled = false;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(Watched)) ++windowsShown;
        if (Event->type() == QEvent::Paint && Watched == viewer_ && VisibleProgressWindow()) ++paintsWhileShown;
        return false;
    }

private:
    void Look()
    {
        QProgressDialog* d = VisibleProgressWindow();
        if (!d) return;
        modal = d->windowModality() == Qt::ApplicationModal;
        label = d->labelText();
        mostProgress = std::max(mostProgress, d->value());
        if (paintsWhileShown == 0) viewer_->update();   // as when the window is uncovered
        if (cancel_ && !cancelled && paintsWhileShown > 0 && mostProgress > 0) {
            cancelled = true;
            d->findChild<QPushButton*>()->click();
        }
    }

    QWidget* viewer_;
    bool cancel_;
    QTimer tick_;
};

class LongWorkTest : public MainFormTest {
protected:
    void TearDown() override
    {
        TPlatformServices::Current()->AddPlatformService(IFMXLongWorkService::IID(), NewDesktopLongWorkService());
        MainFormTest::TearDown();
    }
    static void SlowDown(std::chrono::milliseconds Delay)
    {
        TPlatformServices::Current()->AddPlatformService(IFMXLongWorkService::IID(), std::make_shared<SlowedWork>(Delay));
    }
    static QWidget* Viewer() { return static_cast<TViewerWidget*>(Form1->ImageViewer1->Widget())->Viewport(); }
    QStringList Folder() const
    {
        return QDir(dir.Path(".")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

QImage Shown() { return Form1->ImageViewer1->Bitmap->Image(); }

} // namespace

TEST_F(LongWorkTest, AFastLoadShowsNoProgressWindow)
{
    // At once, and in about a tenth of a second (a row reported every millisecond): both well
    // within the half second after which the window shows, so no window flashes.
    const QString small = dir.Write("small.png", EncodeWithQt(TestPicture(64, 48), "png"));
    const QString quick = dir.Write("quick.jpg", EncodeWithQt(TestPicture(120, 80), "jpeg", 90));
    for (const auto& [file, size, delay] : {std::tuple{small, QSize(64, 48), 0ms}, std::tuple{quick, QSize(120, 80), 1ms}}) {
        SCOPED_TRACE(file.toStdString());
        if (delay > 0ms) SlowDown(delay);
        Observer observer(Viewer(), false);
        const auto start = std::chrono::steady_clock::now();
        OpenFile(file);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(Shown().size(), size);
        EXPECT_EQ(observer.windowsShown, 0) << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (delay > 0ms) {
            EXPECT_GE(took, 60ms) << "the slowed load was to take long enough for a window shown at once to show";
        }
        EXPECT_TRUE(boxes->boxes.empty());
    }
}

TEST_F(LongWorkTest, ASlowLoadShowsItsProgressWhileTheWindowPaintsAndThenThePicture)
{
    // A row reported every 10 ms: about two seconds for 200 rows.
    const QString file = dir.Write("slow.jpg", EncodeWithQt(TestPicture(300, 200), "jpeg", 90));
    SlowDown(10ms);
    Observer observer(Viewer(), false);
    OpenFile(file);
    EXPECT_EQ(Shown().size(), QSize(300, 200));
    EXPECT_EQ(Form1->Label3->Text.Get(), S(file));
    EXPECT_EQ(observer.windowsShown, 1);
    EXPECT_TRUE(observer.modal);
    EXPECT_TRUE(observer.label.contains("slow.jpg")) << observer.label.toStdString();
    EXPECT_GT(observer.mostProgress, 0);
    EXPECT_GT(observer.paintsWhileShown, 0);
    EXPECT_EQ(VisibleProgressWindow(), nullptr);
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(LongWorkTest, CancelLeavesThePictureAndItsLabelAsTheyWereWithoutABox)
{
    const QString first = dir.Write("first.png", EncodeWithQt(TestPicture(64, 48), "png"));
    OpenFile(first);
    const QImage before = Shown();
    const QString slow = dir.Write("slow.jpg", EncodeWithQt(TestPicture(300, 400), "jpeg", 90));
    SlowDown(10ms);
    const auto start = std::chrono::steady_clock::now();
    Observer observer(Viewer(), true);
    OpenFile(slow);
    EXPECT_TRUE(observer.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the load went on to its end";
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(Form1->Label3->Text.Get(), S(first));
    EXPECT_TRUE(boxes->boxes.empty());
    EXPECT_EQ(VisibleProgressWindow(), nullptr);

    // The next open works as ever.
    TPlatformServices::Current()->AddPlatformService(IFMXLongWorkService::IID(), NewDesktopLongWorkService());
    OpenFile(slow);
    EXPECT_EQ(Shown().size(), QSize(300, 400));
}

TEST_F(LongWorkTest, ASlowSaveShowsItsProgressAndCancelKeepsTheOldFileLeavingNothingBehind)
{
    // A tall picture: its rows are reported 32 at a time.
    OpenFile(dir.Write("tall.png", EncodeWithQt(TestPicture(100, 2400), "png")));
    const QByteArray old = "the old file";
    const QString target = dir.Write("old.png", old);
    const QStringList folder = Folder();
    SlowDown(20ms);
    Observer observer(Viewer(), true);
    dialogs->Confirm(S(target));
    Choose(Form1->MenuItem2);
    EXPECT_TRUE(observer.cancelled);
    EXPECT_TRUE(observer.label.contains("old.png")) << observer.label.toStdString();
    EXPECT_TRUE(boxes->boxes.empty());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_EQ(Folder(), folder);
}

TEST_F(LongWorkTest, ASlowSaveThatFinishesWritesThePicture)
{
    OpenFile(dir.Write("tall.png", EncodeWithQt(TestPicture(100, 2400), "png")));
    const QString target = dir.Path("new.png");
    SlowDown(20ms);
    Observer observer(Viewer(), false);
    dialogs->Confirm(S(target));
    Choose(Form1->MenuItem2);
    EXPECT_EQ(observer.windowsShown, 1);
    EXPECT_TRUE(boxes->boxes.empty());
    QImage written(target);
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), Shown().convertToFormat(QImage::Format_RGB32));
}

TEST_F(MainFormTest, AGivenUpHandlerShowsNoBox)
{
    Form1->MenuItem4->OnClick = [](TObject*) { throw EAbort(u"操作は中止されました"); };
    Choose(Form1->MenuItem4);
    EXPECT_TRUE(boxes->boxes.empty());
    Form1->MenuItem4->OnClick = nullptr;
}
