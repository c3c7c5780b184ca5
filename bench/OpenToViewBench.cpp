// Open to view: from Return in the open dialog to the new picture painted, in the program's own
// application object and form (the open command through a scripted dialog), beside the same
// file decoded by djpeg and by a plain libpng program, each as a whole process.
// Each dialog stays open for a second before it is answered, as a person takes a while to choose.
//   cold: the first open of a fresh process;
//   warm: the fifth open in a row, alternating with a second file of the same size, or after a
//         smaller and a larger picture.
//   through a display profile: the cold opens again with a wide-gamut display profile
//         published for the screen, beside the same opens without one.
// Run under a display (source scripts/display.sh): bench/open_to_view_bench [--cache DIR]
// One open sequence alone, for a profiler: bench/open_to_view_bench --opens FILE...
#include "BenchInputs.h"
#include "Unit1.h"
#include "fmx/Platform.h"
#include "fmx/qt/DisplayProfile.h"
#include "fmx/qt/ViewerWidget.h"
#include "samples/SampleProfiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QTransform>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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

// Set in a child's environment: the screen has a wide-gamut display profile.
constexpr char kProfiled[] = "OPEN_TO_VIEW_WIDE_GAMUT_DISPLAY";

// The profile published for every screen.
class PublishedProfile final : public TDisplayProfileSource {
public:
    QByteArray bytes;
    QByteArray Profile(const QScreen*) override { return bytes; }
};

// The child: the program's form, then each file opened through the open command until the
// viewer has painted it. Prints, per open, "total decode-and-layout paint" in milliseconds.
int RunOpens(int argc, char** argv, int first)
{
    Application->Initialize();
    if (qEnvironmentVariableIsSet(kProfiled)) {
        auto published = std::make_unique<PublishedProfile>();
        published->bytes = WideGamutProfile();
        SetDisplayProfileSource(std::move(published));
    }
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

struct OpenTimes {
    double total = 0, beforePaint = 0, paint = 0;
};

// The last of Files' opens, in a fresh child process (with a display profile when Profiled).
OpenTimes TimeLastOpen(const QStringList& Files, bool Profiled = false)
{
    QProcess p;
    if (Profiled) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kProfiled, "1");
        p.setProcessEnvironment(env);
    }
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

// Opens with a display profile beside the same opens without, Rounds times after one warming
// round of each; the ratio per round.
void CompareProfiled(const char* Name, int Rounds, const QStringList& Opens, double Target)
{
    std::vector<double> ours, plain, ratio, paint, plainPaint;
    TimeLastOpen(Opens, true);
    TimeLastOpen(Opens, false);
    for (int r = 0; r < Rounds; ++r) {
        const OpenTimes a = TimeLastOpen(Opens, true), b = TimeLastOpen(Opens, false);
        ours.push_back(a.total);
        plain.push_back(b.total);
        ratio.push_back(a.total / b.total);
        paint.push_back(a.paint);
        plainPaint.push_back(b.paint);
    }
    PrintPaired(Name, Paired{StatsOf(ours), StatsOf(plain), StatsOf(ratio)}, Target);
    std::printf("  of which the first paint %s ms with the profile, %s ms without\n", Range(StatsOf(paint)).c_str(),
                Range(StatsOf(plainPaint)).c_str());
}

// A variant of the benchmark's photograph, kept in the cache folder: mirrored (a different
// picture of the same size) and scaled to Size.
QString Variant(const QString& Folder, const BenchInputs& In, const char* Name, const char* Format, QSize Size)
{
    const QString path = Folder + "/" + Name;
    if (QFileInfo::exists(path)) return path;
    QImage img = BenchPhoto(In).mirrored(true, false);
    if (img.size() != Size) img = img.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImageWriter w(path + ".part", Format);
    w.setQuality(std::strcmp(Format, "jpeg") == 0 ? 90 : -1);
    if (!w.write(img) || !QFile::rename(path + ".part", path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--opens") == 0) return RunOpens(argc, argv, 2);

    QCoreApplication app(argc, argv);
    const QString folder = CacheFolder(argc, argv);
    const BenchInputs in = PrepareInputs(folder);
    const QString jpegB = Variant(folder, in, "mirrored-6000x4000.jpg", "jpeg", {6000, 4000});
    const QString jpegSmall = Variant(folder, in, "small-3000x2000.jpg", "jpeg", {3000, 2000});
    const QString pngB = Variant(folder, in, "mirrored-6000x4000.png", "png", {6000, 4000});
    const QString pngSmall = Variant(folder, in, "small-3000x2000.png", "png", {3000, 2000});
    const QString pngLarge = Variant(folder, in, "large-8000x5400.png", "png", {8000, 5400});
    const QString djpeg = "djpeg";
    const QString libpng = QCoreApplication::applicationDirPath() + "/libpng_decode";
    std::printf("inputs: %s\n        %s, %s\n\n", qPrintable(in.source), qPrintable(in.jpeg24), qPrintable(in.png24));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::printf("no DISPLAY: the form paints on Qt's offscreen platform (run under scripts/display.sh for X)\n\n");

    const QStringList djpegArgs{"-outfile", "/dev/null", in.jpeg24};
    PrintHeader();
    constexpr int kRounds = 5;
    Compare("JPEG 6000x4000 open to view, cold / djpeg", kRounds, {in.jpeg24}, djpeg, djpegArgs, 1.5);
    Compare("JPEG 5th open, same size alternating / djpeg", kRounds, {in.jpeg24, jpegB, in.jpeg24, jpegB, in.jpeg24},
            djpeg, djpegArgs, 1.3);
    Compare("JPEG 5th open, after smaller and larger / djpeg", kRounds,
            {jpegSmall, in.jpeg96, jpegSmall, in.jpeg96, in.jpeg24}, djpeg, djpegArgs, 1.3);
    CompareProfiled("JPEG 6000x4000 cold, display profile / none", kRounds, {in.jpeg24}, 1.1);
    CompareProfiled("JPEG 5th open, display profile / none", kRounds, {in.jpeg24, jpegB, in.jpeg24, jpegB, in.jpeg24},
                    1.1);
    Compare("PNG 6000x4000 open to view, cold / libpng", kRounds, {in.png24}, libpng, {in.png24}, 0.6);
    Compare("PNG 5th open, same size alternating / libpng", kRounds, {in.png24, pngB, in.png24, pngB, in.png24}, libpng,
            {in.png24}, 0.6);
    Compare("PNG 5th open, after smaller and larger / libpng", kRounds,
            {pngSmall, pngLarge, pngSmall, pngLarge, in.png24}, libpng, {in.png24}, 0.6);
    CompareProfiled("PNG 6000x4000 cold, display profile / none", kRounds, {in.png24}, 1.1);
    return 0;
}
