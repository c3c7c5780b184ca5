// Writes the fuzzers' seed corpora: small pictures of every format the viewer reads (each with
// the selector byte the decode fuzzer takes first), small pictures wider than the largest bitmap
// (so that the reduction paths are reached), form definitions, and inputs of the encode fuzzer.
#include "tests/support/DngFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Gzip.h"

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
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DECODE_DIR FORM_DIR FORM_FILE ENCODE_DIR\n", argv[0]);
        return 2;
    }
    const QString decode = QString::fromLocal8Bit(argv[1]);
    const QString form = QString::fromLocal8Bit(argv[2]);
    const QString encode = QString::fromLocal8Bit(argv[4]);
    QDir().mkpath(decode);
    QDir().mkpath(form);
    QDir().mkpath(encode);
    const QImage pic = TestPicture(16, 12);
    const QImage alpha = TestPictureWithAlpha(12, 4);
    const QByteArray svg = "<?xml version='1.0'?>\n<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
                           "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>\n"
                           "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 12'>"
                           "<defs><linearGradient id='g'><stop offset='0' stop-color='red'/>"
                           "<stop offset='1' stop-color='blue' stop-opacity='0.5'/></linearGradient></defs>"
                           "<rect width='16' height='6' fill='url(#g)'/><circle cx='8' cy='9' r='3' fill='green'/>"
                           "<image x='1' y='7' width='4' height='3' href='data:image/png;base64," +
                           EncodeWithQt(pic, "png").toBase64() +
                           "'/><text x='9' y='11' font-size='3'>Lf</text></svg>";
    struct Seed {
        const char* name;
        char selector;   // the decode fuzzer's file name: 0 png, 1 jpg, 2 gif, 3 bmp, 4 tif, 5 ico, 6 none, 9 tga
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
        {"tiff-16-bit", 4, SixteenBitTiff(5, 4, false)},
        {"tiff-16-bit-planar", 4, SixteenBitTiff(5, 4, true)},
        // 2 x 1, 16 bits with 5-6-5 masks after a 40-byte header.
        {"bmp-565", 3, QByteArray("BM\x46\0\0\0\0\0\0\0\x42\0\0\0(\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x10\0"
                                  "\x03\0\0\0\x04\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0"
                                  "\0\xf8\0\0\xe0\x07\0\0\x1f\0\0\0\xff\xff\x08\x84", 70)},
        // 4 x 2, 8-bit run lengths over a palette of two.
        {"bmp-rle8", 3, QByteArray("BM\x4e\0\0\0\0\0\0\0\x3e\0\0\0(\0\0\0\x04\0\0\0\x02\0\0\0\x01\0\x08\0"
                                   "\x01\0\0\0\x10\0\0\0\x13\x0b\0\0\x13\x0b\0\0\x02\0\0\0\0\0\0\0"
                                   "\x1e\x14\x0a\0\x32\x64\xc8\0\x03\x01\x01\0\0\0"
                                   "\0\x03\x01\0\x01\0\x01\x01\0\x01", 78)},
        // A 2 x 2 icon of 24 bits whose AND mask hides the top-left pixel.
        {"ico-24-bit-mask", 5, QByteArray("\0\0\x01\0\x01\0\x02\x02\0\0\x01\0\x18\0\x40\0\0\0\x16\0\0\0"
                                          "(\0\0\0\x02\0\0\0\x04\0\0\0\x01\0\x18\0\0\0\0\0\x18\0\0\0"
                                          "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                          "\xff\0\0\xff\xff\xff\0\0\0\0\xff\0\xff\0\0\0"
                                          "\0\0\0\0\x80\0\0\0", 86)},
        // 2 x 2 TGAs: 24 bits with an image-ID field and no footer; 32 bits, run lengths, top-down.
        {"tga-id", 9, QByteArray("\x02\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x18\0id"
                                 "\xff\0\0\xff\xff\xff\0\0\xff\0\xff\0", 32)},
        {"tga-rle", 9, QByteArray("\0\0\x0a\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x20\x28"
                                  "\x81\0\0\xff\x80\x01\xff\0\0\xff\0\xff\0\xff", 32)},
        {"jpeg-no-marker", 6, EncodeWithQt(pic, "jpeg", 50).replace(3, 1, "\xDB")},
        // Camera raw (chosen by content): a DNG mosaic, and linear RGB turned a quarter.
        {"dng-mosaic", 6, MinimalDng(TestPicture(24, 22))},
        {"dng-linear-turned", 6, MinimalDng(TestPicture(24, 22), {.Mosaic = false, .Orientation = 6})},
        // SVG (chosen by its root): shapes, a gradient, a transparent fill, an embedded picture,
        // text; then the same compressed, and one drawn at the fitted size.
        {"svg", 6, svg},
        {"svgz", 6, Gzip(svg)},
        {"svg-wide", 6, QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='9000' height='3'>"
                                   "<rect width='4500' height='3' fill='teal'/></svg>")},
    };
    for (const auto& s : seeds) Write(decode + "/" + s.name, QByteArray(1, s.selector) + s.bytes);
    // Wider than the largest bitmap: decoded through the reduction.
    const QImage wide = TestPicture(8200, 3);
    const Seed reduced[] = {
        {"wide-png", 0, EncodeWithQt(wide, "png")},
        {"wide-png-grey", 0, EncodeWithQt(wide.convertToFormat(QImage::Format_Grayscale8), "png")},
        {"wide-jpeg", 1, EncodeWithQt(wide, "jpeg", 80)},
        {"wide-jpeg-progressive", 1, LibjpegFile(wide, TJpegKind::Progressive)},
        {"wide-bmp", 3, EncodeWithQt(wide, "bmp")},
        {"wide-tiff", 4, EncodeWithQt(wide, "tiff")},
    };
    for (const auto& s : reduced) Write(decode + "/" + s.name, QByteArray(1, s.selector) + s.bytes);

    // The encode fuzzer: a format selector, the size, then pixels; one seed per format, opaque
    // and not.
    for (char selector = 0; selector < 10; ++selector)
        Write(encode + "/seed-" + QString::number(selector),
              QByteArray(1, selector) + QByteArray("\x07\x05") + EncodeWithQt(TestPictureWithAlpha(4, 3), "png"));

    QFile def(QString::fromLocal8Bit(argv[3]));
    if (!def.open(QIODevice::ReadOnly)) return 1;
    Write(form + "/Unit1.fmx", def.readAll());
    Write(form + "/small.fmx", "object F: TFuzzForm\n  Caption = 'x' + #12501\n  object Label1: TLabel\n"
                               "    Anchors = [akLeft, akRight]\n    Position.X = -1.5e1\n"
                               "    OnMouseDown = Down\n  end\nend\n");
    return 0;
}
