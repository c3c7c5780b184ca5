// Saving a photo-sized picture, side by side in one run: Qt's PNG writer straight into the
// file (the baseline: the same encoding without the temporary file, the write-through and
// the rename), and TBitmap::SaveToFile as PNG, JPEG and GIF. Prints the median time of each and its ratio to the
// baseline. Usage: save_bench [FOLDER] (default: a temporary folder).
#include "fmx/Graphics.h"
#include "fmx/QtString.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// Smooth colour fields with a little grain, like a photograph.
QImage PhotoLike(int w, int h)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> grain(-6, 6);
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            auto c = [&](double f) { return std::clamp(static_cast<int>(f) + grain(random), 0, 255); };
            line[x] = qRgb(c(128 + 100 * std::sin(6 * u + 2 * v)), c(128 + 90 * std::cos(4 * v - 3 * u)),
                           c(60 + 150 * u * v));
        }
    }
    return img;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    TBitmap bitmap;
    bitmap.SetImage(PhotoLike(3000, 2000));
    // The same with alpha falling from opaque at the left to clear at the right.
    QImage soft = PhotoLike(3000, 2000);
    for (int y = 0; y < soft.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(soft.scanLine(y));
        for (int x = 0; x < soft.width(); ++x) line[x] = qPremultiply(qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 255 - x * 255 / soft.width()));
    }
    TBitmap translucent;
    translucent.SetImage(soft);

    struct Variant {
        const char* name;
        std::function<void()> run;
        std::vector<double> ms;
    };
    std::vector<Variant> variants = {
        {"Qt PNG writer into the file", [&] {
             QImageWriter(folder + "/direct.png", "png").write(bitmap.Image().convertToFormat(QImage::Format_RGB32));
         }, {}},
        {"SaveToFile .png", [&] { bitmap.SaveToFile(FromQString(folder + "/saved.png")); }, {}},
        {"SaveToFile .jpg", [&] { bitmap.SaveToFile(FromQString(folder + "/saved.jpg")); }, {}},
        {"SaveToFile .gif", [&] { bitmap.SaveToFile(FromQString(folder + "/saved.gif")); }, {}},
        {"Qt PNG writer, translucent", [&] { QImageWriter(folder + "/direct-soft.png", "png").write(soft); }, {}},
        {"SaveToFile .png, translucent", [&] { translucent.SaveToFile(FromQString(folder + "/saved-soft.png")); }, {}},
    };
    const int rounds = 7;
    for (int r = 0; r < rounds; ++r)
        for (auto& v : variants) {   // interleaved, so that drift hits every variant alike
            const auto t0 = std::chrono::steady_clock::now();
            v.run();
            v.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    std::printf("3000 x 2000 picture, %d rounds, files in %s\n", rounds, qPrintable(folder));
    const double base = Median(variants[0].ms);
    for (const auto& v : variants)
        std::printf("%-30s %8.1f ms  %5.2fx\n", v.name, Median(v.ms), Median(v.ms) / base);
    std::printf("translucent PNG: ours %lld bytes, Qt's %lld bytes\n", QFileInfo(folder + "/saved-soft.png").size(),
                QFileInfo(folder + "/direct-soft.png").size());
    return 0;
}
