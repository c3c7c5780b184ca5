// JPEG XR (HD Photo) decoding with jxrlib, from the container ("II" BC 01) in memory.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

// Why a JPEG XR fails.
inline constexpr const char* JpegXrDamaged = "JPEG XR: the data is damaged or not a picture jxrlib can decode";
inline constexpr const char* JpegXrBadContainer = "JPEG XR: the container's directory is damaged";
inline constexpr const char* JpegXrUnknownFormat = "JPEG XR: a pixel format jxrlib cannot convert to 8-bit colour";
inline constexpr const char* JpegXrImplausible = "JPEG XR: header claims more pixels than its data could hold";
inline constexpr const char* JpegXrOutOfMemory = "JPEG XR: not enough memory for the picture";
inline constexpr const char* JpegXrStopped = "JPEG XR: jxrlib stopped while decoding";
inline constexpr const char* JpegXrNoProcess = "JPEG XR: no process could be started for jxrlib";

// The container's first bytes: a TIFF-like header with the HD Photo identifier.
bool IsJpegXr(const std::uint8_t* Data, std::size_t Size);

// Decodes Data into premultiplied BGRA: 8 and 16-bit colour and grey samples (16-bit rounded to
// the nearest level), alpha straight or premultiplied, other pixel formats through jxrlib's own
// conversion; upright as the container's transformation says, in sRGB as its ICC profile says.
// Rows are decoded a band of macroblocks at a time: the work reports its progress, stops when it
// is no longer wanted, and a picture over MaxBitmapSize is reduced while it decodes. jxrlib runs
// in a child process of its own, since damaged data can make it crash or abort: that fails the
// picture (JpegXrStopped) and nothing else. jxrlib's printed words go into the reason.
TDecodeResult DecodeJpegXr(const QByteArray& Data, QImage& Out);
