// Pictures with an embedded colour profile load in sRGB, as LittleCMS converts them; an sRGB
// profile, no profile or a damaged one leave the pixels as they are.
#include "fmx/codecs/ImageCodecs.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <lcms2.h>
#include <zlib.h>

#include <array>
#include <cstdlib>

namespace {

// Profile as the bytes of an ICC file; the profile is closed.
QByteArray Saved(cmsHPROFILE Profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(Profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(Profile, bytes.data(), &size);
    cmsCloseProfile(Profile);
    return bytes;
}

// A wide-gamut RGB profile (Adobe RGB's primaries, gamma 2.2), made here.
QByteArray WideGamutProfile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return Saved(p);
}

QByteArray SrgbProfile() { return Saved(cmsCreate_sRGBProfile()); }

// What LittleCMS makes of an RGB colour in Profile, in sRGB, perceptual.
QColor InSrgb(const QByteArray& Profile, QColor c)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(Profile.constData(), static_cast<cmsUInt32Number>(Profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const std::array<uchar, 3> in{static_cast<uchar>(c.red()), static_cast<uchar>(c.green()), static_cast<uchar>(c.blue())};
    std::array<uchar, 3> out{};
    cmsDoTransform(t, in.data(), out.data(), 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return QColor(out[0], out[1], out[2]);
}

QByteArray BeforeIdat(const QByteArray& png, const QByteArray& chunks)
{
    const qsizetype idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + chunks + png.mid(idat);
}

QByteArray Iccp(const QByteArray& profile)
{
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    QByteArray z(static_cast<qsizetype>(size), '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(profile.constData()),
             static_cast<uLong>(profile.size()));
    z.truncate(static_cast<qsizetype>(size));
    return PngChunk("iCCP", QByteArray("wide\0\0", 6) + z);
}

QByteArray JpegWithProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    const QByteArray payload = QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile;
    const int length = static_cast<int>(payload.size()) + 2;
    return jpeg.left(2) + QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) + payload + jpeg.mid(2);
}

QImage Flat(QColor c, int alpha = 255)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    c.setAlpha(alpha);
    img.fill(c);
    return img;
}

void ExpectNear(QColor got, QColor want, int tolerance)
{
    EXPECT_NEAR(got.red(), want.red(), tolerance);
    EXPECT_NEAR(got.green(), want.green(), tolerance);
    EXPECT_NEAR(got.blue(), want.blue(), tolerance);
}

} // namespace

TEST(ColourProfileTest, AWideGamutPictureLoadsInSrgbAsLittleCmsConvertsIt)
{
    const QByteArray wide = WideGamutProfile();
    const QColor patch(136, 70, 38);
    const QColor want = InSrgb(wide, patch);
    ASSERT_NE(want, patch);

    // PNG, lossless: the converted patch itself.
    const QByteArray png = EncodeWithQt(Flat(patch), "png");
    ExpectNear(PixelAt(DecodeImage(BeforeIdat(png, Iccp(wide)), "p.png"), 8, 8), want, 1);

    // JPEG: whatever the decoder makes of the patch, converted.
    const QByteArray jpeg = EncodeWithQt(Flat(patch), "jpeg", 95);
    const QColor decoded = PixelAt(DecodeImage(jpeg, "p.jpg"), 8, 8);
    ExpectNear(PixelAt(DecodeImage(JpegWithProfile(jpeg, wide), "p.jpg"), 8, 8), InSrgb(wide, decoded), 1);

    // Alpha is kept, and the colour under it converted.
    const QImage soft = DecodeImage(BeforeIdat(EncodeWithQt(Flat(patch, 128), "png"), Iccp(wide)), "p.png");
    EXPECT_EQ(qAlpha(soft.pixel(8, 8)), 128);
    ExpectNear(PixelAt(soft, 8, 8), want, 3);
}

TEST(ColourProfileTest, SrgbNoProfileOrADamagedOneLeaveThePixels)
{
    const QColor patch(136, 70, 38);
    const QByteArray png = EncodeWithQt(Flat(patch), "png");
    const QByteArray jpeg = EncodeWithQt(Flat(patch), "jpeg", 95);
    const QColor plainJpeg = PixelAt(DecodeImage(jpeg, "p.jpg"), 8, 8);
    QByteArray damaged = WideGamutProfile();
    damaged.truncate(damaged.size() / 3);
    const struct {
        const char* what;
        QByteArray png, jpeg;
    } cases[] = {
        {"sRGB profile", BeforeIdat(png, Iccp(SrgbProfile())), JpegWithProfile(jpeg, SrgbProfile())},
        {"damaged profile", BeforeIdat(png, Iccp(damaged)), JpegWithProfile(jpeg, damaged)},
        {"not a profile", BeforeIdat(png, Iccp("not a profile")), JpegWithProfile(jpeg, "not a profile")},
        {"PNG marked sRGB beside a profile", BeforeIdat(png, PngChunk("sRGB", QByteArray(1, '\0')) + Iccp(WideGamutProfile())),
         jpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PixelAt(DecodeImage(c.png, "p.png"), 8, 8), patch);
        EXPECT_EQ(PixelAt(DecodeImage(c.jpeg, "p.jpg"), 8, 8), plainJpeg);
    }
}
