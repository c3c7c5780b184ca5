// Drawing through a display's colour profile: the sRGB pixels of a frame converted to the levels
// that make that display show the same colours, with LittleCMS.
#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>
#include <vector>

// The conversion from sRGB to the colours of the display that an ICC Profile describes, made
// once and applied a row at a time from any thread. The intent is relative colorimetric with
// black point compensation: every sRGB colour the display can show keeps its own measured
// colour (white mapped to the display's white), so a wide-gamut display shows sRGB's colours
// instead of stretching them over its wider primaries; colours outside the display's gamut are
// clipped, and a display whose black is not zero keeps the darkest tones apart.
//
// Matrix-and-curves profiles (what almost every display profile is) convert by tables when
// those agree with LittleCMS's exact transform, and through LittleCMS's own transform
// otherwise. The conversion is empty (false) for no profile, one that is damaged, one that is
// not an RGB output profile, and one that changes no colour by more than a level (an sRGB one):
// the frame is then drawn as it is.
class TDisplayColours {
public:
    explicit TDisplayColours(const QByteArray& Profile);
    ~TDisplayColours();
    TDisplayColours(const TDisplayColours&) = delete;
    TDisplayColours& operator=(const TDisplayColours&) = delete;

    explicit operator bool() const { return transform_ != nullptr || tables_ != nullptr; }
    // Whether the tables convert (rather than LittleCMS's transform).
    bool ByTables() const { return tables_ != nullptr; }
    // W opaque pixels (the bitmap's byte order, alpha 255) of In to the display's at Out; In
    // and Out may be the same row.
    void Convert(const uchar* In, uchar* Out, int W) const;
    // Every row of Frame (opaque, 32 bits a pixel) in place; a large frame on two threads.
    void ConvertFrame(QImage& Frame) const;
    // The pixels of Areas (within From) of From (opaque, 32 bits a pixel) into the same places
    // of To, which has From's size and depth and may be From; many pixels on two threads.
    void ConvertAreas(const QImage& From, QImage& To, const std::vector<QRect>& Areas) const;

private:
    struct TransformDeleter {
        void operator()(void* t) const;
    };
    struct Tables;
    std::unique_ptr<void, TransformDeleter> transform_;
    std::unique_ptr<Tables> tables_;
};
