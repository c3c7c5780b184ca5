// Fuzzes the way out and back in: a small bitmap made from the input is written in each format
// through the replacing file, read back through the file reading and decoded; the input's bytes
// themselves are written and read back too. Lossless formats must give back the same pixels.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/os/ReplacingFile.h"
#include "fmx/os/WholeFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

QTemporaryDir* Folder()
{
    static QTemporaryDir dir;
    return &dir;
}

std::string PathOf(const char* Name) { return (Folder()->path() + '/' + Name).toStdString(); }

[[noreturn]] void Fault(const char* What)
{
    std::fprintf(stderr, "fault: %s\n", What);
    std::abort();
}

// Writes Bytes to Path through the replacing file and reads them back.
QByteArray RoundTrip(const std::string& Path, const QByteArray& Bytes)
{
    {
        TReplacingFile out(Path);
        if (out.write(Bytes) != Bytes.size()) Fault("a write to the replacing file failed");
        out.Commit();
    }
    TFileBytes in = ReadWholeFile(Path);
    return QByteArray(in.Data.constData(), in.Data.size());
}

// A premultiplied picture of W x H from the bytes: each pixel four bytes (cycled), its colour
// kept within its alpha as premultiplication requires; Opaque sets every alpha to 255.
QImage PictureFrom(int W, int H, const std::uint8_t* Data, std::size_t Size, bool Opaque)
{
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    std::size_t at = 0;
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            std::uint8_t p[4] = {};
            for (auto& b : p) b = Size ? Data[at++ % Size] : 0;
            const int a = Opaque ? 255 : p[3];
            line[x] = qRgba(std::min<int>(p[0], a), std::min<int>(p[1], a), std::min<int>(p[2], a), a);
        }
    }
    return img;
}

bool Opaque(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        if (!std::all_of(line, line + img.width(), [](QRgb p) { return qAlpha(p) == 255; })) return false;
    }
    return true;
}

// The picture on black, as formats without alpha store it.
QImage OntoBlack(QImage img)
{
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) line[x] |= 0xFF000000u;
    }
    return img;
}

// Whether each channel of each pixel is within Tolerance.
bool Near(const QImage& a, const QImage& b, int Tolerance)
{
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((p[x] >> shift) & 0xFF) - int((q[x] >> shift) & 0xFF)) > Tolerance) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    if (!Folder()->isValid()) Fault("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input's own bytes, out through the replacing file and back through the file reading.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (RoundTrip(PathOf("bytes"), input) != input) Fault("the file read back differs from what was written");

    if (size < 3) return 0;
    struct Format {
        const char* name;
        bool alpha;      // keeps transparency
        bool lossless;
    } static constexpr formats[] = {
        {"f.png", true, true}, {"f.tif", true, true}, {"f.bmp", false, true}, {"f.jpg", false, false}, {"f.gif", true, false},
    };
    const Format& format = formats[data[0] % std::size(formats)];
    const int w = 1 + data[1] % 48, h = 1 + data[2] % 48;
    const QImage picture = PictureFrom(w, h, data + 3, size - 3, (data[0] / std::size(formats)) % 2 == 0);

    const std::string path = PathOf(format.name);
    {
        TReplacingFile out(path);
        const std::string name(format.name);
        if (!EncodeImage(picture, EncoderForExtension(name.substr(name.find('.'))), 90, out)) Fault("an encoder failed");
        out.Commit();
    }
    TFileBytes file = ReadWholeFile(path);
    const QImage back = DecodeImage(file.Data, path);
    if (back.isNull()) Fault("a written picture does not decode");
    if (back.size() != picture.size()) Fault("a written picture comes back in another size");
    if (format.lossless) {
        const QImage expected = format.alpha ? picture : OntoBlack(picture);
        // Stored unpremultiplied, a colour under a low alpha may come back a step away.
        if (!Near(back, expected, Opaque(expected) ? 0 : 1)) Fault("a lossless format changed the pixels");
    }
    return 0;
}
