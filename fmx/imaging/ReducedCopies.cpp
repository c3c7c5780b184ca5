#include "fmx/imaging/ReducedCopies.h"

#include "fmx/imaging/PixelBuffer.h"
#include "fmx/imaging/Simd.h"

#include <QMetaObject>

#include <cmath>

namespace {

// Copies are made down to this size on their longer side; the viewer never shows a picture
// smaller than its least zoom allows.
constexpr int kSmallest = 16;

} // namespace

QImage HalveImage(const QImage& Source, const std::function<bool()>& Stop)
{
    const int w = Source.width(), h = Source.height();
    const int hw = (w + 1) / 2, hh = (h + 1) / 2;
    QImage out = NewBitmapImage(hw, hh);
    if (out.isNull()) return out;
    for (int y = 0; y < hh; ++y) {
        if (Stop && Stop()) return {};
        const uchar* a = Source.constScanLine(2 * y);
        const uchar* b = Source.constScanLine(std::min(2 * y + 1, h - 1));
        uchar* o = out.scanLine(y);
        int x = 0;
#if LUMENFOLD_SSE2
        // Two pixels out of four by four at a time, by the same sums in 16-bit lanes.
        const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
        for (; x + 2 <= w / 2; x += 2, a += 16, b += 16, o += 8) {
            const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            // Each column of two pixels summed: the first two in one register, the next two in the other.
            const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));
            const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));
            // Each pair of columns summed, the two results side by side.
            const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                                                    _mm_add_epi16(right, _mm_srli_si128(right, 8)));
            const __m128i averages = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(averages, averages));
        }
#endif
        for (; x < w / 2; ++x, a += 8, b += 8, o += 4)
            for (int c = 0; c < 4; ++c) o[c] = static_cast<uchar>((a[c] + a[c + 4] + b[c] + b[c + 4] + 2) >> 2);
        if (w % 2)
            for (int c = 0; c < 4; ++c) o[c] = static_cast<uchar>((a[c] + b[c] + 1) >> 1);
    }
    return out;
}

TReducedCopies::TReducedCopies(QObject* Context, std::function<void()> Ready)
    : context_(Context), ready_(std::move(Ready))
{
}

TReducedCopies::~TReducedCopies() { Cancel(); }

void TReducedCopies::Cancel()
{
    guard_.reset();
    if (builder_.joinable()) {
        builder_.request_stop();
        builder_.join();
    }
}

void TReducedCopies::Start(const QImage& Picture, const TFinish& Finish)
{
    Cancel();
    key_ = Picture.cacheKey();
    levels_.clear();
    finished_.clear();
    guard_ = std::make_shared<QObject>();
    std::weak_ptr<QObject> wanted = guard_;
    const qint64 key = key_;
    const int finishes = ++finishes_;
    // The thread holds its own reference to the pixels: the picture may be replaced meanwhile.
    builder_ = std::jthread([this, Picture, Finish, wanted, key, finishes](std::stop_token stop) {
        std::vector<QImage> levels;
        const QImage* from = &Picture;
        while (std::max(from->width(), from->height()) > kSmallest) {
            QImage half = HalveImage(*from, [&] { return stop.stop_requested(); });
            if (half.isNull()) return;
            levels.push_back(std::move(half));
            from = &levels.back();
        }
        // What Finish makes of the copies comes with them.
        std::vector<QImage> finished;
        if (Finish)
            for (const QImage& level : levels) {
                if (stop.stop_requested()) return;
                finished.push_back(Finish(level));
            }
        QMetaObject::invokeMethod(
            context_,
            [this, wanted, key, finishes, levels = std::move(levels), finished = std::move(finished)]() mutable {
                // Dropped when the picture changed or the copies were abandoned meanwhile; what
                // Finish made, also when it was dropped meanwhile.
                if (wanted.expired() || key != key_) return;
                levels_ = std::move(levels);
                if (finishes == finishes_) finished_ = std::move(finished);
                if (ready_) ready_();
            },
            Qt::QueuedConnection);
    });
}

const QImage* TReducedCopies::For(const QImage& Picture, double Scale, const TFinish& Finish)
{
    if (Picture.isNull() || Scale > 0.5) return nullptr;
    if (Picture.cacheKey() != key_) {
        Start(Picture, Finish);
        return nullptr;
    }
    if (levels_.empty()) return nullptr;
    // Level n is 2^-(n+1) of the picture; take the smallest still at or above Scale.
    const int n = static_cast<int>(std::floor(std::log2(1.0 / Scale))) - 1;
    return &levels_[static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(levels_.size()) - 1))];
}

const QImage* TReducedCopies::Finished(const QImage& Copy) const
{
    for (std::size_t i = 0; i < finished_.size() && i < levels_.size(); ++i)
        if (levels_[i].cacheKey() == Copy.cacheKey()) return finished_[i].isNull() ? nullptr : &finished_[i];
    return nullptr;
}
