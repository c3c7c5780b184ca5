// What drawing an SVG document would take beyond its own size, found before librsvg starts:
// - references multiply it: a document of a few hundred bytes whose groups each use the one
//   before ten times draws a billion elements (librsvg stops after half a million, seconds later);
// - the pictures it embeds (data: URLs) are decoded whole: a PNG of a few kilobytes that claims
//   65535 x 65535 pixels takes 16 GiB;
// - an SVG picture it embeds is a document of its own, with the same costs;
// - filters work on every pixel of their region, and some of them many times over: a
//   turbulence of a billion octaves, an erosion by a radius of a million pixels, a convolution
//   by a kernel of a thousand times a thousand, or an ordinary blur drawn ten thousand times
//   through references, each run for hours.
#pragma once

#include "fmx/imaging/PixelBuffer.h"

#include <QByteArray>

#include <cstdint>

// The most elements a drawing may draw again through its references: about a second of drawing.
inline constexpr std::uint64_t SvgMostReferencedElements = 100000;
// The most pixels its embedded pictures may hold together: as many as the largest bitmap.
inline constexpr std::uint64_t SvgMostEmbeddedPixels = std::uint64_t(MaxBitmapSize) * MaxBitmapSize;
// The most work its filters may do, in passes over a pixel (see TSvgCost::FilterWork): about 30
// seconds of drawing, as many as 60 filter effects over the whole of a picture of a million
// pixels, or 5 over one of 12 million.
inline constexpr std::uint64_t SvgMostFilterWork = 200'000'000;
// The most numbers a convolution kernel may hold.
inline constexpr int SvgMostKernelCells = 400;
// How deep SVG pictures may embed SVG pictures.
inline constexpr int SvgDeepestEmbedding = 4;

struct TSvgCost {
    // Elements drawn again through references: each <use> (href="#id") and each url(#id) in an
    // attribute (fills, strokes, clips, masks, filters, markers) draws the element it names, with
    // everything that one refers to, again.
    std::uint64_t ReferencedElements = 0;
    // The pixels the embedded raster pictures claim in their headers.
    std::uint64_t EmbeddedPixels = 0;
    // The passes over a pixel that the filter effects make, each drawn as often as the elements
    // that name its filter are drawn. A pass is what an offset or a blend does to a pixel; a blur
    // takes 2, a turbulence 1 and 1 per octave, an erosion or dilation 1 and 1 per pixel of its
    // radii, a convolution 1 and 1 per 8 cells of its kernel, a lighting 2. Times the drawing's
    // pixels (no filter's region can be larger) it is the filters' work (FilterWork).
    std::uint64_t FilterPasses = 0;
    // A convolution kernel of more than SvgMostKernelCells numbers: librsvg 2.54 panics on one
    // while it reads the document, and a panic ends the program.
    bool KernelTooLarge = false;

    // The work of the filters over a drawing of Pixels pixels, a little past its bound at most.
    std::uint64_t FilterWork(std::uint64_t Pixels) const
    {
        return FilterPasses == 0 || Pixels == 0 ? 0
               : FilterPasses > SvgMostFilterWork / Pixels ? SvgMostFilterWork + 1
                                                           : FilterPasses * Pixels;
    }
    // SVG pictures embed each other deeper than SvgDeepestEmbedding, or one of them is damaged
    // or a decompression bomb.
    bool BadEmbedding = false;

    bool WithinBounds() const
    {
        return ReferencedElements <= SvgMostReferencedElements && EmbeddedPixels <= SvgMostEmbeddedPixels &&
               FilterPasses <= SvgMostFilterWork && !BadEmbedding && !KernelTooLarge;
    }
};

// The cost of drawing Document (plain XML) and the SVG pictures it embeds (their filters taken to
// cover the whole drawing), each count taken a little past its bound at most. Nothing when the
// document is not well-formed XML (librsvg then says why).
TSvgCost SvgCost(const QByteArray& Document);
