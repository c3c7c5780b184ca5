// Writes the fuzzers' seed corpora: small pictures of every format the viewer reads (each with
// the selector byte the decode fuzzer takes first) and form definitions.
#include "tests/support/Fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DECODE_DIR FORM_DIR FORM_FILE\n", argv[0]);
        return 2;
    }
    const QString decode = QString::fromLocal8Bit(argv[1]);
    const QString form = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(decode);
    QDir().mkpath(form);
    const QImage pic = TestPicture(16, 12);
    const QImage alpha = TestPictureWithAlpha(12, 4);
    struct Seed {
        const char* name;
        char selector;   // the decode fuzzer's file name: 0 png, 1 jpg, 2 gif, 3 bmp, 4 tif, 5 ico, 6 none
        QByteArray bytes;
    } seeds[] = {
        {"png", 0, EncodeWithQt(pic, "png")},
        {"png-alpha", 0, EncodeWithQt(alpha, "png")},
        {"png-16-bit", 0, EncodeWithQt(alpha.convertToFormat(QImage::Format_RGBA64), "png")},
        {"png-palette", 0, EncodeWithQt(pic.convertToFormat(QImage::Format_Indexed8), "png")},
        {"png-grey", 0, EncodeWithQt(pic.convertToFormat(QImage::Format_Grayscale8), "png")},
        {"jpeg-progressive", 1, LibjpegFile(pic, TJpegKind::Progressive)},
        {"jpeg-cmyk", 1, LibjpegFile(pic, TJpegKind::Cmyk)},
        {"jfif", 1, EncodeWithQt(pic, "jpeg", 80)},
        {"exif", 1, JpegWithExifMarker(pic)},
        {"gif", 2, TwoFrameGif(8, 6, Qt::red, Qt::blue)},
        {"bmp", 3, EncodeWithQt(pic, "bmp")},
        {"tiff", 4, TwoPageTiff(5, 4, Qt::red, Qt::blue)},
        {"tiff-qt", 4, EncodeWithQt(alpha, "tiff")},
        {"ico", 5, EncodeWithQt(pic, "ico")},
        {"jpeg-no-marker", 6, EncodeWithQt(pic, "jpeg", 50).replace(3, 1, "\xDB")},
    };
    for (const auto& s : seeds) Write(decode + "/" + s.name, QByteArray(1, s.selector) + s.bytes);

    QFile def(QString::fromLocal8Bit(argv[3]));
    if (!def.open(QIODevice::ReadOnly)) return 1;
    Write(form + "/Unit1.fmx", def.readAll());
    Write(form + "/small.fmx", "object F: TFuzzForm\n  Caption = 'x' + #12501\n  object Label1: TLabel\n"
                               "    Anchors = [akLeft, akRight]\n    Position.X = -1.5e1\n"
                               "    OnMouseDown = Down\n  end\nend\n");
    return 0;
}
