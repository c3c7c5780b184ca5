// Open to view: from Return in the open dialog to the new picture painted, in the program's own
// application object and form (the open command through a scripted dialog), beside the same
// file decoded by djpeg and by a plain libpng program, each as a whole process.
// Each dialog stays open for a second before it is answered, as a person takes a while to choose.
//   cold: the first open of a fresh process;
//   warm: the fifth open in a row, alternating with a second file of the same size, or after a
//         smaller and a larger picture.
// Run under a display (source scripts/display.sh): bench/open_to_view_bench [--cache DIR]
// One open sequence alone, for a profiler: bench/open_to_view_bench --opens FILE...
#include "BenchInputs.h"
#include "OpenTiming.h"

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
    Compare("PNG 6000x4000 open to view, cold / libpng", kRounds, {in.png24}, libpng, {in.png24}, 0.6);
    Compare("PNG 5th open, same size alternating / libpng", kRounds, {in.png24, pngB, in.png24, pngB, in.png24}, libpng,
            {in.png24}, 0.6);
    Compare("PNG 5th open, after smaller and larger / libpng", kRounds,
            {pngSmall, pngLarge, pngSmall, pngLarge, in.png24}, libpng, {in.png24}, 0.6);
    return 0;
}
