/*
 * Builds SVG documents as byte strings, several of them wrapped by one helper that gives a 40 x 30
 * drawing. The expanding ones stay small themselves: a level names the level before it ten times,
 * so the cost appears only when a reader follows the references. The others put their weight in
 * depth, in padding that compresses away, in a claimed size, or in repeated pictures and filter
 * work.
 */
#include "HostileSvg.h"

#include "Gzip.h"

namespace {

QByteArray Svg(const QByteArray& Body)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>" + Body + "</svg>";
}

QByteArray Name(const char* Prefix, int i) { return Prefix + QByteArray::number(i); }

} // namespace

QByteArray SvgEntityExpansion()
{
    QByteArray d = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a0 'haha'>";
    for (int i = 1; i < 12; ++i)
        d += "<!ENTITY " + Name("a", i) + " '" + ("&" + Name("a", i - 1) + ";").repeated(10) + "'>";
    return d + "]>" + Svg("<text y='20'>&a11;</text>");
}

QByteArray SvgReferenceExpansion()
{
    QByteArray body = "<circle id='u0' r='1'/>";
    for (int i = 1; i < 10; ++i)
        body += "<g id='" + Name("u", i) + "'>" + ("<use href='#" + Name("u", i - 1) + "'/>").repeated(10) + "</g>";
    return Svg(body);
}

QByteArray SvgDeepNesting()
{
    return Svg(QByteArray("<g>").repeated(100000) + QByteArray("</g>").repeated(100000));
}

QByteArray SvgzInflatingTo(qsizetype Size)
{
    const QByteArray frame = Svg("<!---->");
    // The padding goes inside the comment, so the document stays well formed and has Size bytes
    // before compression, given a Size no smaller than the bare frame.
    const qsizetype at = frame.indexOf("-->");
    return Gzip(frame.left(at) + QByteArray(Size - frame.size(), ' ') + frame.mid(at));
}

QByteArray SvgClaiming(double w, double h)
{
    // Twelve digits keep 1234567 as it is; the default six would write 1.23457e+06.
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + QByteArray::number(w, 'g', 12) + "' height='" +
           QByteArray::number(h, 'g', 12) + "' viewBox='0 0 10 10'><circle cx='5' cy='5' r='5' fill='teal'/></svg>";
}

QByteArray SvgEmbedding(const QByteArray& Picture, const char* Type, int Times)
{
    return Svg(("<image width='20' height='20' href='data:" + QByteArray(Type) + ";base64," + Picture.toBase64() + "'/>")
                   .repeated(Times));
}

QByteArray SvgFiltering(const QByteArray& Effect, int Uses)
{
    QByteArray uses;
    // The filter belongs to the circle, so each use asks for it again; x repeats after 100 copies.
    for (int i = 0; i < Uses; ++i) uses += "<use href='#c' x='" + QByteArray::number(i % 100) + "'/>";
    return "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'><filter id='f'>" + Effect +
           "</filter><circle id='c' cx='500' cy='500' r='400' fill='teal' filter='url(#f)'/>" + uses + "</svg>";
}
