// Colour profiles made with LittleCMS for the tests and the benchmarks.
#pragma once

#include <QByteArray>

#include <lcms2.h>

// Profile as the bytes of an ICC file; the profile is closed.
QByteArray SavedProfile(cmsHPROFILE Profile);

// A wide-gamut RGB profile (Adobe RGB's primaries, gamma 2.2), as the bytes of an ICC file.
QByteArray WideGamutProfile();

// A wide-gamut display's profile: Display P3's primaries with sRGB's tone curve, white D65.
QByteArray DisplayP3Profile();

// LittleCMS's own conversion of N opaque sRGB pixels (the bitmap's byte order) at Bgra, in place,
// to the colours of the display Profile describes (relative colorimetric, black point
// compensation, LittleCMS's exact pipeline): what drawing through a display profile is held to.
// False when LittleCMS makes no such transform of Profile.
bool LittleCmsSrgbToDisplay(const QByteArray& Profile, unsigned char* Bgra, int N);
