/*
 * Builds small DNG files in memory. MinimalDng turns each 8-bit level of a picture into 16-bit
 * sensor samples, SensorDirectory fills a TiffDirectory with the tags that describe them, and File
 * lays out header, directory, values and samples as one byte array. DngClaiming uses the same
 * directory with a size of the caller's choice and a fixed 64 bytes of samples. File must come
 * last, because the offsets it works out depend on how many fields have been set and how long
 * their values are.
 */
#include "DngFile.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The values are TIFF's own field type codes and are written to the file as they stand.
enum TiffType : std::uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SRational = 10 };

void Put16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void Put32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// One directory of little-endian TIFF fields, written in tag order with the values that do not
// fit an entry after it, and the picture data last.
class TiffDirectory {
public:
    void Shorts(std::uint16_t Tag, std::vector<std::uint16_t> Values)
    {
        // The count is the number of values, not of bytes: {2, 2} gives count 2 and 4 bytes.
        // Setting a tag again replaces its field.
        QByteArray b;
        for (const std::uint16_t v : Values) Put16(b, v);
        fields_[Tag] = {Short, std::uint32_t(Values.size()), b};
    }
    void Long(std::uint16_t Tag, std::uint32_t Value)
    {
        QByteArray b;
        Put32(b, Value);
        // Inside this class the bare name Long is this method, so the type code needs its
        // qualifier.
        fields_[Tag] = {TiffType::Long, 1, b};
    }
    void Bytes(std::uint16_t Tag, std::vector<std::uint8_t> Values)
    {
        QByteArray b;
        for (const std::uint8_t v : Values) b.append(char(v));
        fields_[Tag] = {Byte, std::uint32_t(Values.size()), b};
    }
    void Text(std::uint16_t Tag, const char* Value)
    {
        // TIFF text includes its closing zero in both the bytes and the count, hence the length
        // plus one.
        const QByteArray b(Value, qsizetype(std::strlen(Value) + 1));
        fields_[Tag] = {Ascii, std::uint32_t(b.size()), b};
    }
    // Fractions of 10000ths, signed or not.
    void Fractions(std::uint16_t Tag, const std::vector<double>& Values, bool Signed)
    {
        QByteArray b;
        for (const double v : Values) {
            // The cast by way of a signed integer keeps the two's complement bits of a negative
            // value: -1.5372 becomes -15372, stored as 0xFFFFC3F4. Each fraction takes 8 bytes but
            // counts as one value.
            Put32(b, std::uint32_t(std::int32_t(std::lround(v * 10000))));
            Put32(b, 10000);
        }
        fields_[Tag] = {Signed ? SRational : Rational, std::uint32_t(Values.size()), b};
    }

    // The file: header, this directory, its values, then Data as the one strip.
    QByteArray File(const QByteArray& Data)
    {
        // Both fields must exist before the directory is measured, since each adds 12 bytes to it.
        // The placeholder is replaced by another 4-byte value, so the layout computed below still
        // holds.
        Long(273, 0);   // the strip's offset, known once the rest is laid out
        Long(279, std::uint32_t(Data.size()));
        const std::uint32_t directory = 8;
        // Two bytes of entry count, 12 for each entry and 4 for the next directory's offset: with
        // 26 fields the values start at 8 + 2 + 312 + 4 = 326.
        std::uint32_t values = directory + 2 + std::uint32_t(fields_.size()) * 12 + 4;
        std::uint32_t end = values;
        for (const auto& [tag, f] : fields_)
            if (f.bytes.size() > 4) end += std::uint32_t((f.bytes.size() + 1) & ~1);
        // The strip starts at the next multiple of 16, so an end of 500 gives 512.
        const std::uint32_t strip = (end + 15) & ~15u;
        fields_[273].bytes.clear();
        Put32(fields_[273].bytes, strip);

        QByteArray out("II*\0", 4);
        Put32(out, directory);
        Put16(out, std::uint16_t(fields_.size()));
        QByteArray tail;
        // The map walks its tags in ascending order, as TIFF demands of a directory.
        for (const auto& [tag, f] : fields_) {
            Put16(out, tag);
            Put16(out, f.type);
            Put32(out, f.count);
            if (f.bytes.size() <= 4) {
                out.append(f.bytes);
                out.append(QByteArray(4 - f.bytes.size(), '\0'));
            } else {
                // The offset is taken before the value is appended. Padding the tail to an even
                // length keeps every later offset even and makes the tail as long as the sizing
                // loop above reckoned.
                Put32(out, values + std::uint32_t(tail.size()));
                tail.append(f.bytes);
                if (tail.size() % 2) tail.append('\0');
            }
        }
        Put32(out, 0);   // no next directory
        out.append(tail);
        out.append(QByteArray(strip - out.size(), '\0'));
        return out + Data;
    }

private:
    struct Field {
        std::uint16_t type;
        std::uint32_t count;
        QByteArray bytes;
    };
    // Keyed by tag, so fields may be set in any order.
    std::map<std::uint16_t, Field> fields_;
};

// The sRGB decoding curve, from 0 to 255 onto 0 to 1: a straight line near black and a power above
// it, so level 128 gives about 0.216.
double Linear(int Level)
{
    const double v = Level / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The tags every file has: the sensor's kind, size, levels and colour.
TiffDirectory SensorDirectory(quint32 w, quint32 h, const TDngLayout& L)
{
    TiffDirectory d;
    const int samples = L.Mosaic ? 1 : 3;
    d.Long(254, 0);   // the full-resolution picture
    d.Long(256, w);
    d.Long(257, h);
    d.Shorts(258, std::vector<std::uint16_t>(samples, 16));
    d.Shorts(259, {1});   // uncompressed
    d.Shorts(262, {std::uint16_t(L.Mosaic ? 32803 : 34892)});   // CFA or LinearRaw
    d.Text(271, "Lumenfold");
    d.Text(272, "Test Camera");
    d.Shorts(274, {std::uint16_t(L.Orientation)});
    d.Shorts(277, {std::uint16_t(samples)});
    // As many rows in a strip as the picture has, which makes File's single strip cover it.
    d.Long(278, h);
    d.Shorts(284, {1});
    if (L.Mosaic) {
        d.Shorts(33421, {2, 2});
        d.Bytes(33422, {0, 1, 1, 2});   // R G / G B
        d.Bytes(50710, {0, 1, 2});
        d.Shorts(50711, {1});
    }
    d.Bytes(50706, {1, 4, 0, 0});
    d.Bytes(50707, {1, 1, 0, 0});
    d.Text(50708, "Lumenfold Test Camera");
    d.Long(50714, std::uint32_t(L.BlackLevel));
    d.Long(50717, std::uint32_t(L.WhiteLevel));
    // XYZ (D65) to the camera's channels, which are linear sRGB.
    d.Fractions(50721, {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570}, true);
    d.Fractions(50728, {L.Neutral[0], L.Neutral[1], L.Neutral[2]}, false);
    d.Shorts(50778, {21});   // D65
    return d;
}

} // namespace

QByteArray MinimalDng(const QImage& Scene, const TDngLayout& L)
{
    if (Scene.isNull() || L.WhiteLevel <= L.BlackLevel || L.WhiteLevel > 65535)
        throw std::invalid_argument("no DNG of this picture");
    const QImage rgb = Scene.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    const double range = L.WhiteLevel - L.BlackLevel;
    // With the default layout the range is 16127, so a white pixel is stored as 8320 in red (256 +
    // 0.5 * 16127, rounded), 16383 in green and 12351 in blue. Neutral values must lie between 0
    // and 1 for samples to stay within the two levels.
    auto stored = [&](QRgb p, int c) {
        const int level = c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p);
        return std::uint16_t(std::lround(L.BlackLevel + Linear(level) * L.Neutral[std::size_t(c)] * range));
    };
    QByteArray data;
    data.reserve(qsizetype(w) * h * (L.Mosaic ? 2 : 6));
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // The parities of row and column add up to the channel: 0 on even rows and columns, 2
            // on odd ones, 1 where they differ.
            if (L.Mosaic)
                Put16(data, stored(row[x], (y & 1) + (x & 1)));   // R G / G B
            else
                for (int c = 0; c < 3; ++c) Put16(data, stored(row[x], c));
        }
    }
    return SensorDirectory(quint32(w), quint32(h), L).File(data);
}

QByteArray DngClaiming(quint32 w, quint32 h)
{
    // The strip's byte count is the true 64; only width, height and rows per strip follow the
    // claim.
    return SensorDirectory(w, h, {}).File(QByteArray(64, '\x10'));
}
