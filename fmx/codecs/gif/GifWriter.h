// GIF encoding with giflib: one frame of at most 256 colours.
#pragma once

class QImage;
class QIODevice;

// Writes Picture as a GIF89a. A picture of at most 256 colours (255 when it has transparent
// pixels) keeps its exact colours; a richer one is reduced by median cut and Floyd-Steinberg
// dithering. Pixels less than half opaque become the transparent colour, the others opaque.
// False when the encoder or the device fails.
bool WriteGif(const QImage& Picture, QIODevice& Out);
