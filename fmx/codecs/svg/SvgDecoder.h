// SVG drawings (and gzip-compressed ones, .svgz) drawn by librsvg.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>

// The size of a drawing that says nothing of its size (no width, height or viewBox): the size
// CSS gives a replaced element without one, 300 x 150 pixels.
inline constexpr double SvgDefaultWidth = 300, SvgDefaultHeight = 150;

// Why an SVG fails, besides librsvg's own words ("SVG: " and librsvg's message).
inline constexpr const char* SvgNotADrawing = "SVG: the root element is not <svg>";
inline constexpr const char* SvgNoSize = "SVG: the drawing's size is empty";
inline constexpr const char* SvgReferencesMultiply = "SVG: its references draw over 100000 elements again";
inline constexpr const char* SvgEmbeddedTooLarge = "SVG: its embedded pictures claim more pixels than the largest bitmap";
inline constexpr const char* SvgBadEmbedding = "SVG: an embedded SVG picture is damaged, a bomb or nested too deep";
inline constexpr const char* SvgFiltersTooCostly = "SVG: its filters would take too long to draw";
inline constexpr const char* SvgKernelTooLarge = "SVG: a convolution kernel holds more than 400 numbers";
inline constexpr const char* SvgOutOfMemory = "SVG: not enough memory for the picture";

// Draws the SVG document Data on transparent, in sRGB, at its own size in pixels of 1/96 inch:
// its width and height; where either is missing or a percentage, what its viewBox gives (the
// viewBox's size, or its proportions with the other side); and without a viewBox, the default
// size above in place of a side given as a percentage, against which the percentage resolves
// (a missing width or height is 100 %). A drawing larger than MaxBitmapSize is drawn at the fitted size, not drawn and then
// reduced. Nothing outside the data is read: no external images, style sheets or XInclude'd
// files, no network (data: URLs inside the document are part of it). librsvg's limits stand
// (libxml2's bounds on entity expansion, text and nesting, at most a million elements), and a
// drawing that would cost more than the bounds of SvgCost.h (elements drawn again through
// references, pixels of embedded pictures, SVG pictures in SVG pictures, the work of its
// filters over the drawing's pixels, a convolution kernel librsvg would panic on) fails before it is
// drawn; a compressed document is inflated within the bounds of SvgDocument.h.
TDecodeResult DecodeSvg(const QByteArray& Data, QImage& Out);
