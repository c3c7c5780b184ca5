#include "fmx/codecs/svg/SvgCost.h"

#include "fmx/codecs/svg/SvgDocument.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Beyond this many elements, or nested this deep, librsvg refuses the document anyway.
constexpr std::size_t kMostElements = 2000000;
constexpr std::size_t kDeepest = 256;

struct TElement {
    std::vector<int> next;       // its children, then what it refers to
    std::vector<QString> refers; // the ids it names, resolved into next once all are known
    std::uint64_t passes = 0;    // a filter effect's passes over a pixel of its region
    bool kernelTooLarge = false;
};

// The numbers of an attribute's value ("3", "2 5", "2,5"), at most Most of them; those that are
// not numbers or negative count as 0.
std::vector<double> Numbers(QStringView Value, std::size_t Most)
{
    std::vector<double> numbers;
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (const QStringView part : Value.split(separators, Qt::SkipEmptyParts)) {
        if (numbers.size() == Most) break;
        bool ok = false;
        const double v = part.toDouble(&ok);
        numbers.push_back(ok && v > 0 && std::isfinite(v) ? v : 0);
    }
    return numbers;
}

// A count of passes that stays a count however large the number it comes from.
std::uint64_t Passes(double N)
{
    constexpr double kMost = 1e15;
    return static_cast<std::uint64_t>(std::min(std::ceil(N), kMost));
}

// The passes over a pixel that the filter effect Name makes with Attributes (see TSvgCost).
std::uint64_t FilterPasses(QStringView Name, const QXmlStreamAttributes& Attributes)
{
    if (!Name.startsWith(u"fe") || Name.startsWith(u"feFunc") || Name.startsWith(u"feMergeNode") ||
        Name.endsWith(u"Light"))
        return 0;
    if (Name == u"feGaussianBlur" || Name == u"feDiffuseLighting" || Name == u"feSpecularLighting") return 2;
    if (Name == u"feTurbulence") {
        const std::vector<double> octaves = Numbers(Attributes.value(QLatin1StringView("numOctaves")), 1);
        return 1 + (octaves.empty() ? 1 : Passes(octaves[0]));
    }
    if (Name == u"feMorphology") {
        std::vector<double> radii = Numbers(Attributes.value(QLatin1StringView("radius")), 2);
        if (radii.size() == 1) radii.push_back(radii[0]);
        return radii.empty() ? 1 : 1 + Passes(radii[0] + radii[1]);
    }
    if (Name == u"feConvolveMatrix") {
        std::vector<double> order = Numbers(Attributes.value(QLatin1StringView("order")), 2);
        if (order.empty()) order.push_back(3);
        if (order.size() == 1) order.push_back(order[0]);
        return 1 + Passes(order[0] * order[1] / 8);
    }
    return 1;
}

// The ids named by url(#id) (quoted or not) in an attribute's value.
void NamedByUrl(QStringView Value, std::vector<QString>& Ids)
{
    for (qsizetype at = Value.indexOf(u"url("); at >= 0; at = Value.indexOf(u"url(", at + 4)) {
        qsizetype i = at + 4;
        while (i < Value.size() && (Value[i] == u' ' || Value[i] == u'\'' || Value[i] == u'"')) ++i;
        if (i >= Value.size() || Value[i] != u'#') continue;
        const qsizetype end = Value.indexOf(u')', i);
        if (end < 0) return;
        QStringView id = Value.mid(i + 1, end - i - 1).trimmed();
        while (!id.isEmpty() && (id.back() == u'\'' || id.back() == u'"')) id.chop(1);
        Ids.emplace_back(id.toString());
    }
}

// The document's elements, each with what it contains and names, and the data: URLs it
// embeds; no elements when it is not well-formed or too large to matter.
std::vector<TElement> ReadElements(const QByteArray& Document, std::vector<QString>& Embedded)
{
    std::vector<TElement> elements;
    QHash<QString, int> ids;
    std::vector<int> open;
    QXmlStreamReader xml(Document);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (elements.size() >= kMostElements || open.size() >= kDeepest) {
                Embedded.clear();
                return {};
            }
            const int index = static_cast<int>(elements.size());
            if (!open.empty()) elements[std::size_t(open.back())].next.push_back(index);
            TElement e;
            e.passes = FilterPasses(xml.name(), xml.attributes());
            if (xml.name() == u"feConvolveMatrix")
                e.kernelTooLarge = Numbers(xml.attributes().value(QLatin1StringView("kernelMatrix")),
                                           SvgMostKernelCells + 1)
                                       .size() > SvgMostKernelCells;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                const QStringView name = a.name(), value = a.value();
                if (name == u"id" && !ids.contains(value.toString())) ids.insert(value.toString(), index);
                else if (name == u"href" && value.startsWith(u'#')) e.refers.emplace_back(value.mid(1).toString());
                else if (name == u"href" && value.startsWith(u"data:")) Embedded.emplace_back(value.toString());
                else NamedByUrl(value, e.refers);
            }
            elements.push_back(std::move(e));
            open.push_back(index);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.empty()) open.pop_back();
        }
    }
    if (xml.hasError()) {
        Embedded.clear();
        return {};
    }
    for (TElement& e : elements) {
        for (const QString& id : e.refers) {
            const auto found = ids.constFind(id);
            if (found != ids.constEnd()) e.next.push_back(found.value());
        }
        e.refers.clear();
    }
    return elements;
}

// A count that stops a little past a bound instead of overflowing.
std::uint64_t AddUpTo(std::uint64_t Cap, std::uint64_t A, std::uint64_t B) { return std::min(Cap, A + std::min(Cap, B)); }
std::uint64_t TimesUpTo(std::uint64_t Cap, std::uint64_t A, std::uint64_t B)
{
    return A == 0 || B == 0 ? 0 : (A > Cap / B ? Cap : std::min(Cap, A * B));
}

struct TDrawing {
    std::uint64_t referenced = 0;     // elements drawn beyond the document's own
    std::uint64_t filterPasses = 0;   // over a pixel of the drawing
};

// What the document's elements draw through their references, and the passes of the filter
// effects they draw, each up to a little past its bound.
TDrawing Drawn(const std::vector<TElement>& Elements)
{
    if (Elements.empty()) return {};
    const std::uint64_t own = Elements.size();
    const std::uint64_t cap = own + SvgMostReferencedElements + 1;

    // How many elements each one draws, itself included: a depth-first walk without recursion
    // (nesting and chains of references may run deep). A reference back into the walk (a
    // cycle, which librsvg refuses) counts nothing. The order in which the elements are counted
    // puts each after everything it draws.
    enum : char { Unseen, Walking, Counted };
    std::vector<char> state(Elements.size(), Unseen);
    std::vector<std::uint64_t> drawn(Elements.size(), 0);
    std::vector<int> counted;
    counted.reserve(Elements.size());
    struct TStep {
        int element;
        std::size_t next;
    };
    std::vector<TStep> walk{{0, 0}};
    state[0] = Walking;
    while (!walk.empty()) {
        TStep& step = walk.back();
        const TElement& e = Elements[std::size_t(step.element)];
        if (step.next < e.next.size()) {
            const int n = e.next[step.next++];
            if (state[std::size_t(n)] == Unseen) {
                state[std::size_t(n)] = Walking;
                walk.push_back({n, 0});
            }
            continue;
        }
        std::uint64_t total = 1;
        for (const int n : e.next)
            if (state[std::size_t(n)] == Counted) total = AddUpTo(cap, total, drawn[std::size_t(n)]);
        drawn[std::size_t(step.element)] = total;
        state[std::size_t(step.element)] = Counted;
        counted.push_back(step.element);
        walk.pop_back();
    }

    // How often each element is drawn: the root once, and everything it draws as often as it
    // is, from the root down (the reverse of the order counted). A filter effect is drawn as
    // often as the elements that name its filter.
    const std::uint64_t most = SvgMostFilterWork + 1;
    std::vector<std::uint64_t> times(Elements.size(), 0);
    times[0] = 1;
    TDrawing result;
    for (auto it = counted.rbegin(); it != counted.rend(); ++it) {
        const TElement& e = Elements[std::size_t(*it)];
        const std::uint64_t t = times[std::size_t(*it)];
        if (e.passes > 0)
            result.filterPasses = AddUpTo(most, result.filterPasses, TimesUpTo(most, t, e.passes));
        for (const int n : e.next) times[std::size_t(n)] = AddUpTo(most, times[std::size_t(n)], t);
    }
    result.referenced = drawn[0] > own ? drawn[0] - own : 0;
    return result;
}

// The bytes of a data: URL ("data:[type][;base64],data"); empty when it is none.
QByteArray DataOfUrl(const QString& Url)
{
    const qsizetype comma = Url.indexOf(u',');
    if (comma < 0) return {};
    const QByteArray data = Url.mid(comma + 1).toUtf8();
    return Url.left(comma).endsWith(u";base64", Qt::CaseInsensitive) ? QByteArray::fromBase64(data)
                                                                      : QByteArray::fromPercentEncoding(data);
}

// The pixels a raster picture's header claims; 0 when no reader knows it.
std::uint64_t ClaimedPixels(const QByteArray& Picture)
{
    QBuffer buffer;
    buffer.setData(Picture);
    if (!buffer.open(QIODevice::ReadOnly)) return 0;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return size.isValid() ? std::uint64_t(size.width()) * std::uint64_t(size.height()) : 0;
}

TSvgCost CostAt(const QByteArray& Document, int Depth)
{
    TSvgCost cost;
    std::vector<QString> embedded;
    const std::vector<TElement> elements = ReadElements(Document, embedded);
    const TDrawing drawing = Drawn(elements);
    cost.ReferencedElements = drawing.referenced;
    cost.FilterPasses = drawing.filterPasses;
    cost.KernelTooLarge = std::any_of(elements.begin(), elements.end(), [](const TElement& e) { return e.kernelTooLarge; });
    const auto add = [](std::uint64_t& to, std::uint64_t more, std::uint64_t bound) { to = AddUpTo(bound + 1, to, more); };
    for (const QString& url : embedded) {
        if (!cost.WithinBounds()) break;
        const QByteArray picture = DataOfUrl(url);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(picture.constData());
        if (!IsSvgDocument(bytes, static_cast<std::size_t>(picture.size()))) {
            add(cost.EmbeddedPixels, ClaimedPixels(picture), SvgMostEmbeddedPixels);
            continue;
        }
        QByteArray plain;
        std::string why;
        if (Depth >= SvgDeepestEmbedding || !PlainSvgDocument(picture, plain, why)) {
            cost.BadEmbedding = true;
            break;
        }
        const TSvgCost inner = CostAt(plain, Depth + 1);
        add(cost.ReferencedElements, inner.ReferencedElements, SvgMostReferencedElements);
        add(cost.EmbeddedPixels, inner.EmbeddedPixels, SvgMostEmbeddedPixels);
        add(cost.FilterPasses, inner.FilterPasses, SvgMostFilterWork);
        cost.KernelTooLarge = cost.KernelTooLarge || inner.KernelTooLarge;
        cost.BadEmbedding = inner.BadEmbedding;
    }
    return cost;
}

} // namespace

TSvgCost SvgCost(const QByteArray& Document) { return CostAt(Document, 0); }
