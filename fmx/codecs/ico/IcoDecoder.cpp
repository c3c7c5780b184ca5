#include "fmx/codecs/ico/IcoDecoder.h"

#include "fmx/codecs/ByteOrder.h"
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/pixbuf/PixbufDecoder.h"

#include <string>

namespace {

constexpr qsizetype kDirectorySize = 6;
constexpr qsizetype kEntrySize = 16;

} // namespace

bool IsIconDirectory(const std::uint8_t* d, std::size_t n)
{
    return n >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 && (d[4] | d[5]) != 0;
}

TDecodeResult DecodeIco(const QByteArray& Data, QImage& Out)
{
    if (Data.size() < kDirectorySize + kEntrySize ||
        !IsIconDirectory(reinterpret_cast<const std::uint8_t*>(Data.constData()), std::size_t(Data.size())))
        return TDecodeResult::Failed("ICO: no directory entry");
    const auto* entry = reinterpret_cast<const std::uint8_t*>(Data.constData()) + kDirectorySize;
    const std::uint32_t size = Le32(entry + 8), offset = Le32(entry + 12);
    if (offset > std::uint64_t(Data.size()) || size > std::uint64_t(Data.size()) - offset)
        return TDecodeResult::Failed("ICO: the first image lies beyond the data");

    // A PNG image decodes as a PNG file would, under the same rules.
    const QByteArray image = Data.mid(qsizetype(offset), qsizetype(size));
    if (image.startsWith("\x89PNG")) {
        std::string why;
        const QImage png = DecodeImageWithHint(image, "png", &why);
        if (png.isNull()) return TDecodeResult::Failed("ICO: " + why);
        Out = png;
        return TDecodeResult::Ok();
    }
    // The loader picks the largest image of an icon; a directory of one entry (the first: each
    // entry says where its image lies, so nothing else moves) leaves it no other.
    QByteArray first = Data;
    first[4] = 1;
    first[5] = 0;
    return DecodeWithPixbuf(first, "ico", "ICO", Out);
}
