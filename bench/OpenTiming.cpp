#include "OpenTiming.h"

#include "BenchInputs.h"
#include "Unit1.h"
#include "fmx/Platform.h"
#include "fmx/qt/ViewerWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// How long a person takes to choose a file: the dialog stays open this long, its event loop
// running, before it is answered. Not part of the time measured.
constexpr int kChoosingMs = 1000;

// The open dialog as a user answers it: the next file, confirmed after kChoosingMs. The moment
// it returns is the moment Return was pressed.
class AnsweringDialog final : public IFMXFileDialogService {
public:
    QString next;
    Clock::time_point answered;
    bool Execute(TFileDialogKind, String& FileName) override
    {
        QElapsedTimer open;
        open.start();
        while (open.elapsed() < kChoosingMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        FileName = String(next.toStdString());
        answered = Clock::now();
        return true;
    }
};

// Notes the viewport's first paint of a picture other than the one it showed before.
class PaintWatch final : public QObject {
public:
    qint64 shownKey = 0;
    bool painted = false;
    Clock::time_point paintStart;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !painted) {
            const qint64 key = Form1->ImageViewer1->Bitmap->Image().cacheKey();
            if (key != shownKey) {
                painted = true;
                shownKey = key;
                paintStart = Clock::now();
            }
        }
        return false;
    }
};

} // namespace

// The child: the program's form, then each file opened through the open command until the
// viewer has painted it. Prints, per open, "total decode-and-layout paint" in milliseconds.
int RunOpens(int argc, char** argv, int first)
{
    Application->Initialize();
    auto dialog = std::make_shared<AnsweringDialog>();
    TPlatformServices::Current()->AddPlatformService(IFMXFileDialogService::IID(), dialog);
    Application->CreateForm(&Form1);
    Application->CreateRecordedForms();
    Form1->Show();
    // Let the window appear and settle before the first open.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // The widget class has no meta-object of its own: found by its C++ type.
    TViewerWidget* viewer = dynamic_cast<TViewerWidget*>(Form1->ImageViewer1->Widget());
    for (QWidget* w : Form1->ImageViewer1->Widget()->findChildren<QWidget*>())
        if (!viewer) viewer = dynamic_cast<TViewerWidget*>(w);
    if (!viewer) {
        std::fprintf(stderr, "no viewer widget\n");
        return 1;
    }
    PaintWatch watch;
    viewer->Viewport()->installEventFilter(&watch);
    for (int i = first; i < argc; ++i) {
        dialog->next = QString::fromLocal8Bit(argv[i]);
        watch.painted = false;
        Form1->Open->Action()->trigger();
        while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The paint and its flush run inside the call that delivered the paint event.
        QCoreApplication::processEvents();
        const Clock::time_point end = Clock::now();
        if (Form1->Label3->Text != String(dialog->next.toStdString())) {
            std::fprintf(stderr, "the open of %s did not finish\n", argv[i]);
            return 1;
        }
        std::printf("%.2f %.2f %.2f\n", MsBetween(dialog->answered, end), MsBetween(dialog->answered, watch.paintStart),
                    MsBetween(watch.paintStart, end));
        std::fflush(stdout);
    }
    Application->DestroyForms();
    return 0;
}

// The last of Files' opens, in a fresh child process.
OpenTimes TimeLastOpen(const QStringList& Files)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), QStringList{"--opens"} + Files);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "the child failed\n");
        std::exit(1);
    }
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> f = lines.back().split(' ');
    if (lines.size() != Files.size() || f.size() != 3) {
        std::fprintf(stderr, "the child printed %lld lines\n", static_cast<long long>(lines.size()));
        std::exit(1);
    }
    return {f[0].toDouble(), f[1].toDouble(), f[2].toDouble()};
}

// Wall time of a whole process, in milliseconds.
double TimeProcess(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const Clock::time_point start = Clock::now();
    p.start(Program, Args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(Program));
        std::exit(1);
    }
    return MsBetween(start, Clock::now());
}

// Ours and the reference alternately, Rounds times after one warming round of each; the ratio
// per round.
void Compare(const char* Name, int Rounds, const QStringList& Opens, const QString& Reference,
             const QStringList& ReferenceArgs, double Target)
{
    std::vector<double> ours, ref, ratio, before, paint;
    TimeLastOpen(Opens);
    TimeProcess(Reference, ReferenceArgs);
    for (int r = 0; r < Rounds; ++r) {
        const OpenTimes o = TimeLastOpen(Opens);
        const double t = TimeProcess(Reference, ReferenceArgs);
        ours.push_back(o.total);
        before.push_back(o.beforePaint);
        paint.push_back(o.paint);
        ref.push_back(t);
        ratio.push_back(o.total / t);
    }
    PrintPaired(Name, Paired{StatsOf(ours), StatsOf(ref), StatsOf(ratio)}, Target);
    std::printf("  of which Return to the first paint %s ms, the paint %s ms\n", Range(StatsOf(before)).c_str(),
                Range(StatsOf(paint)).c_str());
}
