// Camera raw files (DNG, CR2, CR3, NEF, ARW, ORF, RW2, RAF and whatever else LibRaw knows),
// developed by LibRaw.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

// Why a raw file fails, besides LibRaw's own words ("camera raw: " and LibRaw's reason).
inline constexpr const char* RawDamagedData = "camera raw: the sensor data is damaged";
inline constexpr const char* RawNoPicture = "camera raw: the developed picture is empty";
inline constexpr const char* RawOutOfMemory = "camera raw: not enough memory for the picture";

// The data starts as a raw file may (a TIFF byte order, or the signature of a raw format of
// LibRaw's own: Fujifilm, Canon CR3, Minolta, Sigma, ...) and LibRaw identifies it as a camera's
// sensor data, not as an ordinary TIFF picture. A JPEG or any other picture never reaches LibRaw.
bool IsCameraRaw(const std::uint8_t* Data, std::size_t Size);

// Develops Data as LibRaw's dcraw emulation does with the camera's white balance (dcraw_emu -w):
// demosaiced, in sRGB, 8 bits a channel, upright by the camera's orientation, opaque. A picture
// whose half size (without demosaicing, dcraw_emu -h) still covers its size fitted to
// MaxBitmapSize is developed at half size; what is still over MaxBitmapSize is reduced by area.
// Data that LibRaw does not know as a camera's is Unsupported; damaged sensor data fails.
TDecodeResult DecodeRaw(const QByteArray& Data, QImage& Out);
