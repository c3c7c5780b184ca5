// SVG documents that try to make a drawing take too long or too much memory.
#pragma once

#include <QByteArray>

// Entities that expand to each other ten times over, eleven deep: 10^11 copies of a word.
QByteArray SvgEntityExpansion();
// Groups that each use the one before ten times, nine deep: 10^9 copies of a circle.
QByteArray SvgReferenceExpansion();
// Groups nested a hundred thousand deep.
QByteArray SvgDeepNesting();
// A gzip-compressed document of Size bytes, nearly all of them white space in a comment.
QByteArray SvgzInflatingTo(qsizetype Size);
// A small drawing that claims W x H pixels, a circle over all of it.
QByteArray SvgClaiming(double w, double h);
// A drawing of 40 x 30 that embeds Picture (of the MIME type Type) as a data: URL, Times over.
QByteArray SvgEmbedding(const QByteArray& Picture, const char* Type, int Times = 1);
// A drawing of 1000 x 1000 pixels whose circle goes through a filter of the effect Effect (an
// element, "<feGaussianBlur stdDeviation='4'/>"), and is used Uses times more.
QByteArray SvgFiltering(const QByteArray& Effect, int Uses = 0);
