#include "fmx/codecs/svg/SvgReferences.h"

#include <QHash>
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

// The document's elements, each with what it contains and names; empty when it is not
// well-formed or too large to matter.
std::vector<TElement> Elements(const QByteArray& Document)
{
    std::vector<TElement> elements;
    QHash<QString, int> ids;
    std::vector<int> open;
    QXmlStreamReader xml(Document);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (elements.size() >= kMostElements || open.size() >= kDeepest) return {};
            const int index = static_cast<int>(elements.size());
            if (!open.empty()) elements[std::size_t(open.back())].next.push_back(index);
            TElement e;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                const QStringView name = a.name(), value = a.value();
                if (name == u"id" && !ids.contains(value.toString())) ids.insert(value.toString(), index);
                else if (name == u"href" && value.startsWith(u'#')) e.refers.emplace_back(value.mid(1).toString());
                else NamedByUrl(value, e.refers);
            }
            elements.push_back(std::move(e));
            open.push_back(index);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.empty()) open.pop_back();
        }
    }
    if (xml.hasError()) return {};
    for (TElement& e : elements) {
        for (const QString& id : e.refers) {
            const auto found = ids.constFind(id);
            if (found != ids.constEnd()) e.next.push_back(found.value());
        }
        e.refers.clear();
    }
    return elements;
}

} // namespace

std::uint64_t ElementsDrawnByReference(const QByteArray& Document, std::uint64_t Limit)
{
    const std::vector<TElement> elements = Elements(Document);
    if (elements.empty()) return 0;
    const std::uint64_t own = elements.size();
    const std::uint64_t cap = own + Limit + 1;
    const auto add = [cap](std::uint64_t a, std::uint64_t b) { return std::min(cap, a + b); };

    // How many elements each one draws, itself included: a depth-first walk without recursion
    // (nesting and chains of references may run deep). A reference back into the walk (a
    // cycle, which librsvg refuses) counts nothing.
    enum : char { Unseen, Walking, Counted };
    std::vector<char> state(elements.size(), Unseen);
    std::vector<std::uint64_t> drawn(elements.size(), 0);
    struct TStep {
        int element;
        std::size_t next;
    };
    std::vector<TStep> walk{{0, 0}};
    state[0] = Walking;
    while (!walk.empty()) {
        TStep& step = walk.back();
        const TElement& e = elements[std::size_t(step.element)];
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
