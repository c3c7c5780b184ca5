// How much a drawing's references multiply it: an SVG of a few hundred bytes whose groups each
// use the one before ten times draws a billion elements. librsvg stops after half a million
// referenced elements, seconds later; the drawing is refused before it starts instead.
#pragma once

#include <QByteArray>

#include <cstdint>

// The most elements a drawing may draw again through its references: about a second of drawing.
inline constexpr std::uint64_t SvgMostReferencedElements = 100000;

// How many elements the document draws beyond its own once every reference is followed: each
// <use> (href="#id") and each url(#id) in an attribute (fills, strokes, clips, masks, filters,
// markers) draws the element it names, with everything that one refers to, again. Counted up
// to a little past Limit; 0 when the document is not well-formed XML (librsvg then says why).
std::uint64_t ElementsDrawnByReference(const QByteArray& Document, std::uint64_t Limit);
