#include "fmx/codecs/ColourProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using TProfile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using TTransform = std::unique_ptr<void, TransformDeleter>;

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
        Out[3] = static_cast<uchar>(a);
    }
}

void Premultiplied(const uchar* In, uchar* Out, int W)
{
    for (int x = 0; x < W; ++x, In += 4, Out += 4) {
        const int a = In[3];
        for (int c = 0; c < 3; ++c) Out[c] = static_cast<uchar>((In[c] * a + 127) / 255);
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

bool ConvertToSrgb(QImage& Picture, const QByteArray& Profile)
{
    if (Profile.isEmpty() || Picture.isNull() || Picture.format() != QImage::Format_ARGB32_Premultiplied) return false;
    static const bool quiet = [] {
        cmsSetLogErrorHandler(Quiet);
        return true;
    }();
    (void)quiet;
    const TProfile source(cmsOpenProfileFromMem(Profile.constData(), static_cast<cmsUInt32Number>(Profile.size())));
    if (!source || DescribesSrgb(source.get())) return false;
    const TProfile srgb(cmsCreate_sRGBProfile());
    const int w = Picture.width(), h = Picture.height();
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (space == cmsSigRgbData) {
        const TTransform t(cmsCreateTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                              cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
        if (!t) return false;
        Picture.detach();
        InTwoHalves(h, [&](int from, int to) {
            std::vector<uchar> straight(static_cast<std::size_t>(w) * 4);
            for (int y = from; y < to; ++y) {
                uchar* row = Picture.scanLine(y);
                if (Opaque(row, w)) {
                    cmsDoTransform(t.get(), row, row, static_cast<cmsUInt32Number>(w));
                    continue;
                }
                // The profile describes the colours, not colours times coverage.
                Unpremultiplied(row, straight.data(), w);
                cmsDoTransform(t.get(), straight.data(), straight.data(), static_cast<cmsUInt32Number>(w));
                Premultiplied(straight.data(), row, w);
            }
        });
        return true;
    }
    if (space == cmsSigGrayData) {
        // A grey picture's pixels have equal channels: each of the 256 levels is converted once.
        const TTransform t(cmsCreateTransform(source.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
        if (!t) return false;
        std::array<uchar, 256> levels{};
        std::array<uchar, 256 * 3> rgb{};
        for (int i = 0; i < 256; ++i) levels[static_cast<std::size_t>(i)] = static_cast<uchar>(i);
        cmsDoTransform(t.get(), levels.data(), rgb.data(), 256);
        Picture.detach();
        for (int y = 0; y < h; ++y) {
            uchar* p = Picture.scanLine(y);
            for (int x = 0; x < w; ++x, p += 4) {
                const int a = p[3];
                if (a == 0) continue;
                // Un-premultiplied level, converted, premultiplied again.
                const int level = a == 255 ? p[0] : std::min(255, (p[0] * 255 + a / 2) / a);
                const uchar* c = &rgb[static_cast<std::size_t>(level) * 3];
                p[0] = static_cast<uchar>((c[2] * a + 127) / 255);
                p[1] = static_cast<uchar>((c[1] * a + 127) / 255);
                p[2] = static_cast<uchar>((c[0] * a + 127) / 255);
            }
        }
        return true;
    }
    return false;
}
