// PNG encoding of opaque pictures with ISA-L: three channels, one cheap filter, a fast level.
#pragma once

class QImage;
class QIODevice;

// Writes an opaque picture (its alpha is ignored) as an 8-bit RGB PNG. Every row is filtered
// with the Paeth predictor and compressed at ISA-L's level 2, the two halves of the picture side
// by side: many times faster than Qt's writer (which tries every filter on every row at level 6),
// and for photographs no larger. False when memory runs out or the device fails.
bool WriteOpaquePng(const QImage& Picture, QIODevice& Out);
