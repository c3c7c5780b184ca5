#include "fmx/codecs/svg/SvgCost.h"

#include "fmx/codecs/svg/SvgDocument.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace {

// Beyond this many elements, or nested this deep, librsvg refuses the document anyway.
constexpr std::size_t kMostElements = 2000000;
constexpr std::size_t kDeepest = 256;

struct TElement {
    std::vector<int> next;       // its children, then what it refers to
    std::vector<QString> refers; // the ids it names, resolved into next once all are known
};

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

// How many elements the document's elements draw beyond themselves, up to a little past Limit.
std::uint64_t ElementsDrawnByReference(const std::vector<TElement>& Elements, std::uint64_t Limit)
{
    if (Elements.empty()) return 0;
    const std::uint64_t own = Elements.size();
    const std::uint64_t cap = own + Limit + 1;
    const auto add = [cap](std::uint64_t a, std::uint64_t b) { return std::min(cap, a + b); };

    // How many elements each one draws, itself included: a depth-first walk without recursion
    // (nesting and chains of references may run deep). A reference back into the walk (a
    // cycle, which librsvg refuses) counts nothing.
    enum : char { Unseen, Walking, Counted };
    std::vector<char> state(Elements.size(), Unseen);
    std::vector<std::uint64_t> drawn(Elements.size(), 0);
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
            if (state[std::size_t(n)] == Counted) total = add(total, drawn[std::size_t(n)]);
        drawn[std::size_t(step.element)] = total;
        state[std::size_t(step.element)] = Counted;
        walk.pop_back();
    }
    return drawn[0] > own ? drawn[0] - own : 0;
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
    cost.ReferencedElements = ElementsDrawnByReference(elements, SvgMostReferencedElements);
    const auto add = [](std::uint64_t& to, std::uint64_t more, std::uint64_t bound) { to = std::min(bound + 1, to + more); };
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
        cost.BadEmbedding = inner.BadEmbedding;
    }
    return cost;
}

} // namespace

TSvgCost SvgCost(const QByteArray& Document) { return CostAt(Document, 0); }
