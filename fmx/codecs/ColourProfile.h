// Embedded ICC colour profiles: pictures are shown in sRGB, converted with LittleCMS.
#pragma once

#include <QByteArray>
#include <QImage>

#include <array>
#include <memory>

// What the rows handed to a TSrgbRows hold, four bytes a pixel.
enum class TRowKind {
    OpaqueBgra,     // the bitmap's byte order, alpha 255
    Cmyk,           // inks, 0 is none
    InvertedCmyk,   // inks as Adobe's applications store them: 255 is none
};

// The conversion of one profile's colours to sRGB (perceptual intent), made once and applied a
// row at a time, from any thread. It is empty (false) for no profile, an sRGB one, one that is
// damaged, or one that does not describe rows of that kind (an RGB or grey profile for BGRA
// rows, a CMYK profile for CMYK rows).
class TSrgbRows {
public:
    TSrgbRows(const QByteArray& Profile, TRowKind Kind);
    ~TSrgbRows();
    TSrgbRows(const TSrgbRows&) = delete;
    TSrgbRows& operator=(const TSrgbRows&) = delete;

    explicit operator bool() const { return transform_ != nullptr || fast_ != nullptr; }
    // W pixels of In to opaque sRGB BGRA at Out; In and Out may be the same row.
    void Convert(const uchar* In, uchar* Out, int W) const;

private:
    struct TransformDeleter {
        void operator()(void* t) const;
    };
    struct MatrixShaper;
    static std::unique_ptr<MatrixShaper> Agreeing(std::unique_ptr<MatrixShaper> Fast, void* Exact);
    std::unique_ptr<void, TransformDeleter> transform_;
    std::unique_ptr<MatrixShaper> fast_;   // the same conversion by tables, when it agrees
    bool grey_ = false;
    bool inks_ = false;                         // CMYK rows: the alpha byte is written after
    std::array<uchar, 256 * 3> greyLevels_{};   // a grey profile's 256 levels in sRGB (R, G, B)
};

// Converts Picture (the bitmap's premultiplied BGRA) in place from the colours that the ICC
// Profile describes to sRGB, with the perceptual intent, keeping its alpha. An RGB or a grey
// profile converts; none, an sRGB one, or one that is damaged or of another kind leave the
// picture as it is (false).
bool ConvertToSrgb(QImage& Picture, const QByteArray& Profile);
