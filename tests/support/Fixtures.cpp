/*
 * Makes the pictures and encoded files that tests feed to decoders, and compares decoded pictures.
 * Some files come from Qt, libjpeg, giflib, libtiff or a command-line tool; others are put
 * together byte by byte, where the offsets are computed first and the bytes must then be appended
 * in just that order. The functions with Claiming in their names give a header a size of the
 * caller's choice while the data stays small, several of them by patching a valid file at known
 * offsets. Failures in the encoders mostly throw, but RunTool and OpjCompressed report them by
 * their return value.
 */
#include "Fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

FixtureDir::FixtureDir()
{
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
}

QString FixtureDir::Path(const QString& Name) const { return dir_.filePath(Name); }

// An existing file of that name is emptied first. The file is closed, and its buffer written out,
// as this returns, so the path handed back already leads to the full contents.
QString FixtureDir::Write(const QString& Name, const QByteArray& Bytes) const
{
    QFile f(Path(Name));
    if (!f.open(QIODevice::WriteOnly) || f.write(Bytes) != Bytes.size())
        throw std::runtime_error("cannot write fixture " + Name.toStdString());
    return f.fileName();
}

// Red rises from left to right, green from top to bottom and blue along the diagonal, so a
// shifted, mirrored or turned picture shows up as wrong colours. At width 8, column 3 has red 3 *
// 255 / 7 = 109. The lower bound of 1 avoids dividing by zero when a side is one pixel long.
QImage TestPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), (x + y) % 256));
    return img;
}

// Three upright bands of one colour: at width 9, columns 0 to 2 are transparent, 3 to 5 have alpha
// 128 and 6 to 8 are opaque. The format is not premultiplied, so even transparent pixels keep
// their colour.
QImage TestPictureWithAlpha(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(200, 40, 90, x < w / 3 ? 0 : (x < 2 * w / 3 ? 128 : 255)));
    return img;
}

QByteArray EncodeWithQt(const QImage& img, const char* format, int quality)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    // A negative quality leaves the format's default in force.
    if (quality >= 0) w.setQuality(quality);
    if (!w.write(img)) throw std::runtime_error(std::string("cannot encode ") + format);
    return out;
}

QByteArray JpegWithExifMarker(const QImage& img)
{
    QByteArray jfif = EncodeWithQt(img, "jpeg", 95);
    if (jfif.size() < 6 || static_cast<unsigned char>(jfif[3]) != 0xE0)
        throw std::runtime_error("the JPEG writer gave no JFIF segment");
    // The segment's length counts its own two bytes but not the marker's: with the usual 16, the
    // rest of the file starts at 2 + 2 + 16 = 20.
    const int app0 = 2 + 2 + ((static_cast<unsigned char>(jfif[4]) << 8) | static_cast<unsigned char>(jfif[5]));
    // The pieces must stay separate literals: joined, the E of Exif would be read as another hex
    // digit of the escape before it. The length 22 is the 24 bytes less the marker.
    static const char exif[] = "\xFF\xE1\x00\x16"                 // APP1, length 22
                               "Exif\0\0"                         // Exif header
                               "II*\0\x08\0\0\0"                  // TIFF header, IFD at 8
                               "\0\0"                             // no entries
                               "\0\0\0\0";                        // no next IFD
    // The explicit length keeps the zeros within the segment and leaves out the literal's closing
    // one. The new segment takes the JFIF one's place right after the start marker.
    return jfif.left(2) + QByteArray(exif, 24) + jfif.mid(app0);
}

QByteArray LibjpegFile(const QImage& img, TJpegKind Kind)
{
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before the compressor is created, because creating it
    // can already report an error.
    c.err = jpeg_std_error(&err);   // errors exit the process: a fixture that cannot be made is fatal
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(rgb.width());
    c.image_height = static_cast<JDIMENSION>(rgb.height());
    const bool cmyk = Kind == TJpegKind::Cmyk;
    // libjpeg derives its defaults from the input colour space, so these two are set before
    // jpeg_set_defaults. Quality and progression change those defaults and so come after it.
    c.input_components = cmyk ? 4 : 3;
    c.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (Kind == TJpegKind::Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(rgb.width()) * static_cast<std::size_t>(c.input_components));
    while (c.next_scanline < c.image_height) {
        const auto* px = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(c.next_scanline)));
        JSAMPLE* s = row.data();
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(px[x]), g = qGreen(px[x]), b = qBlue(px[x]);
            if (cmyk) {
                // Black takes what the three inks share; stored inverted (255 is no ink).
                const int k = 255 - std::max({r, g, b});
                // For the pixel (200, 100, 50) k is 55 and the inks are 0, 127 and 191, stored as
                // 255, 128, 64 and, for black, 200. Pure black has k = 255, where the division
                // would be by zero, so it uses no coloured ink.
                auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
                *s++ = static_cast<JSAMPLE>(255 - ink(r));
                *s++ = static_cast<JSAMPLE>(255 - ink(g));
                *s++ = static_cast<JSAMPLE>(255 - ink(b));
                *s++ = static_cast<JSAMPLE>(255 - k);
            } else {
                *s++ = static_cast<JSAMPLE>(r);
                *s++ = static_cast<JSAMPLE>(g);
                *s++ = static_cast<JSAMPLE>(b);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing flushes the last bytes and sets the final buffer pointer and size, so neither may
    // be read earlier.
    jpeg_finish_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&c);
    // The memory destination allocates this buffer with malloc and leaves it to the caller;
    // destroying the compressor does not free it.
    std::free(out);
    return bytes;
}

// Cuts the 24-byte Exif segment out again. The JFIF segment was already gone, so the file has
// neither.
QByteArray JpegWithoutMarker(const QImage& img)
{
    const QByteArray exif = JpegWithExifMarker(img);
    return exif.left(2) + exif.mid(2 + 24);
}

namespace {

// The output callback giflib calls for each piece it writes. UserData is the array given to
// EGifOpen, and returning n reports the whole piece as written.
int WriteToByteArray(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
}

void PutLe16(QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void PutLe32(QByteArray& b, std::uint32_t v) { PutLe16(b, int(v & 0xFFFF)); PutLe16(b, int(v >> 16)); }
// A little-endian TIFF directory entry: a single SHORT value sits in the first two bytes of the
// value field; anything else is the value (or the offset of the values) as it stands.
void PutTiffEntry(QByteArray& b, int tag, int type, std::uint32_t count, std::uint32_t value)
{
    PutLe16(b, tag);
    PutLe16(b, type);
    PutLe32(b, count);
    if (type == 3 && count == 1) {
        PutLe16(b, int(value));
        PutLe16(b, 0);
    } else {
        PutLe32(b, value);
    }
}

// One icon image: a bitmap header of twice the height (colours and mask), the colours bottom
// up, and a mask that hides nothing.
QByteArray IconImage(int size, QColor colour)
{
    QByteArray b;
    PutLe32(b, 40);
    PutLe32(b, std::uint32_t(size));
    PutLe32(b, std::uint32_t(2 * size));
    PutLe16(b, 1);
    PutLe16(b, 32);
    // The remaining 24 of the header's 40 bytes, zero here; a compression of 0 means plain pixels.
    for (int i = 0; i < 6; ++i) PutLe32(b, 0);
    // Every pixel is alike, so the bottom-up row order needs no handling.
    for (int i = 0; i < size * size; ++i)
        b.append(char(colour.blue())).append(char(colour.green())).append(char(colour.red())).append(char(255));
    // The mask has one bit a pixel, each row padded to 4 bytes: size 16 needs 1 * 4 * 16 = 64
    // bytes, size 48 needs 2 * 4 * 48 = 384.
    b.append(QByteArray(((size + 31) / 32) * 4 * size, '\0'));
    return b;
}

} // namespace

QByteArray TwoImageIcon(int FirstSize, QColor First, int SecondSize, QColor Second)
{
    const QByteArray images[] = {IconImage(FirstSize, First), IconImage(SecondSize, Second)};
    const int sizes[] = {FirstSize, SecondSize};
    QByteArray b;
    PutLe16(b, 0);
    PutLe16(b, 1);   // an icon
    PutLe16(b, 2);
    // The first image follows the 6-byte header and two 16-byte entries, at 38. An image of size
    // 16 takes 40 + 1024 + 64 = 1128 bytes, which puts the second at 1166.
    std::uint32_t offset = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        // One byte a side: 256 wraps to 0, which is how an icon states 256.
        b.append(char(sizes[i])).append(char(sizes[i])).append('\0').append('\0');
        PutLe16(b, 1);
        PutLe16(b, 32);
        PutLe32(b, std::uint32_t(images[i].size()));
        PutLe32(b, offset);
        offset += std::uint32_t(images[i].size());
    }
    return b + images[0] + images[1];
}

QByteArray TwoFrameGif(int w, int h, QColor First, QColor Second)
{
    QByteArray out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, WriteToByteArray, &err);
    if (!gif) throw std::runtime_error("giflib cannot open");
    GifColorType colors[2] = {{static_cast<GifByteType>(First.red()), static_cast<GifByteType>(First.green()),
                               static_cast<GifByteType>(First.blue())},
                              {static_cast<GifByteType>(Second.red()), static_cast<GifByteType>(Second.green()),
                               static_cast<GifByteType>(Second.blue())}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    // Graphic control extensions belong to GIF89a, and the version goes out with the screen
    // description, so it is set first.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, w, h, 1, 0, map) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));
    for (int frame = 0; frame < 2 && ok; ++frame) {
        const unsigned char gce[4] = {0x04, 10, 0, 0};   // replace previous frame, 0.1 s
        // The extension applies to the image that follows it, so it is written before each
        // descriptor.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        // The frame number doubles as the colour index: frame 0 is filled with First, frame 1 with
        // Second.
        std::fill(line.begin(), line.end(), static_cast<GifPixelType>(frame));
        for (int y = 0; y < h && ok; ++y) ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
    }
    GifFreeMapObject(map);
    // Closing comes first in the condition so that it runs even after a failed write: it ends the
    // file and releases the encoder.
    if (EGifCloseFile(gif, &err) != GIF_OK || !ok) throw std::runtime_error("giflib cannot write");
    return out;
}

QByteArray TwoPageTiff(int w, int h, QColor First, QColor Second)
{
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(w * h * 3);
    const std::uint32_t ifdSize = 2 + 10 * 12 + 4;
    // A page is its directory, three 16-bit sample depths and its pixels. At 4 x 4 that is 126 + 6
    // + 48 = 180 bytes, so the directories stand at 8 and 188.
    const std::uint32_t pageSize = ifdSize + 6 + pixelBytes;
    QByteArray b("II*\0", 4);
    PutLe32(b, 8);
    const QColor colours[2] = {First, Second};
    for (std::uint32_t page = 0; page < 2; ++page) {
        const std::uint32_t ifd = 8 + page * pageSize;
        const std::uint32_t bps = ifd + ifdSize;
        const std::uint32_t data = bps + 6;
        const auto entry = [&](int tag, int type, std::uint32_t count, std::uint32_t value) {
            PutTiffEntry(b, tag, type, count, value);
        };
        PutLe16(b, 10);
        entry(256, 4, 1, static_cast<std::uint32_t>(w));
        entry(257, 4, 1, static_cast<std::uint32_t>(h));
        // Three 16-bit values do not fit the 4-byte value field, so the entry holds their offset.
        entry(258, 3, 3, bps);
        entry(259, 3, 1, 1);
        entry(262, 3, 1, 2);
        entry(273, 4, 1, data);
        entry(277, 3, 1, 3);
        entry(278, 4, 1, static_cast<std::uint32_t>(h));
        entry(279, 4, 1, pixelBytes);
        entry(284, 3, 1, 1);
        // The first directory points to the second; zero ends the chain.
        PutLe32(b, page == 0 ? 8 + pageSize : 0);
        for (int i = 0; i < 3; ++i) PutLe16(b, 8);
        for (std::uint32_t i = 0; i < pixelBytes / 3; ++i)
            b.append(char(colours[page].red())).append(char(colours[page].green())).append(char(colours[page].blue()));
    }
    return b;
}

QByteArray SixteenBitTiff(int w, int h, bool Planar)
{
    const QImage pic = TestPicture(w, h);
    const std::uint32_t plane = static_cast<std::uint32_t>(w * h * 2);
    const std::uint32_t entries = 10, ifdSize = 2 + entries * 12 + 4;
    // With 10 entries these come to 134, 140, 152 and 164. The offset and count tables are written
    // in both layouts, though only the planar one refers to them, so the samples start at 164
    // either way.
    const std::uint32_t bps = 8 + ifdSize, offsets = bps + 6, counts = offsets + 12, data = counts + 12;
    QByteArray b("II*\0", 4);
    PutLe32(b, 8);
    const auto entry = [&](int tag, int type, std::uint32_t count, std::uint32_t value) {
        PutTiffEntry(b, tag, type, count, value);
    };
    PutLe16(b, int(entries));
    entry(256, 4, 1, static_cast<std::uint32_t>(w));
    entry(257, 4, 1, static_cast<std::uint32_t>(h));
    entry(258, 3, 3, bps);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    // Planar data has one strip for each channel, listed in the tables; interleaved data has a
    // single strip, whose offset and size fit in the entries.
    entry(273, 4, Planar ? 3 : 1, Planar ? offsets : data);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, static_cast<std::uint32_t>(h));
    entry(279, 4, Planar ? 3 : 1, Planar ? counts : 3 * plane);
    entry(284, 3, 1, Planar ? 2 : 1);
    PutLe32(b, 0);
    for (int i = 0; i < 3; ++i) PutLe16(b, 16);
    for (std::uint32_t i = 0; i < 3; ++i) PutLe32(b, data + i * plane);
    for (int i = 0; i < 3; ++i) PutLe32(b, plane);
    // Multiplying by 257 repeats the 8-bit level in both bytes, so 128 becomes 0x8080 and 255
    // becomes 65535, the full 16-bit range.
    auto sample = [&](int x, int y, int c) {
        const QRgb p = pic.pixel(x, y);
        return (c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p)) * 257;
    };
    if (Planar) {
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) PutLe16(b, sample(x, y, c));
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) PutLe16(b, sample(x, y, c));
    }
    return b;
}

QByteArray TiffWithOrientation(const QImage& Stored, int Orientation, const QByteArray& Profile)
{
    const int w = Stored.width(), h = Stored.height();
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(w * h * 3);
    // The entry count must match what is written below: the profile's entry is there only when a
    // profile is given.
    const std::uint32_t entries = Profile.isEmpty() ? 11 : 12, ifdSize = 2 + entries * 12 + 4;
    const std::uint32_t bps = 8 + ifdSize, profile = bps + 6;
    // The pixels start at an even offset: a 5-byte profile at 164 takes 6 bytes with its padding,
    // which puts them at 170.
    const std::uint32_t data = profile + static_cast<std::uint32_t>((Profile.size() + 1) / 2 * 2);
    QByteArray b("II*\0", 4);
    PutLe32(b, 8);
    PutLe16(b, int(entries));
    PutTiffEntry(b, 256, 4, 1, static_cast<std::uint32_t>(w));
    PutTiffEntry(b, 257, 4, 1, static_cast<std::uint32_t>(h));
    PutTiffEntry(b, 258, 3, 3, bps);
    PutTiffEntry(b, 259, 3, 1, 1);
    PutTiffEntry(b, 262, 3, 1, 2);
    PutTiffEntry(b, 273, 4, 1, data);
    PutTiffEntry(b, 274, 3, 1, static_cast<std::uint32_t>(Orientation));
    PutTiffEntry(b, 277, 3, 1, 3);
    PutTiffEntry(b, 278, 4, 1, static_cast<std::uint32_t>(h));
    PutTiffEntry(b, 279, 4, 1, pixelBytes);
    PutTiffEntry(b, 284, 3, 1, 1);
    // The value is an offset, which TIFF expects only for data longer than 4 bytes. This tag is
    // the highest, so it goes last to keep the entries in ascending order.
    if (!Profile.isEmpty()) PutTiffEntry(b, 34675, 7, static_cast<std::uint32_t>(Profile.size()), profile);
    PutLe32(b, 0);
    for (int i = 0; i < 3; ++i) PutLe16(b, 8);
    b += Profile;
    if (Profile.size() % 2) b += '\0';
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixels are written as given; the orientation is only recorded in its tag and nothing
            // is turned here.
            const QRgb p = Stored.pixel(x, y);
            b.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
        }
    return b;
}

namespace {

QByteArray RiffChunk(const char* Type, const QByteArray& Data)
{
    QByteArray b(Type, 4);
    // The size leaves out the 8-byte chunk header and the padding byte: 5 bytes of data state 5
    // but take 14.
    PutLe32(b, static_cast<std::uint32_t>(Data.size()));
    b += Data;
    if (Data.size() % 2) b += '\0';
    return b;
}

} // namespace

QByteArray WebpWithChunks(const QImage& Stored, int Orientation, const QByteArray& Profile)
{
    const QByteArray simple = EncodeWithQt(Stored, "webp", 100);
    // The first chunk's type stands after the 12 bytes of the RIFF header. Both the lossy and the
    // lossless type begin with VP8; a file that is already extended is refused, since it would end
    // up with two VP8X chunks.
    if (simple.size() < 20 || simple.mid(12, 3) != "VP8" || simple.mid(12, 4) == "VP8X") throw std::runtime_error("no simple WebP from Qt's writer");
    // Canvas size minus one, 24 bits each, after the flags and three reserved bytes.
    QByteArray vp8x(1, char((Profile.isEmpty() ? 0 : 0x20) | (Orientation ? 0x08 : 0)));
    vp8x += QByteArray(3, '\0');
    // A width of 300 is stored as 299, in the bytes 2B 01 00.
    for (const int v : {Stored.width() - 1, Stored.height() - 1})
        vp8x.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)).append(char((v >> 16) & 0xFF));
    QByteArray body = QByteArray("WEBP") + RiffChunk("VP8X", vp8x);
    // WebP wants the colour profile before the picture and the Exif data after it; the flags set
    // above announce which of them are there.
    if (!Profile.isEmpty()) body += RiffChunk("ICCP", Profile);
    body += simple.mid(12);   // the picture's own chunk, as Qt wrote it
    if (Orientation) body += RiffChunk("EXIF", ExifBlock(Orientation));
    QByteArray b("RIFF");
    // The RIFF size counts from the WEBP tag on, not the 8 bytes before it.
    PutLe32(b, static_cast<std::uint32_t>(body.size()));
    return b + body;
}

QColor PixelAt(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// The largest gap in any one colour channel of any pixel, from 0 to 255; alpha is ignored. The
// loops follow a's size, so b must be at least as large, and an a without pixels gives 0.
int LargestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

int LargestDifferenceWithAlpha(const QImage& a, const QImage& b)
{
    int most = LargestDifference(a, b);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) most = std::max(most, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
    return most;
}

namespace {

// Overwrites four existing bytes, highest first, and leaves the array's length alone.
void PutBe32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

} // namespace

QByteArray PngClaiming(quint32 w, quint32 h)
{
    QByteArray png = EncodeWithQt(TestPicture(8, 8), "png");
    // The header chunk's data starts at 16, after the 8-byte signature, the chunk's length and its
    // type. Its checksum at 29 covers the type and 13 data bytes, 17 from offset 12, so it is
    // computed after both sides are patched; otherwise a decoder could reject the file for its
    // checksum instead of its size.
    PutBe32(png, 16, w);
    PutBe32(png, 20, h);
    PutBe32(png, 29, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(png.constData()) + 12, 17)));
    return png;
}

QByteArray GifClaiming(quint16 w, quint16 h)
{
    QByteArray gif = TwoFrameGif(8, 8, Qt::red, Qt::blue);
    auto put16 = [&](int at, quint16 v) { gif[at] = char(v & 0xFF); gif[at + 1] = char(v >> 8); };
    // The screen and the first frame get the same size, so the frame still fills its screen. The
    // second frame stays 8 x 8.
    put16(6, w);   // logical screen
    put16(8, h);
    // The first image descriptor follows the header (13), the 2-colour table (6) and the
    // graphic control extension (8).
    const int desc = 13 + 6 + 8;
    if (gif[desc] != ',') throw std::runtime_error("unexpected GIF layout");
    put16(desc + 5, w);
    put16(desc + 7, h);
    return gif;
}

QByteArray TiffClaiming(quint32 w, quint32 h)
{
    QByteArray tif = TwoPageTiff(4, 4, Qt::red, Qt::blue);
    // The first IFD's entries: width, then height (type LONG) at 8 + 2 + 8 and + 12.
    auto put32 = [&](int at, quint32 v) { for (int i = 0; i < 4; ++i) tif[at + i] = char((v >> (8 * i)) & 0xFF); };
    // Only the first page's sides change, at offsets 18 and 30. Its rows per strip and byte count
    // still describe 4 x 4 pixels.
    put32(8 + 2 + 8, w);
    put32(8 + 2 + 12 + 8, h);
    return tif;
}

namespace {

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// A TIFF written by libtiff into a temporary file: Write sets its fields and data.
template <class Writer> QByteArray LibtiffFile(const Writer& Write)
{
    // The folder outlives the TIFF handle and the reading back, and is declared first so that it
    // goes last even when something throws.
    FixtureDir dir;
    const std::string path = dir.PathUtf8("w.tif");
    {
        const std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "w"));
        if (!tif || !Write(tif.get())) throw std::runtime_error("libtiff cannot write the fixture");
    }
    // Read only after the block above has closed the TIFF, since closing is what completes the
    // file on disk.
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the fixture back");
    return f.readAll();
}

} // namespace

QByteArray FaxTiff(quint32 w, quint32 h, qsizetype FileSize)
{
    // Every row white: one vertical-mode code (a single 1 bit) each, its changes where the row
    // above has them (none).
    QByteArray strip((h + 7) / 8, '\0');
    // Bits fill each byte from the top: 10 rows give FF C0. A row costs one bit whatever its
    // width, so a huge picture needs only a tiny strip.
    for (quint32 y = 0; y < h; ++y) strip[y / 8] = char(strip[y / 8] | (0x80 >> (y % 8)));
    const std::uint32_t entries = 9, data = 8 + 2 + entries * 12 + 4;
    QByteArray b("II*\0", 4);
    PutLe32(b, 8);
    PutLe16(b, int(entries));
    PutTiffEntry(b, 256, 4, 1, w);
    PutTiffEntry(b, 257, 4, 1, h);
    PutTiffEntry(b, 258, 3, 1, 1);
    PutTiffEntry(b, 259, 3, 1, 4);   // CCITT group 4
    PutTiffEntry(b, 262, 3, 1, 0);   // white is zero
    PutTiffEntry(b, 273, 4, 1, data);
    PutTiffEntry(b, 277, 3, 1, 1);
    PutTiffEntry(b, 278, 4, 1, h);
    PutTiffEntry(b, 279, 4, 1, std::uint32_t(strip.size()));
    PutLe32(b, 0);
    b += strip;
    // Zeros after the strip bring the file up to FileSize; no tag refers to them. A file already
    // that long is left as it is.
    if (b.size() < FileSize) b += QByteArray(FileSize - b.size(), '\0');
    return b;
}

// Writes every tile the claimed size calls for, each as 20000 raw zero bytes instead of its full
// data. At 1000 x 1000 with tiles of 256 that is 16 tiles and 320000 bytes, where one full tile
// would take 196608. TIFF wants tile sides in multiples of 16.
QByteArray TiffClaimingTiles(quint32 w, quint32 h, quint32 Tile)
{
    return LibtiffFile([&](TIFF* t) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, std::uint32_t(Tile));
        TIFFSetField(t, TIFFTAG_TILELENGTH, std::uint32_t(Tile));
        std::vector<std::uint8_t> zeros(20000);
        // The number of tiles comes from the fields set above, so they have to be set before this
        // loop.
        for (ttile_t i = 0; i < TIFFNumberOfTiles(t); ++i)
            if (TIFFWriteRawTile(t, i, zeros.data(), tmsize_t(zeros.size())) < 0) return false;
        return true;
    });
}

QByteArray JpegClaiming(quint16 w, quint16 h)
{
    QByteArray jpg = EncodeWithQt(TestPicture(16, 16), "jpeg", 75);
    // Steps from segment to segment after the start marker until it meets a baseline (C0) or
    // progressive (C2) frame header. The bound keeps the furthest byte patched, i + 8, inside the
    // file.
    for (int i = 2; i + 9 < jpg.size();) {
        if (static_cast<unsigned char>(jpg[i]) != 0xFF) break;
        const unsigned char marker = static_cast<unsigned char>(jpg[i + 1]);
        const int len = (static_cast<unsigned char>(jpg[i + 2]) << 8) | static_cast<unsigned char>(jpg[i + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            // A frame header gives the height before the width, after the marker, the length and
            // one byte of sample precision.
            jpg[i + 5] = char(h >> 8);
            jpg[i + 6] = char(h & 0xFF);
            jpg[i + 7] = char(w >> 8);
            jpg[i + 8] = char(w & 0xFF);
            return jpg;
        }
        // The length counts itself but not the two marker bytes.
        i += 2 + len;
    }
    throw std::runtime_error("no SOF marker in the JPEG");
}

// An Exif block (big-endian TIFF structure) that holds only the orientation.
QByteArray ExifBlock(int orientation)
{
    QByteArray b("MM\0\x2A\0\0\0\x08", 8);
    b += QByteArray("\0\x01", 2);                                   // one entry
    b += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);                 // orientation, SHORT, 1
    // The two-byte value stands at the front of its four-byte field, high byte first, with zeros
    // after it.
    b += char(0), b += char(orientation), b += QByteArray(2, '\0');
    b += QByteArray(4, '\0');                                       // no next directory
    return b;
}

QByteArray JpegWithOrientation(const QImage& stored, int orientation)
{
    const QByteArray jpeg = EncodeWithQt(stored, "jpeg", 95);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + ExifBlock(orientation);
    // The length includes its own two bytes: 6 for the Exif header, 26 for the block and 2 make
    // 34.
    const int length = static_cast<int>(payload.size()) + 2;
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray BmpClaiming(qint32 w, qint32 h)
{
    QByteArray bmp = EncodeWithQt(TestPicture(8, 8), "bmp");
    // The info header's width and height follow the 14-byte file header and its own size.
    for (int i = 0; i < 4; ++i) {
        // The unsigned conversion keeps a negative number's bits, so a negative height, BMP's sign
        // for top row first, can be claimed too.
        bmp[18 + i] = char((quint32(w) >> (8 * i)) & 0xFF);
        bmp[22 + i] = char((quint32(h) >> (8 * i)) & 0xFF);
    }
    return bmp;
}

QByteArray TgaClaiming(quint16 w, quint16 h)
{
    // Uncompressed 24-bit, no image-ID field, no colour map, top row first; 8 x 8 pixels of data.
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = char(w & 0xFF);
    tga[13] = char(w >> 8);
    tga[14] = char(h & 0xFF);
    tga[15] = char(h >> 8);
    tga[16] = 24;
    tga[17] = 0x20;
    // The data is 192 bytes however large the claim.
    return tga + QByteArray(8 * 8 * 3, '\x55');
}

// Runs a program to its end, for two minutes at most. A null array means that it did not start,
// timed out, crashed or returned a nonzero status, and Why, when given, then gets the reason with
// what it wrote to standard error.
QByteArray RunTool(const QString& Program, const QStringList& Args, std::string* Why)
{
    QProcess p;
    p.start(Program, Args);
    const bool ran = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ran) {
        if (Why) *Why = Program.toStdString() + " failed: " + p.errorString().toStdString() + " " + p.readAllStandardError().toStdString();
        return {};
    }
    QByteArray out = p.readAllStandardOutput();
    // A successful run that printed nothing must not look like a failure, so its result is made
    // empty but not null.
    if (out.isNull()) out = QByteArray("");
    return out;
}

// Passes the picture through a temporary PNG, and the tool picks the output format by Extension.
// An empty array means that a step failed; nothing is thrown for that here.
QByteArray OpjCompressed(const QImage& Img, const char* Extension, const QStringList& Args)
{
    const FixtureDir dir;
    const QString in = dir.Path("in.png"), out = dir.Path(QString("out") + Extension);
    if (!Img.save(in, "png")) return {};
    if (RunTool("opj_compress", QStringList{"-i", in, "-o", out} + Args).isNull()) return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray J2kClaiming(quint32 w, quint32 h, quint32 Tile)
{
    QByteArray j;
    const auto put16 = [&j](quint32 v) { j += char((v >> 8) & 0xFF), j += char(v & 0xFF); };
    const auto put32 = [&put16](quint32 v) { put16(v >> 16), put16(v & 0xFFFF); };
    j += QByteArray("\xFF\x4F\xFF\x51", 4);   // start of codestream, size marker
    put16(41);                                    // its length with one component
    put16(0);                                     // no capabilities beyond the core
    put32(w), put32(h), put32(0), put32(0);       // the picture's area
    // The tile size and origin: a Tile of 0 makes the whole picture one tile.
    put32(Tile ? Tile : w), put32(Tile ? Tile : h), put32(0), put32(0);
    put16(1);                                     // one component: 8 bits unsigned, not subsampled
    j += QByteArray("\x07\x01\x01", 3);
    // Coding style: layer-resolution-component-position order, one layer, no component transform,
    // five decomposition levels, code-blocks of 64 x 64, the reversible 5/3 wavelet.
    j += QByteArray("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x05\x04\x04\x00\x01", 14);
    // No quantisation (two guard bits), the exponent of each of the 16 subbands.
    j += QByteArray("\xFF\x5C\x00\x13\x40\x40\x48\x48\x50\x48\x48\x50\x48\x48\x50\x48\x48\x50\x48\x48\x50", 21);
    // The first tile, of one tile-part running to the end of the codestream: six empty packets
    // (one for each resolution level), each a single zero byte.
    j += QByteArray("\xFF\x90\x00\x0A\x00\x00\x00\x00\x00\x00\x00\x01", 12);
    // The data marker, then one packet for each of the six resolutions that five decomposition
    // levels give. Only the first tile has data, whatever number the claimed size implies.
    j += QByteArray("\xFF\x93", 2) + QByteArray(6, '\0');
    j += QByteArray("\xFF\xD9", 2);
    return j;
}

QByteArray ExrClaiming(qint32 w, qint32 h)
{
    QByteArray e("\x76\x2F\x31\x01\x02\0\0\0", 8);   // magic number, version 2, scan lines
    const auto le32 = [](qint32 v) {
        QByteArray b;
        for (int i = 0; i < 4; ++i) b += char((quint32(v) >> (8 * i)) & 0xFF);
        return b;
    };
    const auto attribute = [&](const char* name, const char* type, const QByteArray& value) {
        // Each attribute is its name and its type, both ended by a zero, then the value's size and
        // the value.
        e += QByteArray(name) + '\0' + QByteArray(type) + '\0' + le32(qint32(value.size())) + value;
    };
    QByteArray channels;
    // OpenEXR keeps its channel list in alphabetical order, hence blue first. Each entry takes 18
    // bytes, and one more zero ends the list.
    for (const char* c : {"B", "G", "R"})   // half floats, sampled at every pixel
        channels += QByteArray(c) + '\0' + le32(1) + QByteArray(4, '\0') + le32(1) + le32(1);
    attribute("channels", "chlist", channels + '\0');
    attribute("compression", "compression", QByteArray(1, '\0'));
    // A window names its first and last pixel, both included, so a width of 100 ends at 99.
    const QByteArray window = le32(0) + le32(0) + le32(w - 1) + le32(h - 1);
    attribute("dataWindow", "box2i", window);
    attribute("displayWindow", "box2i", window);
    attribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
    attribute("pixelAspectRatio", "float", QByteArray("\0\0\x80\x3F", 4));
    attribute("screenWindowCenter", "v2f", QByteArray(8, '\0'));
    attribute("screenWindowWidth", "float", QByteArray("\0\0\x80\x3F", 4));
    // An empty name ends the header.
    e += '\0';
    return e + QByteArray(64, '\0');
}

QByteArray RgbeClaiming(qint64 w, qint64 h)
{
    // The height comes first in the resolution line. Sizes are written as decimal text from 64-bit
    // numbers, so a claim can go beyond 32 bits; the data is 60 bytes, room for 15 plain pixels of
    // four bytes.
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + QByteArray::number(h) + " +X " + QByteArray::number(w) + "\n" +
           QByteArray(60, '\x80');
}

QByteArray PngChunk(const char* Type, const QByteArray& Data)
{
    QByteArray c;
    const auto n = static_cast<quint32>(Data.size());
    c += char(n >> 24), c += char(n >> 16), c += char(n >> 8), c += char(n);
    c += QByteArray(Type, 4) + Data;
    // The checksum covers the type and the data but not the length, so it skips the first four
    // bytes. The stated length counts the data alone: an empty chunk says 0 and takes 12 bytes.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.constData() + 4), static_cast<uInt>(c.size() - 4));
    c += char(crc >> 24), c += char(crc >> 16), c += char(crc >> 8), c += char(crc);
    return c;
}
