// Saving a 6000 x 4000 opaque photograph as PNG: TBitmap::SaveToFile beside the writer it
// replaced (every row Paeth-filtered, as RGB, through zlib's level 2 in 1 MiB IDAT chunks, into
// the same replacing file), side by side; prints the ratio of the times and of the file sizes.
// Run: bench/png_save_bench [--cache DIR]
#include "BenchInputs.h"
#include "fmx/Graphics.h"
#include "fmx/codecs/png/PngRows.h"
#include "fmx/os/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

// Writes v in big-endian order by shifts, whatever the host's byte order: 6000 (0x1770) goes out
// as 00 00 17 70.
void Put32(QIODevice& f, quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    f.write(b, 4);
}

// Size counts the data alone: the four type bytes are written after the length but not included in
// it, so IHDR announces 13.
void Chunk(QIODevice& f, const char* Type, const unsigned char* Data, std::size_t Size)
{
    Put32(f, static_cast<quint32>(Size));
    f.write(Type, 4);
    f.write(reinterpret_cast<const char*>(Data), static_cast<qint64>(Size));
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(Type), 4);
    crc = crc32_z(crc, Data, Size);
    Put32(f, static_cast<quint32>(crc));
}

// The former writer, as it was, through the same replacing file as a save.
void FormerPng(const QImage& Img, const QString& Path)
{
    TReplacingFile f(Path.toStdString());
    f.write("\x89PNG\r\n\x1a\n", 8);
    const int w = Img.width(), h = Img.height();
    unsigned char ihdr[13] = {};
    // Width fills bytes 0 to 3 and height bytes 4 to 7, high byte first; at i = 2 the shift is 8,
    // so a width of 6000 stores 0x17.
    for (int i = 0; i < 4; ++i) ihdr[i] = static_cast<unsigned char>(w >> (24 - 8 * i)), ihdr[4 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
    // Bit depth 8 and colour type 2 (RGB without alpha); the three bytes left at zero mean
    // deflate, the standard filter set and no interlacing.
    ihdr[8] = 8;
    ihdr[9] = 2;
    Chunk(f, "IHDR", ihdr, 13);
    z_stream z{};
    deflateInit(&z, 2);
    const std::size_t n = static_cast<std::size_t>(w) * 3;
    // prev starts as zeros because PNG filters treat the row above the first one as zero. filtered
    // has one byte more than a row, for the filter type.
    std::vector<unsigned char> row(n), prev(n, 0), filtered(n + 1), out(1u << 20);
    // Runs deflate until it leaves room in out, the sign that it has no more to give for now. Each
    // call's output becomes its own IDAT, of at most 1 MiB; a call that only buffered its input
    // writes no chunk.
    auto drain = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            const std::size_t made = out.size() - z.avail_out;
            if (made) Chunk(f, "IDAT", out.data(), made);
        } while (z.avail_out == 0);
    };
    for (int y = 0; y < h; ++y) {
        // Reading pixels as QRgb needs a 32-bit image format. Alpha is dropped, so only an opaque
        // picture survives unchanged.
        const auto* in = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        for (int x = 0; x < w; ++x) row[3 * x] = qRed(in[x]), row[3 * x + 1] = qGreen(in[x]), row[3 * x + 2] = qBlue(in[x]);
        // Filter type 4 is Paeth; it leads each row.
        filtered[0] = 4;
        // The neighbours are the bytes one pixel (3 bytes) left, above and above left, zero beyond
        // the left edge. The difference wraps modulo 256: 10 - 20 is stored as 246.
        for (std::size_t i = 0; i < n; ++i)
            filtered[i + 1] = static_cast<unsigned char>(row[i] - PaethPredictor(i >= 3 ? row[i - 3] : 0, prev[i], i >= 3 ? prev[i - 3] : 0));
        // The unfiltered row becomes the next row's prev; the old buffer is overwritten in full.
        row.swap(prev);
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        drain(Z_NO_FLUSH);
    }
    // Flushes what zlib still holds and ends the stream, so it must come before deflateEnd.
    drain(Z_FINISH);
    deflateEnd(&z);
    Chunk(f, "IEND", nullptr, 0);
    f.Commit();
}

} // namespace

int main(int argc, char** argv)
{
    const BenchInputs in = PrepareInputs(CacheFolder(argc, argv));
    TBitmap bitmap;
    bitmap.SetImage(BenchPhoto(in));
    const QString ours = QDir::tempPath() + "/lumenfold-bench-save-ours.png";
    const QString former = QDir::tempPath() + "/lumenfold-bench-save-former.png";
    PrintHeader();
    PrintPaired("save 6000x4000 opaque PNG / former writer",
                MeasurePaired(5, [&] { bitmap.SaveToFile(String(ours.toStdString())); },
                              [&] { FormerPng(bitmap.Image(), former); }),
                0.35);
    // Each writer reuses one path, so the sizes are those of the files left by the last runs.
    const qint64 a = QFileInfo(ours).size(), b = QFileInfo(former).size();
    std::printf("  sizes: ours %lld bytes, former %lld bytes (%.3f); not larger: %s\n", a, b, double(a) / double(b),
                a <= b ? "yes" : "NO");
    // Both sides are converted to RGB32 so that a difference in pixel format alone does not count
    // as a mismatch.
    QImage back(ours);
    std::printf("  ours reads back as the same pixels: %s\n",
                back.convertToFormat(QImage::Format_RGB32) == bitmap.Image().convertToFormat(QImage::Format_RGB32) ? "yes" : "NO");
    QFile::remove(ours);
    QFile::remove(former);
    return 0;
}
