#include "fmx/codecs/png/PngEncoder.h"

#include "fmx/codecs/png/PngRows.h"
#include "fmx/codecs/png/PngShared.h"
#include "fmx/imaging/Simd.h"
#include "fmx/os/LargeBuffer.h"
#include "fmx/os/SpareBuffers.h"
#include "fmx/os/WorkProgress.h"

#include <QImage>
#include <QIODevice>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr unsigned char kPaeth = 4;

void PutBigEndian(unsigned char* p, quint32 v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool WriteChunk(QIODevice& out, const char* type, const unsigned char* data, std::size_t size)
{
    unsigned char head[8];
    PutBigEndian(head, static_cast<quint32>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size) crc = crc32_z(crc, data, size);
    unsigned char tail[4];
    PutBigEndian(tail, static_cast<quint32>(crc));
    return out.write(reinterpret_cast<const char*>(head), 8) == 8 &&
           (size == 0 || out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size)) &&
           out.write(reinterpret_cast<const char*>(tail), 4) == 4;
}

// One row of 32-bit pixels as RGB.
void ToRgb(const QRgb* in, int w, unsigned char* out)
{
    for (int x = 0; x < w; ++x, out += 3) {
        const QRgb p = in[x];
        out[0] = static_cast<unsigned char>(qRed(p));
        out[1] = static_cast<unsigned char>(qGreen(p));
        out[2] = static_cast<unsigned char>(qBlue(p));
    }
}

// The filter byte and the row, each byte less the Paeth prediction from its neighbours.
void Paeth(const unsigned char* row, const unsigned char* prev, std::size_t n, unsigned char* out)
{
    out[0] = kPaeth;
    ++out;
    std::size_t i = 0;
    for (; i < n && i < 3; ++i) out[i] = static_cast<unsigned char>(row[i] - PaethPredictor(0, prev[i], 0));
#if LUMENFOLD_SSE2
    // Eight bytes at a time in 16-bit lanes: the prediction needs only the unfiltered rows.
    const __m128i zero = _mm_setzero_si128();
    const auto load = [&](const unsigned char* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    for (; i + 8 <= n; i += 8) {
        const __m128i a = load(row + i - 3), b = load(prev + i), c = load(prev + i - 3);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
        const __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, _mm_packus_epi16(pred, zero)));
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(row[i] - PaethPredictor(row[i - 3], prev[i], prev[i - 3]));
}

// Room for Size bytes that are all overwritten before they are read: a kept picture buffer for
// a large size (no fresh pages to fault in), the heap for a small one.
class TScratch {
public:
    explicit TScratch(std::size_t Size)
    {
        if (Size >= HugePageSize) {
            block_ = TSpareBuffers::Shared().Take(Size);
            data_ = reinterpret_cast<unsigned char*>(block_.data);
        } else {
            small_ = std::make_unique_for_overwrite<unsigned char[]>(Size);
            data_ = small_.get();
        }
    }
    ~TScratch() { TSpareBuffers::Shared().Give(block_); }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    unsigned char* Data() const { return data_; }

private:
    TSpareBuffers::TBlock block_;
    std::unique_ptr<unsigned char[]> small_;
    unsigned char* data_ = nullptr;
};

// Compressed bytes gathered in room that grows when it runs short (it only does when the rows
// hardly compress).
class TPackedBytes {
public:
    explicit TPackedBytes(std::size_t Expected) : room_(std::make_unique<TScratch>(Expected)), capacity_(Expected) {}
    unsigned char* Data() const { return room_->Data(); }
    std::size_t Size() const { return size_; }
    // Room for at least Bytes more after what is held; false when memory runs out.
    bool Reserve(std::size_t Bytes)
    {
        if (!room_->Data()) return false;
        if (capacity_ - size_ >= Bytes) return true;
        const std::size_t wanted = std::max(capacity_ * 2, size_ + Bytes);
        auto bigger = std::make_unique<TScratch>(wanted);
        if (!bigger->Data()) return false;
        std::memcpy(bigger->Data(), room_->Data(), size_);
        room_ = std::move(bigger);
        capacity_ = wanted;
        return true;
    }
    unsigned char* End() const { return room_->Data() + size_; }
    std::size_t Spare() const { return capacity_ - size_; }
    void Grow(std::size_t Bytes) { size_ += Bytes; }

private:
    std::unique_ptr<TScratch> room_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// One run of rows deflated as a part of the picture's single deflate stream: a part that is not
// the last ends byte-aligned on an empty stored block (a sync flush), so that the next part's
// bytes follow it directly; the last one ends the stream. Each part starts without the history
// of the one before, which costs a few bytes at the seam.
struct TPart {
    int from = 0, to = 0;
    bool last = false;
    std::unique_ptr<TPackedBytes> packed;
    std::uint32_t adler = 1;    // Adler-32 of the part's filtered rows
    bool ok = false;
    std::exception_ptr error;   // what stopped it, thrown again by the thread that waits for it
};

constexpr int kBatchRows = 32;

// Filters and deflates Part's rows of Img, a batch at a time, at ISA-L's level 2 (several times
// faster than zlib's fastest level, and smaller). Every batch tells the thread's progress how far
// the whole picture is (Scale rows of it per row here) and stops when the save is no longer wanted
// or Stop is set; setting Stop itself then.
void PackRowsOrThrow(const QImage& Img, TPart& Part, int Scale, std::atomic<bool>& Stop)
{
    const int w = Img.width();
    const std::size_t n = static_cast<std::size_t>(w) * 3, stride = n + 1;
    const std::size_t stored = stride * static_cast<std::size_t>(Part.to - Part.from);
    // Stored blocks add 5 bytes to each 64 KiB; the rest is slack for block headers.
    Part.packed = std::make_unique<TPackedBytes>(stored + stored / 8192 + 4096);
    std::vector<unsigned char> row(n), prev(n, 0), batch(stride * kBatchRows);
    std::vector<std::uint8_t> levelRoom(ISAL_DEF_LVL2_DEFAULT);
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = 2;
    z.level_buf = levelRoom.data();
    z.level_buf_size = static_cast<std::uint32_t>(levelRoom.size());
    z.gzip_flag = IGZIP_DEFLATE;
    if (Part.from == 0) {
        // The zlib wrapper's head: deflate with a 32 KiB window, "fastest".
        if (!Part.packed->Reserve(2)) return;
        Part.packed->End()[0] = 0x78;
        Part.packed->End()[1] = 0x01;
        Part.packed->Grow(2);
    } else {
        ToRgb(reinterpret_cast<const QRgb*>(Img.constScanLine(Part.from - 1)), w, prev.data());
    }
    for (int y = Part.from; y < Part.to;) {
        if (Stop.load(std::memory_order_relaxed)) return;
        if (!ReportWorkProgress(std::int64_t{y - Part.from} * Scale, Img.height())) {
            Stop.store(true, std::memory_order_relaxed);
            return;
        }
        const int rows = std::min(kBatchRows, Part.to - y);
        unsigned char* out = batch.data();
        for (int i = 0; i < rows; ++i, ++y, out += stride) {
            ToRgb(reinterpret_cast<const QRgb*>(Img.constScanLine(y)), w, row.data());
            Paeth(row.data(), prev.data(), n, out);
            row.swap(prev);
        }
        const std::size_t bytes = stride * static_cast<std::size_t>(rows);
        Part.adler = isal_adler32(Part.adler, batch.data(), bytes);
        const bool end = y == Part.to;
        z.next_in = batch.data();
        z.avail_in = static_cast<std::uint32_t>(bytes);
        z.end_of_stream = end && Part.last;
        z.flush = end && !Part.last ? SYNC_FLUSH : NO_FLUSH;
        // Until the batch is taken and, at the part's end, everything is out.
        for (;;) {
            // Any room lets the deflater go on; rows that hardly compress still fit the first room.
            if (!Part.packed->Reserve(4096)) return;
            const std::size_t room = std::min<std::size_t>(Part.packed->Spare(), 1u << 30);
            z.next_out = Part.packed->End();
            z.avail_out = static_cast<std::uint32_t>(room);
            if (isal_deflate(&z) != COMP_OK) return;
            Part.packed->Grow(room - z.avail_out);
            if (z.avail_out == 0) continue;
            if (z.end_of_stream && z.internal_state.state != ZSTATE_END) continue;
            break;
        }
    }
    Part.ok = true;
}

// The same, run where nothing may throw (a thread of its own): what it throws is kept in Part,
// and the other half told to stop.
void PackRows(const QImage& Img, TPart& Part, int Scale, std::atomic<bool>& Stop) noexcept
{
    try {
        PackRowsOrThrow(Img, Part, Scale, Stop);
    } catch (...) {
        Part.error = std::current_exception();
        Stop.store(true);
    }
}

} // namespace

bool WriteOpaquePng(const QImage& Picture, QIODevice& Out)
{
    const QImage img = Picture.format() == QImage::Format_RGB32 || Picture.format() == QImage::Format_ARGB32 ||
                               Picture.format() == QImage::Format_ARGB32_Premultiplied
                           ? Picture
                           : Picture.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    if (w <= 0 || h <= 0) return false;
    if (Out.write(reinterpret_cast<const char*>(PngFormat::Signature.data()), PngFormat::Signature.size()) != qint64(PngFormat::Signature.size()))
        return false;
    unsigned char ihdr[13] = {};
    PutBigEndian(ihdr, static_cast<quint32>(w));
    PutBigEndian(ihdr + 4, static_cast<quint32>(h));
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 2;   // RGB
    if (!WriteChunk(Out, "IHDR", ihdr, sizeof ihdr)) return false;

    // The rows in two halves side by side, each filtered and deflated as a part of one stream (a
    // row's filter needs only the pixels of the row above): the halves' Adler-32 sums combine
    // into the stream's. A small picture goes in one part.
    std::array<TPart, 2> parts;
    const int half = h >= 2 * kBatchRows ? h / 2 : h;
    parts[0].from = 0, parts[0].to = half;
    parts[1].from = half, parts[1].to = h;
    parts[1].last = true;
    if (half == h) parts[0].last = true;
    {
        // The two halves go alike: the first one's rows stand for both in the progress.
        std::atomic<bool> stop{false};
        std::jthread second;
        if (half < h) second = std::jthread([&] { PackRows(img, parts[1], 2, stop); });
        PackRows(img, parts[0], half < h ? 2 : 1, stop);
        if (!parts[0].ok) stop.store(true);
    }
    const int count = half < h ? 2 : 1;
    std::uint32_t adler = parts[0].adler;
    for (int i = 0; i < count; ++i)
        if (parts[i].error) std::rethrow_exception(parts[i].error);
    for (int i = 0; i < count; ++i) {
        if (!parts[i].ok) return false;
        if (i > 0) {
            const std::size_t len = (static_cast<std::size_t>(w) * 3 + 1) * static_cast<std::size_t>(parts[i].to - parts[i].from);
            adler = static_cast<std::uint32_t>(adler32_combine(adler, parts[i].adler, static_cast<z_off_t>(len)));
        }
    }
    // The stream's sum after its last part; then each part's bytes in IDAT chunks of up to 1 MiB.
    TPackedBytes& end = *parts[count - 1].packed;
    if (!end.Reserve(4)) return false;
    PutBigEndian(end.End(), adler);
    end.Grow(4);
    constexpr std::size_t kChunk = 1u << 20;
    for (int i = 0; i < count; ++i) {
        const TPackedBytes& bytes = *parts[i].packed;
        for (std::size_t at = 0; at < bytes.Size(); at += kChunk)
            if (!WriteChunk(Out, "IDAT", bytes.Data() + at, std::min(kChunk, bytes.Size() - at))) return false;
    }
    return WriteChunk(Out, "IEND", nullptr, 0) && ReportWorkProgress(h, h);
}
