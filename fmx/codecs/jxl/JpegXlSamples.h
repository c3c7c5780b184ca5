// How the samples libjxl decodes become the bitmap's pixels: which samples to ask it for, and
// their conversion to premultiplied sRGB BGRA, a row at a time.
#pragma once

#include <QtGlobal>

#include <jxl/decode.h>

#include <memory>

class TSrgbRows;
class THdrToSdr;

class TJpegXlSamples {
public:
    // Chosen once the decoder has the picture's colour encoding (its COLOR_ENCODING event), before
    // any pixel: an XYB picture is asked for in sRGB, which libjxl converts to itself; a PQ or HLG
    // one for its signal at 16 bits, for the tone mapping; any other picture's samples are
    // converted from the ICC profile libjxl gives of them. False when the decoder cannot tell.
    bool Choose(JxlDecoder* Decoder, const JxlBasicInfo& Info);
    TJpegXlSamples();
    ~TJpegXlSamples();
    TJpegXlSamples(const TJpegXlSamples&) = delete;
    TJpegXlSamples& operator=(const TJpegXlSamples&) = delete;

    // R, G, B and A (straight), 8 bits each, or 16 for a PQ or HLG picture.
    const JxlPixelFormat& Format() const { return format_; }
    int BytesPerPixel() const { return format_.data_type == JXL_TYPE_UINT16 ? 8 : 4; }
    bool Hdr() const { return hdr_ != nullptr; }

    // W pixels of samples in Format at Samples to premultiplied sRGB BGRA at Bgra, which may be
    // the same place for 8-bit samples. Thread-safe.
    void ToBitmap(uchar* Samples, uchar* Bgra, int W) const;

private:
    JxlPixelFormat format_{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::unique_ptr<TSrgbRows> colour_;   // from the samples' ICC profile, when not sRGB
    std::unique_ptr<THdrToSdr> hdr_;
    bool alpha_ = false;
};
