/*
 * Tells whether some bytes are an SVG document and hands out its uncompressed form. Both entry
 * points first test for the gzip signature: plain bytes are scanned or passed on unchanged,
 * compressed ones go through one inflating loop that stops at a byte limit its caller sets.
 * Recognition inflates just a beginning and walks over whatever precedes the root element;
 * unpacking inflates the whole under a limit that grows with the compressed size.
 */
#include "fmx/codecs/svg/SvgDocument.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>

namespace {

// How far into a document its root element is looked for, and how much of a compressed one is
// inflated to find it.
constexpr std::size_t kProlog = std::size_t{1} << 20;
constexpr std::size_t kCompressedProlog = std::size_t{64} << 10;

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up count as parts of a name, so UTF-8 names need no decoding and "svg" followed
// by an accented letter is not taken for "svg".
bool NameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Where the document type declaration that starts at At ends (after its '>'), its internal
// subset and quoted strings passed over; npos when it does not end.
std::size_t DoctypeEnd(std::string_view d, std::size_t at)
{
    // A '>' ends the declaration only outside quotes and brackets. In <!DOCTYPE svg [<!ENTITY a
    // "x>y">]> the first is quoted, the second stands at depth 1, and the third, after ']' brings
    // the depth back to 0, is the end.
    char quote = 0;
    int depth = 0;
    for (std::size_t i = at; i < d.size(); ++i) {
        const char c = d[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            depth = std::max(0, depth - 1);
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Each turn passes one item before the root and moves i just behind it; the first ordinary tag
// decides. An item that does not end within d gives false, as does text before the root.
bool RootIsSvg(std::string_view d)
{
    std::size_t i = d.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < d.size()) {
        if (Space(d[i])) {
            ++i;
            continue;
        }
        const std::string_view rest = d.substr(i);
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<?")) {
            end = d.find("?>", i + 2);
            if (end != std::string_view::npos) end += 2;
        } else if (rest.starts_with("<!--")) {
            end = d.find("-->", i + 4);
            if (end != std::string_view::npos) end += 3;
        } else if (rest.starts_with("<!DOCTYPE")) {
            end = DoctypeEnd(d, i + 9);
        } else if (rest.starts_with("<")) {
            // The root element: its name, perhaps with a prefix, then white space, '>' or '/'.
            std::size_t n = 1;
            while (n < rest.size() && NameChar(rest[n])) ++n;
            // "svg:svg" is cut at its last colon to "svg". A name that runs to the end of d is
            // refused, since more of it might follow.
            const std::string_view name = rest.substr(1, n - 1);
            const std::size_t colon = name.rfind(':');
            const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
            return local == "svg" && n < rest.size() && (Space(rest[n]) || rest[n] == '>' || rest[n] == '/');
        } else {
            return false;
        }
        if (end == std::string_view::npos) return false;
        i = end;
    }
    return false;
}

struct TInflater {
    z_stream z{};
    bool ready = false;
    TInflater() { ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; }   // gzip wrapping only
    ~TInflater()
    {
        if (ready) inflateEnd(&z);
    }
    // A copy would make two destructors end the same zlib state.
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
};

enum class TInflated { Whole, Limit, Damaged };

// Inflates the gzip stream In into Out, stopping once Out would pass Limit bytes.
TInflated Inflate(const std::uint8_t* In, std::size_t Size, std::size_t Limit, QByteArray& Out)
{
    TInflater inflater;
    if (!inflater.ready) return TInflated::Damaged;
    z_stream& z = inflater.z;
    Out.clear();
    std::size_t fed = 0;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    for (;;) {
        if (z.avail_in == 0 && fed < Size) {
            const std::size_t n = std::min<std::size_t>(Size - fed, kChunk);
            z.next_in = const_cast<Bytef*>(In + fed);   // zlib does not write its input
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        const std::size_t have = static_cast<std::size_t>(Out.size());
        if (have >= Limit) return TInflated::Limit;
        // The room never reaches past Limit: with 64 KiB the first call offers 65536 bytes, and if
        // they fill up before the stream ends, the next turn returns Limit.
        const std::size_t room = std::min(kChunk, Limit - have);
        Out.resize(static_cast<qsizetype>(have + room));
        z.next_out = reinterpret_cast<Bytef*>(Out.data() + have);
        z.avail_out = static_cast<uInt>(room);
        const int status = inflate(&z, Z_NO_FLUSH);
        // Cut back to what zlib wrote before the status is looked at, so even a damaged stream
        // leaves its decoded beginning in Out.
        Out.resize(static_cast<qsizetype>(have + room - z.avail_out));
        if (status == Z_STREAM_END) return TInflated::Whole;
        if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0 && fed < Size)) return TInflated::Damaged;
        if (z.avail_in == 0 && fed == Size && z.avail_out != 0) return TInflated::Damaged;   // cut short
    }
}

} // namespace

bool IsGzip(const std::uint8_t* d, std::size_t n) { return n >= 3 && d[0] == 0x1F && d[1] == 0x8B && d[2] == 8; }

bool IsSvgDocument(const std::uint8_t* Data, std::size_t Size)
{
    if (!IsGzip(Data, Size))
        return RootIsSvg(std::string_view(reinterpret_cast<const char*>(Data), std::min(Size, kProlog)));
    QByteArray start;
    // A stream that breaks off or reaches the limit may still show its root, so only damage
    // without any output is refused here.
    if (Inflate(Data, Size, kCompressedProlog, start) == TInflated::Damaged && start.isEmpty()) return false;
    return RootIsSvg(std::string_view(start.constData(), static_cast<std::size_t>(start.size())));
}

bool PlainSvgDocument(const QByteArray& Data, QByteArray& Plain, std::string& Why)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Data.constData());
    const std::size_t size = static_cast<std::size_t>(Data.size());
    if (!IsGzip(bytes, size)) {
        Plain = Data;
        return true;
    }
    // 5000 compressed bytes may grow to 1 MiB, 100000 to 10000000 bytes, and 1000000 are held to
    // 64 MiB.
    const std::size_t limit =
        std::min(SvgLargestInflated, std::max(SvgFreelyInflated, size * SvgMostInflation));
    switch (Inflate(bytes, size, limit, Plain)) {
    case TInflated::Whole: return true;
    case TInflated::Limit: Why = "SVG: the compressed document inflates beyond what a drawing takes"; break;
    case TInflated::Damaged: Why = "SVG: the compressed document is damaged"; break;
    }
    // Drops the part inflated before the failure, so the caller gets no truncated document.
    Plain.clear();
    return false;
}
