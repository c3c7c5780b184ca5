#include "samples/SampleProfiles.h"

QByteArray SavedProfile(cmsHPROFILE Profile)
{
    cmsUInt32Number size = 0;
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
    cmsFreeToneCurve(gamma);
    return SavedProfile(p);
}
