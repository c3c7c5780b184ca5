#include "fmx/codecs/png/PngStreamDecoder.h"

#include "fmx/codecs/png/PngRows.h"
#include "fmx/codecs/png/PngShared.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/imaging/RowPipeline.h"
#include "fmx/os/WorkProgress.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace PngFormat;

struct Chunk {
    std::uint32_t type = 0;
    const uchar* data = nullptr;
    std::uint32_t length = 0;
    bool crcOk = false;
};

bool CrcHolds(const Chunk& C) { return PngFormat::CrcHolds(C.data, C.length); }

// Walks the chunks of a PNG held in memory.
class TChunkReader {
public:
    TChunkReader(const uchar* Begin, const uchar* End) : at_(Begin), end_(End) {}
    // The next chunk; false when the data ends or the chunk would run past it. The check sum
    // is computed only when asked for.
    bool Next(Chunk& C, bool Check)
    {
        if (end_ - at_ < 12) return false;
        const std::uint32_t length = BigEndian32(at_);
        if (length > 0x7FFFFFFFu || length > static_cast<std::size_t>(end_ - at_) - 12) return false;
        C.type = BigEndian32(at_ + 4);
        C.data = at_ + 8;
        C.length = length;
        C.crcOk = !Check || CrcHolds(C);
        at_ += std::size_t{length} + 12;
        return true;
    }

private:
    const uchar* at_;
    const uchar* end_;
};

// ISA-L's inflater, which reads the zlib wrapper and checks the Adler-32 sum at the stream's end:
// it inflates these rows in about a third of zlib's time.
struct Inflater {
    inflate_state z;
    Inflater()
    {
        isal_inflate_init(&z);
        z.crc_flag = ISAL_ZLIB;
    }
};

struct Header {
    int width = 0, height = 0, bpp = 0;
};

// What the second thread works with: the row above, the row being made, the picture.
struct RowSink {
    Header h;
    std::size_t rowBytes;
    QImage& img;
    std::unique_ptr<TAreaDownscaler> reduce;
    std::vector<uchar> above, current, bgra;
    int y = 0;
    bool bad = false;

    RowSink(const Header& H, QImage& Img, bool Reducing)
        : h(H), rowBytes(static_cast<std::size_t>(H.width) * static_cast<std::size_t>(H.bpp)), img(Img),
          reduce(Reducing ? std::make_unique<TAreaDownscaler>(H.width, H.height, Img) : nullptr),
          above(rowBytes, 0), current(rowBytes, 0), bgra(Reducing ? static_cast<std::size_t>(H.width) * 4 : 0)
    {
    }

    void Take(const uchar* Row)
    {
        if (bad) return;
        if (!UnfilterRow(Row[0], Row + 1, above.data(), current.data(), rowBytes, h.bpp)) {
            bad = true;
            return;
        }
        uchar* out = reduce ? bgra.data() : img.scanLine(y);
        if (h.bpp == 3)
            RgbToBgra(current.data(), out, h.width);
        else
            RgbaToPremultipliedBgra(current.data(), out, h.width);
        if (reduce) reduce->AddRow(out);
        std::swap(above, current);
        ++y;
    }
};

// Reads IHDR and the chunks before the picture data, leaving Idat on the first IDAT chunk.
TDecodeResult ReadHeader(TChunkReader& Reader, Header& H, Chunk& Idat)
{
    Chunk c;
    if (!Reader.Next(c, true) || c.type != Tag("IHDR") || c.length != 13)
        return TDecodeResult::Unsupported("PNG: no IHDR chunk of 13 bytes first");
    const uchar* d = c.data;
    const std::uint32_t w = BigEndian32(d), h = BigEndian32(d + 4);
    const uchar depth = d[8], colour = d[9];
    if (depth != 8 || (colour != 2 && colour != 6) || d[10] != 0 || d[11] != 0 || d[12] != 0)
        return TDecodeResult::Unsupported("PNG: not 8-bit RGB or RGBA without interlace");
    if (!c.crcOk) return TDecodeResult::Failed(IhdrCrcMismatch);
    if (w == 0 || h == 0 || w > MaxSide || h > MaxSide) return TDecodeResult::Failed(SizeOutOfRange);
    H = {static_cast<int>(w), static_cast<int>(h), colour == 6 ? 4 : 3};
    for (;;) {
        if (!Reader.Next(c, false)) return TDecodeResult::Failed(ChunkCut);
        if (c.type == Tag("IDAT")) break;
        if (c.type == Tag("IEND")) return TDecodeResult::Failed(NoPictureData);
        // A transparency key, or a critical chunk this path does not know: the general decoder.
        if (c.type == Tag("tRNS") || (Critical(c.type) && c.type != Tag("PLTE")))
            return TDecodeResult::Unsupported("PNG: transparency key or critical chunk for the general decoder");
    }
    Idat = c;
    Idat.crcOk = CrcHolds(c);
    if (!Idat.crcOk) return TDecodeResult::Failed(IdatCrcMismatch);
    // Deflate cannot expand data more than about 1032 times: a header that claims more picture
    // than all the file's picture data could hold is damaged (or a bomb), and fails before
    // anything is allocated for it.
    std::uint64_t compressed = c.length;
    for (TChunkReader ahead = Reader; ahead.Next(c, false);)
        if (c.type == Tag("IDAT")) compressed += c.length;
    const std::uint64_t stored = (std::uint64_t{w} * static_cast<std::uint64_t>(H.bpp) + 1) * h;
    return stored <= MaxInflation * compressed + 1024 ? TDecodeResult::Ok() : TDecodeResult::Failed(ClaimsMoreThanData);
}

// A zlib header that zlib itself takes: deflate, a window of at most 32 KiB, no preset dictionary,
// its check bits right.
bool ZlibHeaderHolds(const uchar* P) { return (P[0] & 0x0F) == 8 && (P[0] >> 4) <= 7 && (P[1] & 0x20) == 0 && (P[0] * 256 + P[1]) % 31 == 0; }

// Feeds the inflater from the IDAT chunks, one after another.
class TIdatStream {
public:
    TIdatStream(TChunkReader& Reader, const Chunk& First, inflate_state& Z) : reader_(Reader), z_(Z)
    {
        Feed(First);
        // The inflater reads the header itself but does not check all of it.
        if (First.length >= 2 && !ZlibHeaderHolds(First.data)) broken_ = true;
    }
    // Fills Bytes bytes at Out; false if the data is damaged or ends first (Error says which).
    bool Fill(uchar* Out, std::size_t Bytes)
    {
        if (broken_) return Fail(DoesNotInflate);
        z_.next_out = Out;
        while (Bytes > 0) {
            const auto step = static_cast<std::uint32_t>(std::min<std::size_t>(Bytes, 1u << 30));
            z_.avail_out = step;
            while (z_.avail_out > 0) {
                if (z_.block_state == ISAL_BLOCK_FINISH) return Fail(DataEndsEarly);
                if (!Step()) return false;
            }
            Bytes -= step;
        }
        return true;
    }
    // After the last row: the stream must end cleanly (its check sum holds) where it ends
    // within the data; anything after the picture is ignored.
    bool End()
    {
        std::array<uchar, 64> spare{};
        while (z_.block_state != ISAL_BLOCK_FINISH) {
            z_.next_out = spare.data();
            z_.avail_out = spare.size();
            // The data running out, or a damaged chunk, after the last row is not the stream's fault.
            if (!Step()) return error_ == DataEndsEarly || error_ == IdatCrcMismatch;
            if (z_.avail_out < spare.size()) return true;
        }
        return true;
    }
    const char* Error() const { return error_; }

private:
    // One call of the inflater; the next chunk only once it could do nothing more with what it
    // had. The inflater reads ahead into bits of its own and keeps the end of its output back
    // until it is asked again, so input used up is not taken to mean that more input is needed:
    // a chunk's last rows may still come out of what it has read.
    bool Step()
    {
        const std::uint32_t in = z_.avail_in, out = z_.avail_out;
        if (const int r = isal_inflate(&z_); r < 0 || r == ISAL_NEED_DICT) return Fail(InflateError(r));
        if (z_.avail_in != in || z_.avail_out != out || z_.block_state == ISAL_BLOCK_FINISH) return true;
        // Nothing read, nothing made: only more input helps.
        return z_.avail_in == 0 ? NextChunk() : Fail(DoesNotInflate);
    }
    void Feed(const Chunk& C)
    {
        z_.next_in = const_cast<uchar*>(C.data);
        z_.avail_in = C.length;
    }
    bool NextChunk()
    {
        Chunk c;
        if (!reader_.Next(c, true) || c.type != Tag("IDAT")) return Fail(DataEndsEarly);
        if (!c.crcOk) return Fail(IdatCrcMismatch);
        Feed(c);
        return true;
    }
    bool Fail(const char* Why)
    {
        error_ = Why;
        return false;
    }
    static const char* InflateError(int Result) { return Result == ISAL_INCORRECT_CHECKSUM ? DeflateCheckMismatch : DoesNotInflate; }
    TChunkReader& reader_;
    inflate_state& z_;
    const char* error_ = DataEndsEarly;
    bool broken_ = false;
};

// Pictures up to this many stored bytes decode on the calling thread alone.
constexpr std::size_t kOneThreadBytes = 1u << 20;

// Rows handed over at a time: about 256 KiB of them.
int BatchRows(std::size_t RowBytes) { return static_cast<int>(std::clamp<std::size_t>((256u << 10) / RowBytes, 1, 64)); }

} // namespace

TDecodeResult DecodePngStream(const QByteArray& Data, QImage& Out)
{
    const auto* begin = reinterpret_cast<const uchar*>(Data.constData());
    const std::size_t size = static_cast<std::size_t>(Data.size());
    if (size < Signature.size() || !std::equal(Signature.begin(), Signature.end(), begin))
        return TDecodeResult::Unsupported("PNG: no PNG signature");
    TChunkReader reader(begin + Signature.size(), begin + size);
    Header h;
    Chunk idat;
    if (TDecodeResult r = ReadHeader(reader, h, idat); !r.IsOk()) return r;

    const QSize fit = FittedBitmapSize(QSize(h.width, h.height));
    QImage img = NewBitmapImage(fit.width(), fit.height());
    if (img.isNull()) return TDecodeResult::Failed(OutOfMemory);
    const auto inflater = std::make_unique<Inflater>();
    TIdatStream stream(reader, idat, inflater->z);

    RowSink sink(h, img, fit != QSize(h.width, h.height));
    const std::size_t stride = sink.rowBytes + 1;  // the filter type, then the row
    const int batch = BatchRows(stride);
    if (stride * static_cast<std::size_t>(h.height) <= kOneThreadBytes) {
        // Small pictures (icons): a second thread would cost more than it saves.
        std::vector<uchar> rows(stride * static_cast<std::size_t>(batch));
        for (int y = 0; y < h.height; y += batch) {
            const int n = std::min(batch, h.height - y);
            if (!stream.Fill(rows.data(), stride * static_cast<std::size_t>(n))) return TDecodeResult::Failed(stream.Error());
            for (int r = 0; r < n; ++r) sink.Take(rows.data() + stride * static_cast<std::size_t>(r));
            if (!ReportWorkProgress(y + n, h.height)) return TDecodeResult::Cancelled();
        }
    } else {
        // Declared after the sink it feeds, so it stops before the sink goes.
        TRowPipeline pipe(stride, batch, [&sink](const uchar* row) { sink.Take(row); });
        for (int y = 0; y < h.height; y += batch) {
            const int n = std::min(batch, h.height - y);
            uchar** rows = pipe.Batch();
            if (!stream.Fill(rows[0], stride * static_cast<std::size_t>(n))) return TDecodeResult::Failed(stream.Error());
            pipe.Commit(n);
            if (!ReportWorkProgress(y + n, h.height)) return TDecodeResult::Cancelled();
        }
        pipe.Finish();
    }
    if (sink.bad) return TDecodeResult::Failed(UnknownFilter);
    if (!stream.End()) return TDecodeResult::Failed(stream.Error());
    if (sink.reduce) sink.reduce->Finish();
    Out = img;
    return TDecodeResult::Ok();
}
