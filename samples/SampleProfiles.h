// Colour profiles made with LittleCMS for the tests and the benchmarks.
#pragma once

#include <QByteArray>

#include <lcms2.h>

// Profile as the bytes of an ICC file; the profile is closed.
QByteArray SavedProfile(cmsHPROFILE Profile);

// A wide-gamut RGB profile (Adobe RGB's primaries, gamma 2.2), as the bytes of an ICC file.
QByteArray WideGamutProfile();
