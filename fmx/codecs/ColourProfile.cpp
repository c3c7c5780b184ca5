#include "fmx/codecs/ColourProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using TProfile = std::unique_ptr<void, ProfileCloser>;

// LittleCMS reports a damaged profile through this handler; the profile is then just not used.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

bool DescribesSrgb(cmsHPROFILE profile)
{
    char description[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description);
    return std::strstr(description, "sRGB") != nullptr;
}

bool Opaque(const uchar* Row, int W)
{
    for (int x = 0; x < W; ++x)
        if (Row[x * 4 + 3] != 255) return false;
    return true;
}

void Unpremultiplied(const uchar* In, uchar* Out, int W)
{
    for (int x = 0; x < W; ++x, In += 4, Out += 4) {
        const int a = In[3];
        for (int c = 0; c < 3; ++c) Out[c] = a == 0 ? 0 : static_cast<uchar>(std::min(255, (In[c] * 255 + a / 2) / a));
        Out[3] = 255;
    }
}

// Out (opaque, converted) given the alpha of Alpha again, premultiplied.
void Premultiplied(const uchar* Alpha, uchar* Out, int W)
{
    for (int x = 0; x < W; ++x, Alpha += 4, Out += 4) {
        const int a = Alpha[3];
        for (int c = 0; c < 3; ++c) Out[c] = static_cast<uchar>((Out[c] * a + 127) / 255);
        Out[3] = static_cast<uchar>(a);
    }
}

// Runs Work over the rows [0, Height) in two halves, the second on a thread of its own.
template <class F>
void InTwoHalves(int Height, F Work)
{
    const int half = Height / 2;
    std::jthread other([&] { Work(half, Height); });
    Work(0, half);
}

} // namespace

void TSrgbRows::TransformDeleter::operator()(void* t) const { cmsDeleteTransform(t); }

TSrgbRows::TSrgbRows(const QByteArray& Profile, TRowKind Kind)
{
    if (Profile.isEmpty()) return;
    static const bool quiet = [] {
        cmsSetLogErrorHandler(Quiet);
        return true;
    }();
    (void)quiet;
    const TProfile source(cmsOpenProfileFromMem(Profile.constData(), static_cast<cmsUInt32Number>(Profile.size())));
    if (!source || DescribesSrgb(source.get())) return;
    const TProfile srgb(cmsCreate_sRGBProfile());
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (Kind == TRowKind::OpaqueBgra && space == cmsSigRgbData) {
        // The alpha byte is left as the row has it: 255.
        transform_.reset(cmsCreateTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                            cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
    } else if (Kind == TRowKind::OpaqueBgra && space == cmsSigGrayData) {
        // A grey picture's pixels have equal channels: each of the 256 levels is converted once.
        transform_.reset(cmsCreateTransform(source.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
        if (!transform_) return;
        std::array<uchar, 256> levels{};
        for (int i = 0; i < 256; ++i) levels[static_cast<std::size_t>(i)] = static_cast<uchar>(i);
        cmsDoTransform(transform_.get(), levels.data(), greyLevels_.data(), 256);
        grey_ = true;
    } else if (Kind != TRowKind::OpaqueBgra && space == cmsSigCmykData) {
        // Four bytes in, four out: the fourth is made opaque after the transform.
        inks_ = true;
        transform_.reset(cmsCreateTransform(source.get(), Kind == TRowKind::InvertedCmyk ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                            srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    }
}

TSrgbRows::~TSrgbRows() = default;

void TSrgbRows::Convert(const uchar* In, uchar* Out, int W) const
{
    if (grey_) {
        for (int x = 0; x < W; ++x, In += 4, Out += 4) {
            const uchar* c = &greyLevels_[static_cast<std::size_t>(In[0]) * 3];
            Out[0] = c[2];
            Out[1] = c[1];
            Out[2] = c[0];
            Out[3] = 255;
        }
        return;
    }
    cmsDoTransform(transform_.get(), In, Out, static_cast<cmsUInt32Number>(W));
    if (inks_)
        for (int x = 0; x < W; ++x) Out[x * 4 + 3] = 255;
}

bool ConvertToSrgb(QImage& Picture, const QByteArray& Profile)
{
    if (Profile.isEmpty() || Picture.isNull() || Picture.format() != QImage::Format_ARGB32_Premultiplied) return false;
    const TSrgbRows rows(Profile, TRowKind::OpaqueBgra);
    if (!rows) return false;
    const int w = Picture.width(), h = Picture.height();
    Picture.detach();
    InTwoHalves(h, [&](int from, int to) {
        std::vector<uchar> straight(static_cast<std::size_t>(w) * 4);
        for (int y = from; y < to; ++y) {
            uchar* row = Picture.scanLine(y);
            if (Opaque(row, w)) {
                rows.Convert(row, row, w);
                continue;
            }
            // The profile describes the colours, not colours times coverage.
            Unpremultiplied(row, straight.data(), w);
            rows.Convert(straight.data(), straight.data(), w);
            Premultiplied(row, straight.data(), w);
            std::memcpy(row, straight.data(), static_cast<std::size_t>(w) * 4);
        }
    });
    return true;
}
