// Pictures with an embedded colour profile (JPEG, PNG, TIFF, WebP; a CMYK JPEG through its CMYK
// profile) load in sRGB, as LittleCMS converts them; an sRGB profile, no profile or a damaged one
// leave the pixels as they are.
#include "fmx/codecs/ImageCodecs.h"
#include "samples/SampleProfiles.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QByteArray SrgbProfile() { return SavedProfile(cmsCreate_sRGBProfile()); }

// A press of our own: its inks' colours in Lab, a little warm and far from the plain formula.
cmsInt32Number InksToLab(const cmsUInt16Number In[], cmsUInt16Number Out[], void*)
{
    const double c = In[0] / 65535.0, m = In[1] / 65535.0, y = In[2] / 65535.0, k = In[3] / 65535.0;
    const double r = (1 - c) * (1 - k), g = (1 - 0.9 * m) * (1 - k), b = (1 - 0.8 * y) * (1 - k);
    const cmsCIELab lab{100 * (0.3 * r + 0.6 * g + 0.1 * b) * 0.92 + 4, 70 * (r - g) + 6, 60 * (g - b) + 8};
    cmsFloat2LabEncoded(Out, &lab);
    return TRUE;
}

// A CMYK output profile, made here: its A2B0 table maps the inks to Lab (a version 2 profile,
// whose 16-bit table type holds a bare table).
QByteArray CmykProfile()
{
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, InksToLab, nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, table);
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return SavedProfile(p);
}

// What LittleCMS makes of the inks (stored inverted, as Adobe's applications write them) in
// Profile, in sRGB, perceptual.
QColor InkInSrgb(const QByteArray& Profile, const std::array<uchar, 4>& Inks)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(Profile.constData(), static_cast<cmsUInt32Number>(Profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_CMYK_8_REV, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::array<uchar, 3> out{};
    if (!t) {
        ADD_FAILURE() << "LittleCMS cannot use the CMYK profile";
        return {};
    }
    cmsDoTransform(t, Inks.data(), out.data(), 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return QColor(out[0], out[1], out[2]);
}

// The inks libjpeg decodes at (X, Y) of a CMYK JPEG, as stored.
std::array<uchar, 4> StoredInks(const QByteArray& Jpeg, int X, int Y)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(Jpeg.constData()), static_cast<unsigned long>(Jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&d);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(d.output_width) * 4);
    std::array<uchar, 4> inks{};
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        const int y = static_cast<int>(d.output_scanline);
        jpeg_read_scanlines(&d, &r, 1);
        if (y == Y) std::copy_n(row.data() + X * 4, 4, inks.begin());
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return inks;
}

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

// sRGB's colours as LittleCMS encodes XYZ, for a table that reads a picture's red as blue.
cmsInt32Number SwappedToXyz(const cmsUInt16Number In[], cmsUInt16Number Out[], void* Transform)
{
    const cmsUInt16Number swapped[3] = {In[2], In[1], In[0]};
    cmsDoTransform(Transform, swapped, Out, 1);
    return TRUE;
}

// A profile whose primaries and curves are the wide-gamut ones, but whose table for the
// perceptual intent (which LittleCMS takes before the primaries) reads the channels as sRGB with
// red and blue swapped: tables made from its primaries and curves give other colours.
QByteArray ProfileWithTableBesidePrimaries()
{
    const QByteArray wide = WideGamutProfile();
    cmsHPROFILE p = cmsOpenProfileFromMem(wide.constData(), static_cast<cmsUInt32Number>(wide.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM toXyz = cmsCreateTransform(srgb, TYPE_RGB_16, xyz, TYPE_XYZ_16, INTENT_PERCEPTUAL, 0);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(table, SwappedToXyz, toXyz, 0);
    // A table type holds curves before and after the grid: plain ones here.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, table);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    cmsDeleteTransform(toXyz);
    cmsCloseProfile(srgb);
    cmsCloseProfile(xyz);
    return SavedProfile(p);
}

// A grey profile of linear light: its dark levels are far lighter in sRGB.
QByteArray LinearGreyProfile()
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return SavedProfile(p);
}

// What LittleCMS makes of a grey Level in the grey Profile, in sRGB, perceptual.
QColor GreyInSrgb(const QByteArray& Profile, int Level)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(Profile.constData(), static_cast<cmsUInt32Number>(Profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_GRAY_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const uchar in = static_cast<uchar>(Level);
    std::array<uchar, 3> out{};
    cmsDoTransform(t, &in, out.data(), 1);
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

    // A JPEG beyond the largest bitmap converts on its way to the reduction.
    QImage wideStrip(9000, 16, QImage::Format_RGB32);
    wideStrip.fill(patch);
    const QByteArray big = EncodeWithQt(wideStrip, "jpeg", 95);
    const QColor bigDecoded = PixelAt(DecodeImage(big, "p.jpg"), 100, 1);
    const QImage bigConverted = DecodeImage(JpegWithProfile(big, wide), "p.jpg");
    ASSERT_EQ(bigConverted.width(), 8192);
    ExpectNear(PixelAt(bigConverted, 100, 1), InSrgb(wide, bigDecoded), 1);

    // TIFF, lossless as PNG.
    ExpectNear(PixelAt(DecodeImage(TiffWithOrientation(Flat(patch), 1, wide), "p.tif"), 8, 8), want, 1);

    // WebP: whatever Qt's reader makes of the patch, converted.
    const QColor plainWebp = PixelAt(DecodeImage(WebpWithChunks(Flat(patch), 0), "p.webp"), 8, 8);
    ExpectNear(PixelAt(DecodeImage(WebpWithChunks(Flat(patch), 0, wide), "p.webp"), 8, 8), InSrgb(wide, plainWebp), 1);

    // Alpha is kept, and the colour under it converted.
    const QImage soft = DecodeImage(BeforeIdat(EncodeWithQt(Flat(patch, 128), "png"), Iccp(wide)), "p.png");
    EXPECT_EQ(qAlpha(soft.pixel(8, 8)), 128);
    ExpectNear(PixelAt(soft, 8, 8), want, 3);
}

TEST(ColourProfileTest, ProfilesOfOtherShapesLoadAsLittleCmsConvertsThem)
{
    // A profile whose table for the intent differs from its primaries, on an RGB PNG and JPEG;
    // a grey profile of linear light on a grey PNG and JPEG.
    const QByteArray tabled = ProfileWithTableBesidePrimaries();
    const QColor patch(200, 60, 30);
    const QColor tabledWant = InSrgb(tabled, patch);
    ASSERT_GT(tabledWant.blue(), tabledWant.red()) << "the table reads red as blue";
    const QByteArray rgbJpeg = EncodeWithQt(Flat(patch), "jpeg", 95);

    const QByteArray grey = LinearGreyProfile();
    const int level = 60;
    const QColor greyWant = GreyInSrgb(grey, level);
    ASSERT_GT(greyWant.red(), level + 40);
    const QImage greyPicture = Flat(QColor(level, level, level)).convertToFormat(QImage::Format_Grayscale8);
    const QByteArray greyJpeg = EncodeWithQt(greyPicture, "jpeg", 95);
    const int greyDecoded = PixelAt(DecodeImage(greyJpeg, "p.jpg"), 8, 8).red();

    const struct {
        const char* what;
        QByteArray file;
        const char* name;
        QColor want;
    } cases[] = {
        {"PNG, table beside primaries", BeforeIdat(EncodeWithQt(Flat(patch), "png"), Iccp(tabled)), "p.png", tabledWant},
        {"JPEG, table beside primaries", JpegWithProfile(rgbJpeg, tabled), "p.jpg",
         InSrgb(tabled, PixelAt(DecodeImage(rgbJpeg, "p.jpg"), 8, 8))},
        {"grey PNG, linear grey profile", BeforeIdat(EncodeWithQt(greyPicture, "png"), Iccp(grey)), "p.png", greyWant},
        {"grey JPEG, linear grey profile", JpegWithProfile(greyJpeg, grey), "p.jpg", GreyInSrgb(grey, greyDecoded)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage img = DecodeImage(c.file, c.name);
        ASSERT_FALSE(img.isNull());
        ExpectNear(PixelAt(img, 8, 8), c.want, 1);
        EXPECT_EQ(qAlpha(img.pixel(8, 8)), 255);
    }
}

TEST(ColourProfileTest, SrgbNoProfileOrADamagedOneLeaveThePixels)
{
    const QColor patch(136, 70, 38);
    const QByteArray png = EncodeWithQt(Flat(patch), "png");
    const QByteArray jpeg = EncodeWithQt(Flat(patch), "jpeg", 95);
    const QColor plainJpeg = PixelAt(DecodeImage(jpeg, "p.jpg"), 8, 8);
    const QColor plainWebp = PixelAt(DecodeImage(WebpWithChunks(Flat(patch), 0), "p.webp"), 8, 8);
    QByteArray damaged = WideGamutProfile();
    damaged.truncate(damaged.size() / 3);
    const QByteArray cmyk = CmykProfile();
    const struct {
        const char* what;
        QByteArray png, jpeg, profile;
    } cases[] = {
        {"no profile", png, jpeg, {}},
        {"sRGB profile", BeforeIdat(png, Iccp(SrgbProfile())), JpegWithProfile(jpeg, SrgbProfile()), SrgbProfile()},
        {"damaged profile", BeforeIdat(png, Iccp(damaged)), JpegWithProfile(jpeg, damaged), damaged},
        {"not a profile", BeforeIdat(png, Iccp("not a profile")), JpegWithProfile(jpeg, "not a profile"), "not a profile"},
        {"CMYK profile on RGB pixels", BeforeIdat(png, Iccp(cmyk)), JpegWithProfile(jpeg, cmyk), cmyk},
        {"PNG marked sRGB beside a profile", BeforeIdat(png, PngChunk("sRGB", QByteArray(1, '\0')) + Iccp(WideGamutProfile())),
         jpeg, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PixelAt(DecodeImage(c.png, "p.png"), 8, 8), patch);
        EXPECT_EQ(PixelAt(DecodeImage(c.jpeg, "p.jpg"), 8, 8), plainJpeg);
        EXPECT_EQ(PixelAt(DecodeImage(TiffWithOrientation(Flat(patch), 1, c.profile), "p.tif"), 8, 8), patch);
        EXPECT_EQ(PixelAt(DecodeImage(WebpWithChunks(Flat(patch), 0, c.profile), "p.webp"), 8, 8), plainWebp);
    }
}

TEST(ColourProfileTest, ACmykJpegConvertsThroughItsProfile)
{
    // Adobe's inverted inks, as libjpeg writes a CMYK JPEG with an Adobe segment.
    const QColor patch(150, 90, 60);
    const QByteArray jpeg = LibjpegFile(Flat(patch), TJpegKind::Cmyk);
    const QByteArray profile = CmykProfile();
    const QColor plain = PixelAt(DecodeImage(jpeg, "p.jpg"), 8, 8);
    const QColor want = InkInSrgb(profile, StoredInks(jpeg, 8, 8));
    ASSERT_GT(std::abs(want.red() - plain.red()) + std::abs(want.green() - plain.green()) + std::abs(want.blue() - plain.blue()), 20);

    const QImage converted = DecodeImage(JpegWithProfile(jpeg, profile), "p.jpg");
    ExpectNear(PixelAt(converted, 8, 8), want, 1);
    EXPECT_EQ(qAlpha(converted.pixel(8, 8)), 255);

    // Without a profile, or with one for RGB or a damaged one, the inks convert as before.
    QByteArray damaged = profile;
    damaged.truncate(damaged.size() / 2);
    for (const QByteArray& other : {WideGamutProfile(), damaged}) EXPECT_EQ(PixelAt(DecodeImage(JpegWithProfile(jpeg, other), "p.jpg"), 8, 8), plain);
}
