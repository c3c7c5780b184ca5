#include "fmx/codecs/png/PngEncoder.h"

#include "fmx/codecs/png/PngRows.h"
#include "fmx/codecs/png/PngShared.h"
#include "fmx/imaging/Simd.h"
#include "fmx/os/LargeBuffer.h"
#include "fmx/os/SpareBuffers.h"
#include "fmx/os/WorkProgress.h"

#include <QImage>
#include <QIODevice>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kLevel = 1;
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

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Rows From to To of Img, each as its filter byte and its Paeth-filtered RGB bytes, at Out.
// Filters rows From to To into Out. Every 32 rows it tells the thread's progress how far the
// whole picture is (Scale rows of it per row here) and stops, false, when the save is no longer
// wanted or Stop is set; setting Stop itself then.
bool FilterRows(const QImage& Img, int From, int To, unsigned char* Out, int Scale, std::atomic<bool>& Stop)
{
    const int w = Img.width();
    const std::size_t n = static_cast<std::size_t>(w) * 3;
    std::vector<unsigned char> row(n), prev(n, 0);
    if (From > 0) ToRgb(reinterpret_cast<const QRgb*>(Img.constScanLine(From - 1)), w, prev.data());
    for (int y = From; y < To; ++y, Out += n + 1) {
        if ((y - From) % 32 == 0) {
            if (Stop.load(std::memory_order_relaxed)) return false;
            if (!ReportWorkProgress(std::int64_t{y - From} * Scale, Img.height())) {
                Stop.store(true, std::memory_order_relaxed);
                return false;
            }
        }
        ToRgb(reinterpret_cast<const QRgb*>(Img.constScanLine(y)), w, row.data());
        Paeth(row.data(), prev.data(), n, Out);
        row.swap(prev);
    }
    return true;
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

    // Every row filtered, in two halves side by side (a row's filter needs only the pixels of the
    // row above), then all of them deflated at once: libdeflate's level 1 is several times
    // faster than zlib's fastest levels and compresses these rows smaller.
    const std::size_t stride = static_cast<std::size_t>(w) * 3 + 1;
    const std::size_t stored = stride * static_cast<std::size_t>(h);
    const TScratch rows(stored);
    if (!rows.Data()) return false;
    {
        const int half = h / 2;
        // The two halves go alike: the first one's rows stand for both in the progress.
        std::atomic<bool> stop{false};
        std::jthread second([&] { FilterRows(img, half, h, rows.Data() + stride * static_cast<std::size_t>(half), 2, stop); });
        if (!FilterRows(img, 0, half, rows.Data(), 2, stop)) return false;
    }
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(kLevel));
    if (!compressor) return false;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), stored);
    // Only the part written is ever touched: what the bound adds costs no memory.
    const auto packed = std::make_unique_for_overwrite<unsigned char[]>(bound);
    const std::size_t made = libdeflate_zlib_compress(compressor.get(), rows.Data(), stored, packed.get(), bound);
    if (made == 0) return false;
    constexpr std::size_t kChunk = 1u << 20;
    for (std::size_t at = 0; at < made; at += kChunk)
        if (!WriteChunk(Out, "IDAT", packed.get() + at, std::min(kChunk, made - at))) return false;
    return WriteChunk(Out, "IEND", nullptr, 0) && ReportWorkProgress(h, h);
}
