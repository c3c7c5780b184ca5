// The RGB samples that HEIF and AVIF decoders give (8 bits, or 10, 12 or 16 bits in two bytes;
// straight or premultiplied alpha), brought to the bitmap: premultiplied sRGB BGRA, upright,
// within MaxBitmapSize.
#pragma once

#include "fmx/codecs/DecodeResult.h"
#include "fmx/codecs/heif/CodedColour.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string_view>

struct TRgbSamples {
    const std::uint8_t* Data = nullptr;
    std::ptrdiff_t Stride = 0;    // bytes from one row to the next
    int Width = 0, Height = 0;
    int Depth = 8;                // 8: a byte a sample; 9 to 16: two bytes (this machine's order), 0 to 2^Depth - 1
    bool Alpha = false;           // R, G, B, A a pixel; otherwise R, G, B
    bool Premultiplied = false;   // the colours are already times alpha
};

// Samples to Out: each sample rounded to the nearest 8-bit level (v * 255 / (2^Depth - 1)),
// brought to sRGB by Rule (its profile through ColourProfile, or tone mapped when high dynamic
// range), premultiplied, area-reduced to FittedBitmapSize when larger, then turned upright by
// Orientation (1 to 8, as Exif numbers them: how the samples lie against the upright picture).
// Reports its rows as the second half of the work (rows Height to 2 x Height of 2 x Height):
// the decoding before it reports the first. Format names the format in a failure's reason.
TDecodeResult SamplesToBitmap(const TRgbSamples& Samples, const TSrgbRule& Rule, int Orientation, std::string_view Format,
                              QImage& Out);
