// JPEG XL decoding with libjxl: the bare codestream and the container, on the machine's cores.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

// Why a JPEG XL fails.
inline constexpr const char* JpegXlDamaged = "JPEG XL: the data is damaged or not a picture libjxl can decode";
inline constexpr const char* JpegXlCutShort = "JPEG XL: the data ends before the first frame does";
inline constexpr const char* JpegXlImplausible = "JPEG XL: header claims more pixels than its data could hold";
inline constexpr const char* JpegXlTooLarge = "JPEG XL: the picture needs more memory than a picture may take";
inline constexpr const char* JpegXlOutOfMemory = "JPEG XL: not enough memory for the picture";

// The bare codestream (FF 0A) or the container's signature box.
bool IsJpegXl(const std::uint8_t* Data, std::size_t Size);

// Decodes the first frame of Data (of an animation, the first frame as shown) into premultiplied
// BGRA: upright as the codestream's orientation says, in sRGB (XYB pictures converted by libjxl
// itself, the others through the ICC profile of their samples), alpha kept, PQ and HLG pictures
// tone-mapped by THdrToSdr; a recompressed JPEG decodes to its pixels. The data is handed to libjxl
// a part at a time, so that the work reports its progress and stops when it is no longer wanted.
// libjxl holds the whole frame at full size: a header that claims more pixels than the data could
// hold, or than the memory allows, fails before any is decoded; a picture over MaxBitmapSize is
// reduced once decoded.
TDecodeResult DecodeJpegXl(const QByteArray& Data, QImage& Out);
