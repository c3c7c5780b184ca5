#include "fmx/codecs/png/PngEncoder.h"

#include "fmx/codecs/png/PngRows.h"
#include "fmx/codecs/png/PngShared.h"
#include "fmx/os/WorkProgress.h"

#include <QImage>
#include <QIODevice>

#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int kLevel = 2;
constexpr unsigned char kPaeth = 4;

void PutBigEndian(unsigned char* p, quint32 v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool WriteChunk(QIODevice& out, const char* type, const unsigned char* data, std::size_t size)
{
    unsigned char head[8];
    PutBigEndian(head, static_cast<quint32>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size) crc = crc32_z(crc, data, size);
    unsigned char tail[4];
    PutBigEndian(tail, static_cast<quint32>(crc));
    return out.write(reinterpret_cast<const char*>(head), 8) == 8 &&
           (size == 0 || out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size)) &&
           out.write(reinterpret_cast<const char*>(tail), 4) == 4;
}

// One row of 32-bit pixels as RGB.
void ToRgb(const QRgb* in, int w, unsigned char* out)
{
    for (int x = 0; x < w; ++x, out += 3) {
        const QRgb p = in[x];
        out[0] = static_cast<unsigned char>(qRed(p));
        out[1] = static_cast<unsigned char>(qGreen(p));
        out[2] = static_cast<unsigned char>(qBlue(p));
    }
}

// The filter byte and the row, each byte less the Paeth prediction from its neighbours.
void Paeth(const unsigned char* row, const unsigned char* prev, std::size_t n, unsigned char* out)
{
    out[0] = kPaeth;
    ++out;
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= 3 ? row[i - 3] : 0, c = i >= 3 ? prev[i - 3] : 0;
        out[i] = static_cast<unsigned char>(row[i] - PaethPredictor(a, prev[i], c));
    }
}

struct Deflater {
    z_stream z{};
    bool ready = false;
    Deflater() { ready = deflateInit(&z, kLevel) == Z_OK; }
    ~Deflater()
    {
        if (ready) deflateEnd(&z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

} // namespace

bool WriteOpaquePng(const QImage& Picture, QIODevice& Out)
{
    const QImage img = Picture.format() == QImage::Format_RGB32 || Picture.format() == QImage::Format_ARGB32 ||
                               Picture.format() == QImage::Format_ARGB32_Premultiplied
                           ? Picture
                           : Picture.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    if (w <= 0 || h <= 0) return false;
    if (Out.write(reinterpret_cast<const char*>(PngFormat::Signature.data()), PngFormat::Signature.size()) != qint64(PngFormat::Signature.size()))
        return false;
    unsigned char ihdr[13] = {};
    PutBigEndian(ihdr, static_cast<quint32>(w));
    PutBigEndian(ihdr + 4, static_cast<quint32>(h));
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 2;   // RGB
    if (!WriteChunk(Out, "IHDR", ihdr, sizeof ihdr)) return false;

    Deflater d;
    if (!d.ready) return false;
    const std::size_t n = static_cast<std::size_t>(w) * 3;
    std::vector<unsigned char> row(n), prev(n, 0), filtered(n + 1);
    std::vector<unsigned char> chunk(1u << 20);
    auto drain = [&](int flush) {
        do {
            d.z.next_out = chunk.data();
            d.z.avail_out = static_cast<uInt>(chunk.size());
            const int rc = deflate(&d.z, flush);
            if (rc == Z_STREAM_ERROR) return false;
            const std::size_t made = chunk.size() - d.z.avail_out;
            if (made && !WriteChunk(Out, "IDAT", chunk.data(), made)) return false;
        } while (d.z.avail_out == 0);
        return true;
    };
    for (int y = 0; y < h; ++y) {
        ToRgb(reinterpret_cast<const QRgb*>(img.constScanLine(y)), w, row.data());
        Paeth(row.data(), prev.data(), n, filtered.data());
        row.swap(prev);
        d.z.next_in = filtered.data();
        d.z.avail_in = static_cast<uInt>(filtered.size());
        if (!drain(Z_NO_FLUSH)) return false;
        if (y % 32 == 0 && !ReportWorkProgress(y, h)) return false;
    }
    if (!drain(Z_FINISH)) return false;
    return WriteChunk(Out, "IEND", nullptr, 0);
}
