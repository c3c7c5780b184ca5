/*
 * Makes JPEG XL and JPEG XR test data in two ways: by running command-line coders on files in a
 * temporary folder, and by writing or altering header bytes directly. The tool wrappers share one
 * runner and one pattern: write the input, run, read the output back, and return an empty value on
 * failure. JPEG XR input from a QImage first becomes a hand-built TIFF. The rest generates
 * pictures with known samples and compares results as premultiplied 8-bit pixels, with integer
 * rounding of its own so that expected values do not depend on Qt's conversions.
 */
#include "tests/support/JxlFixtures.h"

#include "tests/support/Fixtures.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

bool RunJxlTool(const QString& Program, const QStringList& Arguments, QByteArray* Output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Arguments);
    // False both when the program cannot be started and when the minute runs out; in the second
    // case the QProcess destructor kills it on return.
    const bool done = p.waitForFinished(60000);
    if (Output) *Output = p.readAll();
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QByteArray Cjxl(const QByteArray& Input, const char* Extension, const QStringList& Options)
{
    FixtureDir dir;
    const QString in = dir.Write(QStringLiteral("in") + QLatin1String(Extension), Input), out = dir.Path("out.jxl");
    if (!RunJxlTool("cjxl", QStringList{in, out} + Options)) return {};
    return ReadAll(out);
}

QByteArray CjxlOf(const QImage& Picture, const QStringList& Options)
{
    return Cjxl(EncodeWithQt(Picture, "png"), ".png", Options);
}

QImage Djxl(const QByteArray& Jxl, const QStringList& Options)
{
    FixtureDir dir;
    const QString in = dir.Write("in.jxl", Jxl), out = dir.Path("out.png");
    if (!RunJxlTool("djxl", QStringList{in, out} + Options)) return {};
    QImage img;
    img.load(out, "png");
    return img;
}

namespace {

// Bits as a JPEG XL codestream packs them: each field's lowest bit first.
class BitWriter {
public:
    // Appends the low Bits bits of Value, at most 32, and starts a new zero byte whenever the last
    // one is full. After Put(0, 1), Put(3, 2) sets bits 1 and 2, so the first byte is 6.
    void Put(std::uint32_t Value, int Bits)
    {
        for (int i = 0; i < Bits; ++i, ++n_) {
            if (n_ % 8 == 0) bytes_.push_back(char(0));
            if (Value >> i & 1) bytes_.back() = static_cast<char>(bytes_.back() | 1 << (n_ % 8));
        }
    }
    QByteArray Bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int n_ = 0;
};

} // namespace

QByteArray JxlClaiming(quint32 W, quint32 H, int Padding)
{
    // The fields below take 1 + 2 + 30 + 3 + 2 + 30 + 1 = 69 bits, so nine bytes whose last three
    // bits stay zero. W and H must lie between 1 and 2^30 to fit their 30 bits once lessened by
    // one.
    BitWriter b;
    b.Put(0, 1);       // not a multiple of 8 that fits five bits
    b.Put(3, 2);       // the height less one, in 30 bits
    b.Put(H - 1, 30);
    b.Put(0, 3);       // no aspect ratio: the width follows
    b.Put(3, 2);
    b.Put(W - 1, 30);
    b.Put(1, 1);       // image metadata all default
    return QByteArray("\xFF\x0A", 2) + b.Bytes() + QByteArray(Padding, '\0');
}

namespace {

// Picture as an uncompressed little-endian TIFF of one strip, as JxrEncApp reads it: 8 or 16 bits
// a sample, RGB, or RGBA with unassociated alpha.
QByteArray PlainTiff(const QImage& Picture, bool Sixteen, bool Alpha)
{
    const bool grey = Picture.isGrayscale() && !Alpha;
    const int w = Picture.width(), h = Picture.height(), samples = grey ? 1 : Alpha ? 4 : 3;
    // One 16-bit RGBA layout for every input format lets the loop step four samples a pixel and
    // write just the first one, three or four of them.
    const QImage src = Picture.convertToFormat(QImage::Format_RGBA64);
    QByteArray pixels;
    for (int y = 0; y < h; ++y) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x, p += 4)
            for (int c = 0; c < samples; ++c) {
                // Sixteen-bit samples go out low byte first, as the II header promises. Eight-bit
                // ones are rounded to the nearest level: 128 gives 65407 / 65535 = 0, and 129
                // gives 65662 / 65535 = 1.
                if (Sixteen) pixels += char(p[c] & 0xFF), pixels += char(p[c] >> 8);
                else pixels += char((p[c] * 255 + 32767) / 65535);
            }
    }
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    // The directory is a 2-byte count, 12 bytes an entry and a 4-byte link. Opaque RGB at 8 + 126
    // puts the bit depths at 134 and, after their 6 bytes, the pixels at 140; a grey picture has
    // its pixels at 134 already.
    const quint32 entries = Alpha ? 11 : 10, ifdSize = 2 + 12 * entries + 4;
    // The bits of each sample stand in the entry when they fit in it.
    const quint32 bitsAt = 8 + ifdSize, dataAt = bitsAt + (samples > 2 ? 2 * samples : 0);
    // TIFF wants the tags in ascending order. Tag 338, which describes the alpha sample, comes
    // last so that an entry count of 10 simply leaves it out.
    const std::vector<Entry> ifd = {
        {256, 4, 1, quint32(w)}, {257, 4, 1, quint32(h)}, {258, 3, quint32(samples), samples > 2 ? bitsAt : (Sixteen ? 16u : 8u)}, {259, 3, 1, 1},
        {262, 3, 1, grey ? 1u : 2u}, {273, 4, 1, dataAt},     {277, 3, 1, quint32(samples)},       {278, 4, 1, quint32(h)},
        {279, 4, 1, quint32(pixels.size())}, {284, 3, 1, 1}, {338, 3, 1, 2},
    };
    // The length is given because the header contains zero bytes; its last four say that the
    // directory starts at byte 8.
    QByteArray out("II*\0\x08\0\0\0", 8);
    const auto put = [&out](quint32 v, int n) {
        for (int i = 0; i < n; ++i) out += char(v >> (8 * i) & 0xFF);
    };
    put(entries, 2);
    for (quint32 i = 0; i < entries; ++i) {
        put(ifd[i].tag, 2), put(ifd[i].type, 2), put(ifd[i].count, 4);
        // A single 16-bit value fills the first two bytes of the 4-byte field and is padded with
        // zeros. With a count of 3 or 4 the field holds the offset of the bit depths instead,
        // which needs all four bytes.
        put(ifd[i].value, ifd[i].type == 3 && ifd[i].count == 1 ? 2 : 4);
        if (ifd[i].type == 3 && ifd[i].count == 1) put(0, 2);
    }
    // A zero link ends the chain of directories.
    put(0, 4);
    if (samples > 2)
        for (int c = 0; c < samples; ++c) put(Sixteen ? 16 : 8, 2);
    return out + pixels;
}

} // namespace

QByteArray JxrEncApp(const QImage& Picture, bool Sixteen, const QStringList& Options)
{
    return JxrEncApp(PlainTiff(Picture, Sixteen, Picture.hasAlphaChannel()), ".tif", Options);
}

QByteArray JxrEncApp(const QByteArray& Input, const char* Extension, const QStringList& Options)
{
    FixtureDir dir;
    const QString in = dir.Write(QStringLiteral("in") + QLatin1String(Extension), Input), out = dir.Path("out.jxr");
    if (!RunJxlTool("JxrEncApp", QStringList{"-i", in, "-o", out} + Options)) return {};
    return ReadAll(out);
}

QImage JxrDecApp(const QByteArray& Jxr, const QStringList& Options)
{
    FixtureDir dir;
    const QString in = dir.Write("in.jxr", Jxr), out = dir.Path("out.tif");
    if (!RunJxlTool("JxrDecApp", QStringList{"-i", in, "-o", out} + Options)) return {};
    QImage img;
    img.load(out, "tiff");
    return img;
}

namespace {

quint32 Le(const QByteArray& b, qsizetype at, int Bytes)
{
    quint32 v = 0;
    // Going from the last byte to the first makes the first the lowest: 01 BC reads as 0xBC01.
    for (int i = Bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uchar>(b[at + i]);
    return v;
}

} // namespace

QByteArray JxrWithTransformation(QByteArray Jxr, int Transformation)
{
    // The container is laid out like a TIFF: bytes 4 to 7 locate the directory, whose 12-byte
    // entries follow a 2-byte count and hold their value at offset 8.
    const qsizetype ifd = Le(Jxr, 4, 4);
    const int entries = static_cast<int>(Le(Jxr, ifd, 2));
    for (int i = 0; i < entries; ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        if (Le(Jxr, entry, 2) == 0xBC02) {
            // Only the lowest byte of the value changes, so Transformation has to fit in one byte.
            Jxr[entry + 8] = static_cast<char>(Transformation);
            return Jxr;
        }
    }
    return {};
}

QByteArray JxrClaiming(QByteArray Jxr, int W, int H)
{
    // After "WMPHOTO\0", the version and the flags: the width and height less one, 16 bits each.
    const qsizetype at = Jxr.indexOf("WMPHOTO") + 12;
    // High byte first, unlike the container's own fields. W = 65536 is stored as 65535, bytes FF
    // FF; W = 257 as 256, bytes 01 00.
    Jxr[at] = static_cast<char>((W - 1) >> 8);
    Jxr[at + 1] = static_cast<char>((W - 1) & 0xFF);
    Jxr[at + 2] = static_cast<char>((H - 1) >> 8);
    Jxr[at + 3] = static_cast<char>((H - 1) & 0xFF);
    return Jxr;
}

// Both sides must be at least 2, since the colour ramps divide by w - 1 and h - 1. The straight
// format keeps the colours whole even where alpha is 0.
QImage Translucent(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 255 / (w - 1), y * 255 / (h - 1), (x * y) % 256, (x * 7 + y * 3) % 256));
    return img;
}

QImage SixteenBit(int w, int h)
{
    QImage img(w, h, QImage::Format_RGBA64);
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<std::uint16_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x, p += 4) {
            // The casts wrap sums beyond 65535, so large pictures repeat values instead of
            // saturating.
            p[0] = static_cast<std::uint16_t>(x * 1021 + y * 7 + 128);
            p[1] = static_cast<std::uint16_t>(65535 - y * 1499 - x);
            p[2] = static_cast<std::uint16_t>((x * y * 613 + 127) % 65536);
            // The first three columns are fully transparent but keep their colours; from x = 3
            // alpha falls from 63735 by 600 a column.
            p[3] = static_cast<std::uint16_t>(x < 3 ? 0 : 65535 - x * 600);
        }
    }
    return img;
}

QImage EightBit(const QImage& Sixteen)
{
    const QImage src = Sixteen.convertToFormat(QImage::Format_RGBA64);
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(src.constScanLine(y));
        uchar* q = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x, p += 4, q += 4) {
            int level[4];
            for (int c = 0; c < 4; ++c) level[c] = (p[c] * 255 + 32767) / 65535;
            const int a = level[3];
            // The bitmap's bytes run blue, green, red, alpha, hence the swapped indices. Level 200
            // at alpha 128 gives (25600 + 127) / 255 = 100.
            q[0] = static_cast<uchar>((level[2] * a + 127) / 255);
            q[1] = static_cast<uchar>((level[1] * a + 127) / 255);
            q[2] = static_cast<uchar>((level[0] * a + 127) / 255);
            q[3] = static_cast<uchar>(a);
        }
    }
    return out;
}

QImage Premultiplied(const QImage& Picture)
{
    // Colours that are premultiplied already must not be multiplied by alpha a second time.
    if (Picture.format() == QImage::Format_ARGB32_Premultiplied) return Picture;
    QImage img = Picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        uchar* p = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x, p += 4)
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uchar>((p[c] * p[3] + 127) / 255);
    }
    // Changes only the format label, as the bytes were multiplied in place; a conversion here
    // would multiply them again.
    return img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied) ? img : QImage();
}

int MostDifferent(const QImage& A, const QImage& B)
{
    // Two null images have equal sizes too, so the extra test keeps two failed decodes from
    // passing as a perfect match.
    if (A.size() != B.size() || A.isNull()) return 256;
    const QImage a = Premultiplied(A), b = Premultiplied(B);
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 4; ++i) most = std::max(most, std::abs(a.constScanLine(y)[i] - b.constScanLine(y)[i]));
    return most;
}
