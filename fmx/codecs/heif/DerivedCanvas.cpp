/*
 * Walks the boxes of a file held in memory, decoding no picture, to the few bytes where a grid or
 * overlay states its canvas. DerivedCanvasSize takes the first "meta" box and goes through its
 * children twice, while ReadPitm, ReadIinf and ReadIloc fill one shared TPrimary; CanvasOf then
 * reads the width and height from the place found. ReadPitm has to run first, since the other two
 * compare item IDs with the one it stores. Boxes and readers point into the caller's bytes and own
 * nothing.
 */
#include "fmx/codecs/heif/DerivedCanvas.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Bounded reads from a span of bytes: a read past its end marks it failed and yields 0.
class TReader {
public:
    TReader(const std::uint8_t* Data, std::size_t Size) : d_(Data), n_(Size) {}
    bool Ok() const { return ok_; }
    std::size_t At() const { return at_; }
    // Zero after a failed read, so a NextBox loop over this reader ends there.
    std::size_t Left() const { return ok_ ? n_ - at_ : 0; }
    const std::uint8_t* Here() const { return d_ + at_; }
    // Most significant byte first: 01 02 gives 258. Bytes may be 0 to 8; 0 yields 0 without
    // failing, which is how ReadIloc reads fields that are absent.
    std::uint64_t Uint(int Bytes)
    {
        if (Bytes == 0) return 0;
        if (!ok_ || n_ - at_ < static_cast<std::size_t>(Bytes)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < Bytes; ++i) v = v << 8 | d_[at_++];
        return v;
    }
    void Skip(std::uint64_t Bytes)
    {
        // Compared with what is left, not added to at_: a 64-bit size taken from the file could
        // wrap the sum.
        if (!ok_ || Bytes > n_ - at_) ok_ = false;
        else at_ += static_cast<std::size_t>(Bytes);
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    // Never above n_, so n_ - at_ cannot wrap.
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct TBox {
    char Type[4];
    const std::uint8_t* Body;   // after the header
    std::size_t Size;           // of the body
};

// The next box of R, or nothing at its end or when the box does not fit.
std::optional<TBox> NextBox(TReader& R)
{
    if (R.Left() < 8) return std::nullopt;
    const std::size_t start = R.At();
    std::uint64_t size = R.Uint(4);
    TBox box{};
    std::memcpy(box.Type, R.Here(), 4);
    R.Skip(4);
    // A size of 1 means that a 64-bit size follows the type; 0 means that the box runs to the end
    // of its reader. The size counts the header too: 24 with the short header of 8 bytes leaves a
    // body of 16.
    if (size == 1) size = R.Uint(8);
    else if (size == 0) size = R.Left() + (R.At() - start);
    const std::size_t header = R.At() - start;
    // A size smaller than its own header would wrap the subtraction into a huge body.
    if (!R.Ok() || size < header || size - header > R.Left()) return std::nullopt;
    box.Body = R.Here();
    box.Size = static_cast<std::size_t>(size - header);
    R.Skip(box.Size);
    return box;
}

bool Is(const TBox& Box, const char* Type) { return std::memcmp(Box.Type, Type, 4) == 0; }

// The primary item's type and the place of its data, from the boxes of "meta".
struct TPrimary {
    std::uint32_t Id = 0;
    // Tells a missing "pitm" from an item whose ID is 0.
    bool HasId = false;
    char Type[4] = {};
    bool Typed = false;
    bool Located = false;
    bool InIdat = false;          // construction method 1: the data is in the "idat" box
    std::uint64_t Offset = 0;     // of its first extent
    std::uint64_t Length = 0;
};

void ReadPitm(const TBox& Box, TPrimary& P)
{
    TReader r(Box.Body, Box.Size);
    const auto version = r.Uint(1);
    r.Skip(3);
    P.Id = static_cast<std::uint32_t>(r.Uint(version == 0 ? 2 : 4));
    P.HasId = r.Ok();
}

void ReadIinf(const TBox& Box, TPrimary& P)
{
    TReader r(Box.Body, Box.Size);
    const auto version = r.Uint(1);
    r.Skip(3);
    r.Skip(version == 0 ? 2 : 4);   // the entry count: the boxes say it
    while (const auto infe = NextBox(r)) {
        if (!Is(*infe, "infe")) continue;
        TReader e(infe->Body, infe->Size);
        const auto v = e.Uint(1);
        e.Skip(3);
        if (v < 2) continue;   // no item types before version 2
        const auto id = e.Uint(v == 2 ? 2 : 4);
        e.Skip(2);   // protection index
        if (!e.Ok() || e.Left() < 4 || id != P.Id) continue;
        std::memcpy(P.Type, e.Here(), 4);
        P.Typed = true;
        return;
    }
}

void ReadIloc(const TBox& Box, TPrimary& P)
{
    TReader r(Box.Body, Box.Size);
    const auto version = r.Uint(1);
    r.Skip(3);
    const auto sizes = r.Uint(2);
    // Each size is four bits: 0x4480 gives offsets and lengths of 4 bytes, a base of 8 and no
    // index.
    const int offsetSize = static_cast<int>(sizes >> 12), lengthSize = static_cast<int>(sizes >> 8 & 15);
    const int baseSize = static_cast<int>(sizes >> 4 & 15), indexSize = version >= 1 ? static_cast<int>(sizes & 15) : 0;
    const auto good = [](int s) { return s == 0 || s == 4 || s == 8; };
    if (!good(offsetSize) || !good(lengthSize) || !good(baseSize) || !good(indexSize) || version > 2) return;
    const auto count = r.Uint(version < 2 ? 2 : 4);
    // Ok() ends the loop where the data does, however large the count claims to be.
    for (std::uint64_t i = 0; i < count && r.Ok(); ++i) {
        const auto id = r.Uint(version < 2 ? 2 : 4);
        const auto method = version >= 1 ? r.Uint(2) & 15 : 0;
        r.Skip(2);   // data reference index
        const auto base = r.Uint(baseSize);
        const auto extents = r.Uint(2);
        for (std::uint64_t e = 0; e < extents && r.Ok(); ++e) {
            r.Skip(static_cast<std::uint64_t>(indexSize));
            const auto offset = r.Uint(offsetSize), length = r.Uint(lengthSize);
            // Other entries are still read through, as their lengths vary. An item built by method
            // 2 stays unlocated, so the result is 0 x 0.
            if (e == 0 && id == P.Id && r.Ok() && method <= 1) {
                P.Located = true;
                P.InIdat = method == 1;
                P.Offset = base + offset;
                P.Length = length;
            }
        }
    }
}

// The canvas at the start of a grid's or an overlay's data.
TCanvasSize CanvasOf(const TPrimary& P, const std::uint8_t* Data, std::size_t Size)
{
    TReader r(Data, Size);
    r.Skip(1);   // version
    const bool wide = r.Uint(1) & 1;
    if (std::memcmp(P.Type, "grid", 4) == 0) r.Skip(2);   // rows and columns
    else r.Skip(8);                                       // the overlay's fill colour
    // A grid needs 8 bytes up to here, or 12 with wide sizes; an overlay 14 or 18. Shorter data
    // gives 0 x 0.
    const auto w = r.Uint(wide ? 4 : 2), h = r.Uint(wide ? 4 : 2);
    if (!r.Ok()) return {};
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

} // namespace

TCanvasSize DerivedCanvasSize(const std::uint8_t* Data, std::size_t Size)
{
    TReader file(Data, Size);
    std::optional<TBox> meta;
    while (const auto box = NextBox(file))
        if (Is(*box, "meta")) {
            meta = box;
            break;
        }
    if (!meta || meta->Size < 4) return {};
    TPrimary primary;
    std::optional<TBox> idat;
    const std::uint8_t* const children = meta->Body + 4;   // after its version and flags
    const std::size_t childrenSize = meta->Size - 4;
    // Two passes, because "iinf" or "iloc" may stand before "pitm".
    for (int pass = 0; pass < 2; ++pass) {   // the primary item's ID first, then what names it
        TReader r(children, childrenSize);
        while (const auto box = NextBox(r)) {
            if (pass == 0 && Is(*box, "pitm")) ReadPitm(*box, primary);
            if (pass == 1 && Is(*box, "iinf")) ReadIinf(*box, primary);
            if (pass == 1 && Is(*box, "iloc")) ReadIloc(*box, primary);
            if (pass == 1 && Is(*box, "idat")) idat = box;
        }
        if (!primary.HasId) return {};
    }
    if (!primary.Typed || !primary.Located) return {};
    if (std::memcmp(primary.Type, "grid", 4) != 0 && std::memcmp(primary.Type, "iovl", 4) != 0) return {};
    // Offsets count from the start of the file, or from the body of "idat" for method 1.
    const std::uint8_t* base = Data;
    std::size_t available = Size;
    if (primary.InIdat) {
        if (!idat) return {};
        base = idat->Body;
        available = idat->Size;
    }
    // Keeps the subtractions below from wrapping, and turns away an empty "idat".
    if (primary.Offset >= available) return {};
    // A length of 0 means all that follows the offset; a longer one than the span holds is cut to
    // it.
    const std::size_t length = primary.Length == 0 ? available - static_cast<std::size_t>(primary.Offset)
                                                   : static_cast<std::size_t>(std::min<std::uint64_t>(primary.Length, available - primary.Offset));
    return CanvasOf(primary, base + primary.Offset, length);
}
