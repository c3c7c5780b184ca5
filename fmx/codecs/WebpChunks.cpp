/*
 * Walks the chunks of a WebP file in memory to find one by its four-character code, and takes the
 * Exif orientation from the chunk so found.
 */
#include "fmx/codecs/WebpChunks.h"

#include "fmx/codecs/ByteOrder.h"
#include "fmx/codecs/Exif.h"

#include <cstdint>
#include <cstring>

QByteArray WebpChunk(const QByteArray& Data, const char* FourCc)
{
    const auto* d = reinterpret_cast<const uchar*>(Data.constData());
    const std::size_t n = static_cast<std::size_t>(Data.size());
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0) return {};
    std::size_t at = 12;
    while (at + 8 <= n) {
        const std::size_t size = Le32(d + at + 4);
        // The loop condition guarantees at + 8 <= n, so this subtraction cannot wrap around.
        if (size > n - at - 8) return {};
        if (std::memcmp(d + at, FourCc, 4) == 0)
            return QByteArray(Data.constData() + at + 8, static_cast<qsizetype>(size));
        // A chunk at 12 with 5 bytes of payload puts the next one at 12 + 8 + 5 + 1 = 26.
        at += 8 + size + (size & 1);   // chunks are padded to an even length
    }
    return {};
}

int WebpOrientation(const QByteArray& Data)
{
    QByteArray exif = WebpChunk(Data, "EXIF");
    // The chunk holds the TIFF structure itself; some writers put JPEG's "Exif\0\0" before it.
    if (exif.startsWith(QByteArray("Exif\0\0", 6))) exif.remove(0, 6);
    return ExifOrientation(reinterpret_cast<const uchar*>(exif.constData()), static_cast<std::size_t>(exif.size()));
}
