// What drawing an SVG document would take beyond its own size, found before librsvg starts:
// - references multiply it: a document of a few hundred bytes whose groups each use the one
//   before ten times draws a billion elements (librsvg stops after half a million, seconds later);
// - the pictures it embeds (data: URLs) are decoded whole: a PNG of a few kilobytes that claims
//   65535 x 65535 pixels takes 16 GiB;
// - an SVG picture it embeds is a document of its own, with the same costs.
#pragma once

#include "fmx/imaging/PixelBuffer.h"

#include <QByteArray>

#include <cstdint>

// The most elements a drawing may draw again through its references: about a second of drawing.
inline constexpr std::uint64_t SvgMostReferencedElements = 100000;
// The most pixels its embedded pictures may hold together: as many as the largest bitmap.
inline constexpr std::uint64_t SvgMostEmbeddedPixels = std::uint64_t(MaxBitmapSize) * MaxBitmapSize;
// How deep SVG pictures may embed SVG pictures.
inline constexpr int SvgDeepestEmbedding = 4;

struct TSvgCost {
    // Elements drawn again through references: each <use> (href="#id") and each url(#id) in an
    // attribute (fills, strokes, clips, masks, filters, markers) draws the element it names, with
    // everything that one refers to, again.
    std::uint64_t ReferencedElements = 0;
    // The pixels the embedded raster pictures claim in their headers.
    std::uint64_t EmbeddedPixels = 0;
    // SVG pictures embed each other deeper than SvgDeepestEmbedding, or one of them is damaged
    // or a decompression bomb.
    bool BadEmbedding = false;

    bool WithinBounds() const
    {
        return ReferencedElements <= SvgMostReferencedElements && EmbeddedPixels <= SvgMostEmbeddedPixels &&
               !BadEmbedding;
    }
};

// The cost of drawing Document (plain XML) and the SVG pictures it embeds, each count taken a
// little past its bound at most. Nothing when the document is not well-formed XML (librsvg then
// says why).
TSvgCost SvgCost(const QByteArray& Document);
