#include "fmx/codecs/tga/TgaDecoder.h"

#include "fmx/codecs/ByteOrder.h"
#include "fmx/codecs/pixbuf/PixbufDecoder.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr qsizetype kHeader = 18;

// Picture types that index a colour map: plain and run-length encoded.
constexpr int kMapped = 1, kMappedRuns = 9;

// A 5-bit level widened to 8 bits.
char Widened(std::uint32_t Level) { return char(Level << 3 | Level >> 2); }

} // namespace

QByteArray TgaWithPlainColourMap(const QByteArray& Data)
{
    if (Data.size() < kHeader) return Data;
    const auto* d = reinterpret_cast<const std::uint8_t*>(Data.constData());
    const int type = d[2], entryBits = d[7];
    const std::uint32_t first = Le16(d + 3), count = Le16(d + 5);
    if (d[1] != 1 || (type != kMapped && type != kMappedRuns)) return Data;
    const bool narrow = entryBits == 15 || entryBits == 16;
    if (first == 0 && !narrow) return Data;
    if (!narrow && entryBits != 24 && entryBits != 32) return Data;   // the loader's to refuse
    const qsizetype entryBytes = (entryBits + 7) / 8;
    const qsizetype mapAt = kHeader + d[0], pixelsAt = mapAt + qsizetype(count) * entryBytes;
    if (pixelsAt > Data.size()) return Data;   // the loader's to refuse

    // Indices of the picture's depth reach no further than its own values.
    const std::uint32_t reach = d[16] >= 16 ? 65536u : 1u << d[16];
    const std::uint32_t entries = std::min(first + count, reach);
    const int outBytes = entryBits == 32 ? 4 : 3;
    QByteArray map(qsizetype(entries) * outBytes, '\0');
    for (std::uint32_t i = first; i < entries; ++i) {
        const std::uint8_t* in = d + mapAt + qsizetype(i - first) * entryBytes;
        char* out = map.data() + qsizetype(i) * outBytes;
        if (narrow) {   // A1 R5 G5 B5, little-endian; the attribute bit is no alpha here
            const std::uint32_t v = Le16(in);
            out[0] = Widened(v & 31);
            out[1] = Widened((v >> 5) & 31);
            out[2] = Widened((v >> 10) & 31);
        } else {
            std::copy(in, in + outBytes, out);
        }
    }
    QByteArray header = Data.left(kHeader);
    header[3] = header[4] = '\0';
    header[5] = char(entries & 0xFF);
    header[6] = char(entries >> 8);
    header[7] = char(outBytes * 8);
    return header + Data.mid(kHeader, d[0]) + map + Data.mid(pixelsAt);
}

TDecodeResult DecodeTga(const QByteArray& Data, QImage& Out)
{
    return DecodeWithPixbuf(TgaWithPlainColourMap(Data), "tga", "TGA", Out);
}
