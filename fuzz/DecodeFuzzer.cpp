// Fuzzes picture decoding from bytes: the path file loading and the clipboard share, the choice
// of decoder included. The first byte picks the file name, so the extension's part is fuzzed too.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/imaging/PixelBuffer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const names[] = {"f.png", "f.jpg", "f.gif", "f.bmp", "f.tif", "f.ico", "f", "f.txt",
                                        "f.webp", "f.tga", "f.pbm", "f.xpm", "f.jpeg", "f.tiff", "f.", "dir.x/f"};
    if (size < 1) return 0;
    const char* const name = names[data[0] % std::size(names)];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QImage img = DecodeImage(bytes, name);
    if (!img.isNull()) {
        // A decoded picture always fits the largest bitmap and has the bitmap's pixel format.
        if (img.width() > MaxBitmapSize || img.height() > MaxBitmapSize ||
            img.format() != QImage::Format_ARGB32_Premultiplied)
            std::abort();
    }
    return 0;
}
