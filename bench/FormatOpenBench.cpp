// Open to view for the formats of phones, cameras and the web: a 12-megapixel photograph in each
// of them, from Return in the open dialog to the picture painted in the program's own form (as
// open_to_view_bench measures it), beside the format's own command-line decoder as a process.
//   cold: the first open of a fresh process;
//   warm: the fifth open in a row, alternating with a mirrored copy of the same size.
// The references write the decoded picture uncompressed where they can (PPM; y4m for
// heif-convert, which has no such output and so skips the conversion to RGB; PNG without
// compression for avifdec, whose y4m would skip it too).
// No packaged tool writes camera raw files: the RAW row's photograph is a DNG written as the
// tests write theirs (the sensor's mosaic, 16 bits a sample), developed by dcraw_emu -w.
// Run under a display (source scripts/display.sh): bench/format_open_bench [--cache DIR] [FORMAT...]
#include "BenchInputs.h"
#include "OpenTiming.h"
#include "tests/support/DngFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// How a format's files are made from a picture and decoded by its own tool. In the arguments,
// "{in}" is the input file and "{out}" the output file.
struct TFormatRow {
    const char* Name;
    const char* Extension;
    const char* SourceFormat;   // what the encoder reads: "png" or "ppm"
    const char* Encoder;   // none: the photograph is written as a DNG
    QStringList EncoderArgs;
    const char* Decoder;
    QStringList DecoderArgs;
    const char* DecodedExtension;
};

const std::vector<TFormatRow>& Rows()
{
    static const std::vector<TFormatRow> rows = {
        {"HEIC", "heic", "png", "heif-enc", {"-q", "85", "-o", "{out}", "{in}"},
         "heif-convert", {"--quiet", "{in}", "{out}"}, "y4m"},
        {"AVIF", "avif", "png", "avifenc", {"-j", "all", "-s", "6", "--min", "10", "--max", "30", "{in}", "{out}"},
         "avifdec", {"-j", "all", "--png-compress", "0", "{in}", "{out}"}, "png"},
        {"JPEG XL", "jxl", "png", "cjxl", {"{in}", "{out}", "-d", "1"}, "djxl", {"{in}", "{out}"}, "ppm"},
        {"JPEG 2000", "jp2", "ppm", "opj_compress", {"-i", "{in}", "-o", "{out}", "-r", "20"},
         "opj_decompress", {"-threads", "ALL_CPUS", "-i", "{in}", "-o", "{out}"}, "ppm"},
        {"RAW (DNG)", "dng", "png", nullptr, {}, "dcraw_emu", {"-w", "-Z", "{out}", "{in}"}, "ppm"},
    };
    return rows;
}

QStringList Filled(QStringList Args, const QString& In, const QString& Out)
{
    for (QString& a : Args) a.replace("{in}", In).replace("{out}", Out);
    return Args;
}

bool Run(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(Program), p.readAll().constData());
    return ok;
}

// The 12-megapixel photograph (4240 x 2832), and its mirror image, in the cache folder.
QString Source(const QString& Folder, const BenchInputs& In, bool Mirrored, const char* Format)
{
    const QString path = QString("%1/photo12-%2.%3").arg(Folder, Mirrored ? "b" : "a", Format);
    if (QFileInfo::exists(path)) return path;
    QImage img = BenchPhoto(In).scaled(4240, 2832, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (Mirrored) img = img.mirrored(true, false);
    if (!img.convertToFormat(QImage::Format_RGB888).save(path + ".part", Format) || !QFile::rename(path + ".part", path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

// The photograph in Row's format, made once by its encoder.
QString Encoded(const QString& Folder, const BenchInputs& In, const TFormatRow& Row, bool Mirrored)
{
    const QString path = QString("%1/photo12-%2.%3").arg(Folder, Mirrored ? "b" : "a", Row.Extension);
    if (QFileInfo::exists(path)) return path;
    const QString part = path + ".part." + Row.Extension;
    if (!Row.Encoder) {
        QImage scene(Source(Folder, In, Mirrored, Row.SourceFormat));
        QFile f(part);
        if (scene.isNull() || !f.open(QIODevice::WriteOnly) || f.write(MinimalDng(scene)) < 0 || !f.flush() ||
            !QFile::rename(part, path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        return path;
    }
    if (!Run(Row.Encoder, Filled(Row.EncoderArgs, Source(Folder, In, Mirrored, Row.SourceFormat), part)) ||
        !QFile::rename(part, path))
        std::exit(1);
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--opens") == 0) return RunOpens(argc, argv, 2);

    QCoreApplication app(argc, argv);
    const QString folder = CacheFolder(argc, argv);
    QStringList wanted;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cache") == 0) ++i;
        else wanted << QString(argv[i]).toLower();
    }
    const BenchInputs in = PrepareInputs(folder);
    std::printf("inputs: %s, 4240 x 2832\n\n", qPrintable(in.source));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::printf("no DISPLAY: the form paints on Qt's offscreen platform (run under scripts/display.sh for X)\n\n");

    PrintHeader();
    constexpr int kRounds = 5;
    for (const TFormatRow& row : Rows()) {
        if (!wanted.isEmpty() && !wanted.contains(QString(row.Extension))) continue;
        if ((row.Encoder && QStandardPaths::findExecutable(row.Encoder).isEmpty()) ||
            QStandardPaths::findExecutable(row.Decoder).isEmpty()) {
            std::printf("%s: %s or %s is not installed\n", row.Name, row.Encoder ? row.Encoder : "-", row.Decoder);
            continue;
        }
        const QString a = Encoded(folder, in, row, false), b = Encoded(folder, in, row, true);
        const QString decoded = folder + "/decoded." + row.DecodedExtension;
        const QStringList refArgs = Filled(row.DecoderArgs, a, decoded);
        const QByteArray cold = QByteArray(row.Name) + " 12 MP open to view, cold / " + row.Decoder;
        const QByteArray warm = QByteArray(row.Name) + " 5th open, same size alternating / " + row.Decoder;
        Compare(cold.constData(), kRounds, {a}, row.Decoder, refArgs, 1.5);
        Compare(warm.constData(), kRounds, {a, b, a, b, a}, row.Decoder, refArgs, 1.1);
        QFile::remove(decoded);
    }
    return 0;
}
