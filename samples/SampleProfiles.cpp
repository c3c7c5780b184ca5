/*
 * Makes ICC profiles in memory with LittleCMS and converts pixels through such a profile. The two
 * profile makers build an RGB profile from a white point, primaries and a tone curve, then hand it
 * to SavedProfile, which serialises and closes it.
 */
#include "samples/SampleProfiles.h"

QByteArray SavedProfile(cmsHPROFILE Profile)
{
    cmsUInt32Number size = 0;
    // With no buffer the call only reports the size needed; the second call fills the bytes.
    cmsSaveProfileToMem(Profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(Profile, bytes.data(), &size);
    cmsCloseProfile(Profile);
    return bytes;
}

QByteArray WideGamutProfile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // Freed once, though it stands for all three channels; the profile holds its own copies.
    cmsFreeToneCurve(gamma);
    return SavedProfile(p);
}

QByteArray DisplayP3Profile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // Type 4 takes g, a, b, c, d: (aX + b)^g from d upwards, cX below. At X = 0.04045 both give
    // about 0.00313, so the pieces meet.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return SavedProfile(p);
}

bool LittleCmsSrgbToDisplay(const QByteArray& Profile, unsigned char* Bgra, int N)
{
    cmsHPROFILE display = cmsOpenProfileFromMem(Profile.constData(), static_cast<cmsUInt32Number>(Profile.size()));
    if (!display) return false;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Bgra is both input and output, four bytes a pixel, so it must hold 4 * N bytes.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_BGRA_8, display, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE |
                                             cmsFLAGS_NOOPTIMIZE);
    if (t) {
        cmsDoTransform(t, Bgra, Bgra, static_cast<cmsUInt32Number>(N));
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(display);
    // Only tests whether a transform was made; it is already deleted. On false the pixels are
    // unchanged.
    return t != nullptr;
}
