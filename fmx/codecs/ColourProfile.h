// Embedded ICC colour profiles: pictures are shown in sRGB, converted with LittleCMS.
#pragma once

#include <QByteArray>
#include <QImage>

// Converts Picture (the bitmap's premultiplied BGRA) in place from the colours that the ICC
// Profile describes to sRGB, with the perceptual intent, keeping its alpha. An RGB or a grey
// profile converts; none, an sRGB one, or one that is damaged or of another kind leave the
// picture as it is (false).
bool ConvertToSrgb(QImage& Picture, const QByteArray& Profile);
