// Minimal DNG files for tests: an uncompressed little-endian TIFF whose first directory holds the
// sensor data (a colour filter mosaic or linear RGB) with just the tags a raw developer needs.
// No packaged tool writes camera raw files, so the tests write their own.
#pragma once

#include <QByteArray>
#include <QImage>

#include <array>

struct TDngLayout {
    // A Bayer mosaic (RGGB, one sample a pixel) or linear RGB (three samples a pixel).
    bool Mosaic = true;
    // The Exif orientation (1 to 8) of the stored picture.
    int Orientation = 1;
    // 16-bit samples from BlackLevel (nothing) to WhiteLevel (the sensor's full well).
    int BlackLevel = 256;
    int WhiteLevel = 16383;
    // The camera's neutral under the scene's light (AsShotNeutral): each channel of the scene is
    // stored multiplied by it, so only the camera's own white balance gives the scene's colours.
    std::array<double, 3> Neutral = {0.5, 1.0, 0.75};
};

// Scene as a camera whose channels are linear sRGB would store it: each channel's 8-bit level
// linearised, times the layout's neutral, between its black and white levels. The camera says
// so in its colour matrix (XYZ to linear sRGB under D65). Scene is given as it is stored: the
// orientation tag says how to turn it upright.
QByteArray MinimalDng(const QImage& Scene, const TDngLayout& Layout = {});

// A mosaic DNG whose header claims W x H pixels while it holds only a few bytes of data.
QByteArray DngClaiming(quint32 w, quint32 h);
