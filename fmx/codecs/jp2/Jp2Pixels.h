// The components OpenJPEG decodes (planes of integer samples, each of its own precision, sign
// and spacing) as rows of the bitmap's premultiplied BGRA in sRGB.
#pragma once

#include "fmx/codecs/ColourProfile.h"

#include <QtGlobal>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <openjpeg.h>

class TJ2kPixels {
public:
    // How the components of Image (as decoded, with a palette and channel definitions applied)
    // make pixels: grey, RGB, sYCC or CMYK colour by its colour space and component count, an
    // ICC profile to sRGB, alpha from the channel definitions (or, without them, the second of
    // two components and the fourth of four). Null with Why when they make no picture.
    static std::unique_ptr<TJ2kPixels> For(const opj_image_t& Image, std::string& Why);
    TJ2kPixels() = default;
    ~TJ2kPixels();
    TJ2kPixels(const TJ2kPixels&) = delete;
    TJ2kPixels& operator=(const TJ2kPixels&) = delete;

    // Whether the pixels have an alpha channel.
    bool HasAlpha() const { return alpha_ >= 0; }
    // Whether Band (a band of rows of the same picture) holds every component this reads, W
    // pixels wide from the grid's column X0 and H rows high from its row Y0.
    bool Holds(const opj_image_t& Band, int X0, int W, int Y0, int H) const;
    // Pixels X0 .. X0 + W - 1 of the grid's row Y (both at the decoded resolution), which Band
    // holds, into Out as premultiplied BGRA.
    void Row(const opj_image_t& Band, int X0, int W, int Y, uchar* Out);

private:
    enum class TModel { Grey, Rgb, Sycc, Cmyk };
    // A component's samples as 8-bit levels: its own range, the sign's offset taken away, onto
    // 0 .. 255, rounded.
    struct TLevels {
        int Offset = 0;            // added to a sample: half the range for a signed component
        int Most = 255;            // the largest sample after the offset
        std::vector<uchar> Table;  // every level, for precisions up to 16 bits
        uchar operator()(int v) const
        {
            v += Offset;
            v = v < 0 ? 0 : v > Most ? Most : v;
            if (Most == 255) return static_cast<uchar>(v);
            if (!Table.empty()) return Table[static_cast<std::size_t>(v)];
            return static_cast<uchar>((static_cast<long long>(v) * 255 + Most / 2) / Most);
        }
    };
    // The samples of component Index on the grid's row Y, one a pixel (columns mapped for a
    // component spaced more than one grid column apart).
    const int* Samples(const opj_image_t& Band, int Index, int X0, int W, int Y);

    TModel model_ = TModel::Rgb;
    std::array<int, 4> colour_{};   // the colour components, in the model's order
    int colours_ = 3;
    int alpha_ = -1;                // the alpha component, or -1
    bool premultiplied_ = false;    // its colours are already multiplied by it
    std::vector<TLevels> levels_;   // per component
    std::unique_ptr<TSrgbRows> profile_;
    std::vector<std::vector<int>> spread_;   // per component: a row of samples spread to W pixels
    std::vector<int> ycc_;                   // sYCC rows converted to RGB at full precision
};
