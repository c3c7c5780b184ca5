// The cost of one pan frame of the image viewer: a drag step (ScrollBy) and the repaint of what
// the viewer shows, for a 6000 x 4000 picture at the initial zoom, in the main window's viewer
// (937 x 633) and in a viewer the size of a 4K screen (3840 x 2160). Each is printed beside a
// plain unscaled copy of the same area (the cheapest frame there can be) and against its frame
// budget. Run: QT_QPA_PLATFORM=offscreen bench/pan_frame_bench
#include "fmx/ExtCtrls.h"
#include "fmx/qt/ViewerWidget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr float kInitialScale = 1.35999965667725f;

QImage Picture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF);
    }
    return img;
}

// Median of Frames timings of Frame, in milliseconds, after a few frames of warming up.
double MedianMs(int Frames, const std::function<void(int)>& Frame)
{
    for (int i = 0; i < 5; ++i) Frame(i);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(Frames));
    for (int i = 0; i < Frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        Frame(i);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(ms.begin(), ms.begin() + Frames / 2, ms.end());
    return ms[static_cast<std::size_t>(Frames / 2)];
}

struct Case {
    const char* name;
    int w, h, frames;
    double targetMs;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QImage picture = Picture(6000, 4000);

    std::printf("%-10s %7s %15s %16s %7s %12s %10s\n", "viewer", "frames", "pan frame (ms)", "plain copy (ms)",
                "ratio", "target (ms)", "of target");
    for (const Case& c : {Case{"937x633", 937, 633, 400, 4.0}, Case{"3840x2160", 3840, 2160, 100, 16.0}}) {
        TImageViewer viewer(nullptr);
        viewer.SetBounds(0, 0, static_cast<float>(c.w), static_cast<float>(c.h));
        viewer.Bitmap->SetImage(picture);
        viewer.BitmapScale = kInitialScale;
        auto* widget = static_cast<TViewerWidget*>(viewer.Widget());
        QWidget* area = widget->Viewport();
        QImage frame(area->size(), QImage::Format_ARGB32_Premultiplied);

        // A drag that goes back and forth by a few pixels, far from the edges.
        viewer.ScrollBy(-1000, -1000);
        const double pan = MedianMs(c.frames, [&](int i) {
            const float d = (i / 20) % 2 ? 3.0f : -3.0f;
            viewer.ScrollBy(d, d / 2);
            area->render(&frame);
        });
        // The frame must show the picture, or the figures measure nothing.
        if (qAlpha(frame.pixel(frame.width() / 2, frame.height() / 2)) != 255) {
            std::fprintf(stderr, "%s: the viewer painted nothing\n", c.name);
            return 1;
        }
        const double copy = MedianMs(c.frames, [&](int i) {
            QPainter p(&frame);
            p.drawImage(QPoint(0, 0), picture, QRect(1000 + i % 40, 1000 + i % 40, frame.width(), frame.height()));
        });
        std::printf("%-10s %7d %15.2f %16.2f %7.1f %12.0f %10.2f\n", c.name, c.frames, pan, copy, pan / copy,
                    c.targetMs, pan / c.targetMs);
    }
    return 0;
}
