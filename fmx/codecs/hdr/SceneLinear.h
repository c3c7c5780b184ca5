// Scene-referred linear light (OpenEXR's half floats, Radiance's RGBE) shown as a viewer shows it
// on an ordinary screen: a scene value of 1.0 is white, values between are encoded with the sRGB
// curve, values above 1.0 (and below 0, and NaN) are clipped. No tone mapping: the picture looks
// as its maker saw it at exposure 0.
#pragma once

#include <QtGlobal>

// W pixels of linear R, G, B, A floats (four a pixel; alpha 0 to 1, clipped likewise) into the
// bitmap's premultiplied BGRA. Premultiplied says whether the colours are already multiplied by
// alpha, as OpenEXR stores them; they are divided by it before the curve and multiplied after.
void SceneLinearToBgra(const float* Rgba, uchar* Bgra, int W, bool Premultiplied);
