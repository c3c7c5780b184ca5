// Which pictures of the ISO base media file family are ours: a file starts with its file-type box
// ("ftyp"), whose major and compatible brands say what it holds.
#pragma once

#include <cstddef>
#include <cstdint>

enum class THeifBrand {
    None,   // no file-type box, or one of another kind of file (MP4 video, a Canon CR3 RAW)
    Heif,   // a HEIF picture: HEVC-coded ("heic", "heix", ...), or only the generic "mif1"/"msf1"
    Avif,   // an AV1-coded picture or picture sequence ("avif", "avis", "avio")
};

// What the file-type box at the start of Data says: its major brand when that names a codec,
// otherwise its compatible brands, an AVIF one before a HEVC one. The generic "mif1" and "msf1"
// say only that the file holds pictures: a file with nothing more specific goes to the HEIF
// reader, which knows the items of every codec.
THeifBrand HeifBrandOf(const std::uint8_t* Data, std::size_t Size);

bool IsHeif(const std::uint8_t* Data, std::size_t Size);
bool IsAvif(const std::uint8_t* Data, std::size_t Size);
