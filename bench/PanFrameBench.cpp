// Drawing a big photograph in the image viewer, through the window's real backing store:
// - one pan frame (a drag step and the repaint it causes) in the main window's viewer
//   (937 x 633) and in a 4K one (3840 x 2160), beside a full repaint of the same view;
// - zoomed out: the longest wheel step on the way from the initial zoom down to 0.1, the frame
//   cost once the reduced copies exist beside a plain bilinear frame of the same view, and how
//   evenly a fine checkerboard shows (PSNR against its box-filtered average, even grey).
// - through a wide-gamut display profile beside none: pan frames, full repaints, the first frame
//   of a picture just opened and wheel steps (at once after an open, and after the picture has
//   been shown for 0.3 s) of two viewers of the same picture, one drawn through the profile and
//   one as it is, measured alternately.
// Run: bench/pan_frame_bench [--cache DIR] [--display-profile: only the rows through the profile]
//      [--steps: each wheel step through the profile beside none]
// (Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise).
#include "BenchInputs.h"
#include "fmx/ExtCtrls.h"
#include "fmx/Startup.h"
#include "fmx/codecs/DisplayColours.h"
#include "fmx/qt/DisplayProfile.h"
#include "fmx/qt/ViewerWidget.h"
#include "samples/SampleProfiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace {

constexpr float kInitialScale = 1.35999965667725f;

// --steps: each wheel step's time through the profile and without it.
bool gEachStep = false;

// A viewer shown in its own window, as the form shows it.
struct ShownViewer {
    TImageViewer viewer{nullptr};
    TViewerWidget* widget;
    ShownViewer(int W, int H, const QImage& Picture, float Scale)
    {
        viewer.SetBounds(0, 0, static_cast<float>(W), static_cast<float>(H));
        viewer.Bitmap->SetImage(Picture);
        viewer.BitmapScale = Scale;
        widget = static_cast<TViewerWidget*>(viewer.Widget());
        widget->show();
        Settle();
    }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Waits (at most 5 s) until the viewer draws from a reduced copy.
    bool WaitForReducedCopy()
    {
        QElapsedTimer t;
        t.start();
        while (&widget->Source() == &viewer.Bitmap->Image() && t.elapsed() < 5000) QApplication::processEvents();
        Settle();
        return &widget->Source() != &viewer.Bitmap->Image();
    }
    QImage Frame() const { return widget->Viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }
};

std::vector<double> Repeat(int N, const std::function<void(int)>& Work)
{
    for (int i = 0; i < 5; ++i) Work(i);
    std::vector<double> ms;
    for (int i = 0; i < N; ++i) ms.push_back(TimeMs([&] { Work(i); }));
    return ms;
}

// A drag that goes back and forth by Step pixels (half that vertically), far from the edges.
void Pan(ShownViewer& V, int Frames, float Step, double Target)
{
    V.viewer.ScrollBy(-1500, -1500);
    ShownViewer::Settle();
    const Stats pan = StatsOf(Repeat(Frames, [&](int i) {
        const float d = (i / 20) % 2 ? Step : -Step;
        V.viewer.ScrollBy(d, d / 2);
        QApplication::processEvents();
    }));
    const Stats full = StatsOf(Repeat(Frames / 4, [&](int) { V.widget->Viewport()->repaint(); }));
    char name[64];
    std::snprintf(name, sizeof name, "pan frame %dx%d, %.0f px steps", V.widget->Viewport()->width(),
                  V.widget->Viewport()->height(), Step);
    std::printf("%-40s %-24s %-24s <=%-6.1f %s\n", name, Range(pan, 2).c_str(), Range(full, 2).c_str(), Target,
                pan.median <= Target ? "yes" : "NO");
}

bool Flag(int argc, char** argv, const char* Name)
{
    for (int i = 1; i < argc; ++i)
        if (QString(argv[i]) == Name) return true;
    return false;
}

QImage Checkerboard(int W, int H)
{
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) line[x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    return img;
}

// PSNR of the picture's part of Frame (its middle, away from the edges) against even grey.
double PsnrAgainstGrey(const QImage& Frame, const QRect& Picture)
{
    const QRect inner = Picture.adjusted(4, 4, -4, -4) & Frame.rect();
    double sum = 0;
    long n = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb p = Frame.pixel(x, y);
            for (int c : {qRed(p), qGreen(p), qBlue(p)}) {
                sum += (c - 127.5) * (c - 127.5);
                ++n;
            }
        }
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// A plain bilinear frame: the whole picture scaled into the view, as the viewer places it.
void PlainFrame(QImage& Out, const QImage& Picture, const TViewerGeometry& G)
{
    QPainter p(&Out);
    p.fillRect(Out.rect(), Qt::gray);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.translate(std::round(G.PictureOrigin().X), std::round(G.PictureOrigin().Y));
    p.scale(G.Scale(), G.Scale());
    p.drawImage(QPointF(0, 0), Picture);
}

QRect PictureRect(const TViewerGeometry& G, const QImage& Picture)
{
    return QRectF(G.PictureOrigin().X, G.PictureOrigin().Y, Picture.width() * G.Scale(), Picture.height() * G.Scale())
        .toRect();
}

// The profile published for every screen: whatever Bytes holds when a viewer first draws. No
// change is announced, so each viewer keeps the conversion it found then.
class BenchProfile final : public TDisplayProfileSource {
public:
    explicit BenchProfile(const QByteArray* Bytes) : bytes_(Bytes) {}
    QByteArray Profile(const QScreen*) override { return *bytes_; }

private:
    const QByteArray* bytes_;
};

// Pan frames (Step pixels, back and forth) of Profiled beside Plain, a block of 20 frames each
// in turn.
void PanBeside(ShownViewer& Profiled, ShownViewer& Plain, float Step, double Target)
{
    for (ShownViewer* v : {&Profiled, &Plain}) {
        v->viewer.ScrollBy(-1500, -1500);
        ShownViewer::Settle();
    }
    const auto block = [&](ShownViewer& V, int& Frame) {
        for (int i = 0; i < 20; ++i, ++Frame) {
            const float d = (Frame / 20) % 2 ? Step : -Step;
            V.viewer.ScrollBy(d, d / 2);
            QApplication::processEvents();
        }
    };
    int a = 0, b = 0;
    Paired p = MeasurePaired(30, [&] { block(Profiled, a); }, [&] { block(Plain, b); });
    // Per frame.
    for (Stats* s : {&p.ours, &p.reference}) s->median /= 20, s->min /= 20, s->max /= 20;
    char name[64];
    std::snprintf(name, sizeof name, "pan %dx%d, %.0f px, profile / none", Profiled.widget->Viewport()->width(),
                  Profiled.widget->Viewport()->height(), Step);
    PrintPaired(name, p, Target);
}

// The wheel steps from the initial zoom down to 0.1, in Profiled and in Plain by turns; When
// says when they start.
void WheelBeside(ShownViewer& Profiled, ShownViewer& Plain, const char* When)
{
    std::vector<double> ours, theirs, ratio;
    // A turn that finds Handled set is left to others: each starts unhandled.
    const auto turn = [](ShownViewer& V) {
        bool handled = false;
        V.viewer.MouseWheel({}, -120, handled);
        QApplication::processEvents();
    };
    while (Profiled.viewer.BitmapScale.Get() > 0.11f) {
        const double a = TimeMs([&] { turn(Profiled); });
        const double b = TimeMs([&] { turn(Plain); });
        ours.push_back(a);
        theirs.push_back(b);
        ratio.push_back(a / b);
        if (gEachStep) std::printf("  step to %.3f: %.1f / %.1f\n", Profiled.viewer.BitmapScale.Get(), a, b);
    }
    const Paired p{StatsOf(ours), StatsOf(theirs), StatsOf(ratio)};
    char name[64];
    std::snprintf(name, sizeof name, "wheel %dx%d to 0.1 %s, profile / none", Profiled.widget->Viewport()->width(),
                  Profiled.widget->Viewport()->height(), When);
    PrintPaired(name, p, 1.2);
    std::printf("  longest step with the profile %.2f ms, without %.2f ms\n", p.ours.max, p.reference.max);
}

// A picture opened in Profiled and in Plain by turns (Photo and its mirror image alternately,
// so that each open is of another picture than the one shown), with its first frame.
void OpenBeside(ShownViewer& Profiled, ShownViewer& Plain, const QImage& Photo)
{
    const QImage mirrored = Photo.mirrored(true, false);
    int a = 0, b = 0;
    const auto open = [&](ShownViewer& V, int& Count) {
        V.viewer.Bitmap->SetImage(Count++ % 2 ? Photo : mirrored);
        QApplication::processEvents();
    };
    const Paired p = MeasurePaired(10, [&] { open(Profiled, a); }, [&] { open(Plain, b); });
    char name[64];
    std::snprintf(name, sizeof name, "open, first frame %dx%d, profile / none", Profiled.widget->Viewport()->width(),
                  Profiled.widget->Viewport()->height());
    PrintPaired(name, p, 1.2);
}

// Through a wide-gamut display profile (Adobe RGB's primaries) beside none, in the main window's
// viewer and in a 4K one.
void ThroughAProfile(const QImage& Photo)
{
    std::printf("\nthrough a wide-gamut display profile beside none\n");
    {
        const TDisplayColours colours(WideGamutProfile());
        QImage out(Photo.size(), Photo.format());
        const int w = Photo.width();
        const Stats one = StatsOf(Repeat(5, [&](int) {
            for (int y = 0; y < Photo.height(); ++y) colours.Convert(Photo.constScanLine(y), out.scanLine(y), w);
        }));
        const Stats two = StatsOf(Repeat(5, [&](int) { colours.ConvertAreas(Photo, out, {Photo.rect()}); }));
        std::printf("conversion of the picture (%s): %.2f ns a pixel on one thread, %.1f ms on two\n",
                    colours.ByTables() ? "tables" : "LittleCMS", one.median * 1e6 / (double(w) * Photo.height()),
                    two.median);
    }
    PrintHeader();
    QByteArray published;
    SetDisplayProfileSource(std::make_unique<BenchProfile>(&published));
    for (const QSize size : {QSize(937, 633), QSize(3840, 2160)}) {
        published = WideGamutProfile();
        ShownViewer profiled(size.width(), size.height(), Photo, kInitialScale);
        published.clear();
        ShownViewer plain(size.width(), size.height(), Photo, kInitialScale);
        PanBeside(profiled, plain, 3, 1.2);
        PanBeside(profiled, plain, 16, 1.2);
        const Paired full = MeasurePaired(
            20, [&] { profiled.widget->Viewport()->repaint(); }, [&] { plain.widget->Viewport()->repaint(); });
        char name[64];
        std::snprintf(name, sizeof name, "full repaint %dx%d, profile / none", size.width(), size.height());
        PrintPaired(name, full, 1.2);
        OpenBeside(profiled, plain, Photo);
        WheelBeside(profiled, plain, "at once");
        // A picture opened and looked at for a moment before the wheel turns: the time a viewer
        // has to prepare between events.
        const QImage another = Photo.mirrored(false, true);
        for (ShownViewer* v : {&profiled, &plain}) {
            v->viewer.BitmapScale = kInitialScale;
            v->viewer.Bitmap->SetImage(another);
            QApplication::processEvents();
        }
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 300) QApplication::processEvents();
        WheelBeside(profiled, plain, "after 0.3 s");
    }
    SetDisplayProfileSource(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The program's own application object, with its style.
    const auto app = StartApplication();
    const BenchInputs in = PrepareInputs(CacheFolder(argc, argv));
    const QImage photo = BenchPhoto(in);
    std::printf("picture: %s, 6000x4000\n", qPrintable(in.source));
    gEachStep = Flag(argc, argv, "--steps");
    if (Flag(argc, argv, "--display-profile")) {
        ThroughAProfile(photo);
        return 0;
    }
    std::printf("\n");

    std::printf("%-40s %-24s %-24s %-8s %s\n", "work", "ms: median [range]", "full repaint ms", "target", "met");
    {
        ShownViewer v(937, 633, photo, kInitialScale);
        Pan(v, 400, 3, 1.0);
        Pan(v, 400, 16, 1.0);
    }
    {
        ShownViewer v(3840, 2160, photo, kInitialScale);
        Pan(v, 100, 3, 8.0);
        Pan(v, 100, 16, 8.0);
    }

    std::printf("\n");
    {
        ShownViewer v(937, 633, photo, kInitialScale);
        std::vector<double> steps;
        bool handled = false;
        while (v.viewer.BitmapScale.Get() > 0.11f) {
            handled = false;
            steps.push_back(TimeMs([&] {
                v.viewer.MouseWheel({}, -120, handled);
                QApplication::processEvents();
            }));
        }
        const Stats s = StatsOf(steps);
        std::printf("wheel steps from %.2f to %.2f (%zu), each with its repaint: %s ms; longest <= 30: %s\n",
                    kInitialScale, v.viewer.BitmapScale.Get(), steps.size(), Range(s, 2).c_str(),
                    s.max <= 30 ? "yes" : "NO");
        if (!v.WaitForReducedCopy()) std::printf("the reduced copies never came\n");
    }
    for (float zoom : {0.5f, 0.3f, 0.1f}) {
        ShownViewer v(937, 633, photo, zoom);
        v.WaitForReducedCopy();
        QImage frame(v.widget->Viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        const Paired p = MeasurePaired(
            60, [&] { v.widget->Viewport()->render(&frame); }, [&] { PlainFrame(frame, photo, v.viewer.Geometry()); });
        char name[64];
        std::snprintf(name, sizeof name, "frame at zoom %.1f / plain bilinear", zoom);
        PrintPaired(name, p, 1.2);
    }
    ThroughAProfile(photo);
    const QImage checker = Checkerboard(6000, 4000);
    for (float zoom : {0.5f, 0.3f, 0.1f}) {
        ShownViewer v(937, 633, checker, zoom);
        v.WaitForReducedCopy();
        QImage plain(v.widget->Viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        PlainFrame(plain, checker, v.viewer.Geometry());
        const QRect r = PictureRect(v.viewer.Geometry(), checker);
        const double ours = PsnrAgainstGrey(v.Frame(), r);
        std::printf("1-px checkerboard at zoom %.1f: PSNR %.1f dB against even grey (plain bilinear %.1f dB); "
                    ">= 30: %s\n",
                    zoom, ours, PsnrAgainstGrey(plain, r), ours >= 30 ? "yes" : "NO");
    }
    return 0;
}
