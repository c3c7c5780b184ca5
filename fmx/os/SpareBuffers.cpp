#include "fmx/os/SpareBuffers.h"

#include "fmx/os/LargeBuffer.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <sys/mman.h>

namespace {

std::size_t Rounded(std::size_t Size) { return (Size + HugePageSize - 1) / HugePageSize * HugePageSize; }

// Capacity bytes (whole huge pages) of fresh memory, aligned to a huge page and advised for
// huge pages; null when the system has none to give.
char* MapBlock(std::size_t Capacity)
{
    const std::size_t span = Capacity + HugePageSize;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* const base = static_cast<char*>(p);
    const std::size_t lead = (HugePageSize - reinterpret_cast<std::uintptr_t>(base) % HugePageSize) % HugePageSize;
    char* const block = base + lead;
    if (lead) ::munmap(base, lead);
    if (span - lead > Capacity) ::munmap(block + Capacity, span - lead - Capacity);
    ::madvise(block, Capacity, MADV_HUGEPAGE);
    return block;
}

void Unmap(const TSpareBuffers::TBlock& B)
{
    if (B.data) ::munmap(B.data, B.capacity);
}

std::size_t Total(const std::vector<TSpareBuffers::TBlock>& Blocks)
{
    return std::accumulate(Blocks.begin(), Blocks.end(), std::size_t{0},
                           [](std::size_t n, const TSpareBuffers::TBlock& b) { return n + b.capacity; });
}

} // namespace

TSpareBuffers::~TSpareBuffers()
{
    if (preparer_.joinable()) {
        preparer_.request_stop();
        preparer_.join();
    }
    Clear();
}

TSpareBuffers& TSpareBuffers::Shared()
{
    static TSpareBuffers shared;
    return shared;
}

TSpareBuffers::TBlock TSpareBuffers::Take(std::size_t Size)
{
    const std::size_t wanted = Rounded(std::max<std::size_t>(Size, 1));
    {
        const std::lock_guard lock(mutex_);
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->capacity >= wanted && (it->prepared || it->capacity / 2 <= wanted) &&
                (best == kept_.end() || it->capacity < best->capacity))
                best = it;
        if (best != kept_.end()) {
            TBlock b = *best;
            kept_.erase(best);
            // A prepared block gives back to the system what this picture does not need.
            if (b.prepared && b.capacity > wanted) {
                ::munmap(b.data + wanted, b.capacity - wanted);
                b.capacity = wanted;
            }
            return {b.data, b.capacity, false};
        }
        // None fits: those too small for this picture would only add to the memory it needs.
        std::erase_if(kept_, [wanted](const TBlock& b) {
            if (b.capacity >= wanted) return false;
            Unmap(b);
            return true;
        });
    }
    char* fresh = MapBlock(wanted);
    return fresh ? TBlock{fresh, wanted, false} : TBlock{};
}

void TSpareBuffers::Give(TBlock Block)
{
    if (!Block.data) return;
    // The pages stay mapped and keep their contents until the kernel wants them back.
    ::madvise(Block.data, Block.capacity, MADV_FREE);
    const std::lock_guard lock(mutex_);
    kept_.push_back(Block);
    Trim();
}

void TSpareBuffers::Prepare(std::size_t Size)
{
    const std::lock_guard lock(mutex_);
    if (preparing_ || std::any_of(kept_.begin(), kept_.end(), [Size](const TBlock& b) { return b.capacity >= Size / 2; }))
        return;
    preparing_ = true;
    if (preparer_.joinable()) preparer_.join();   // a finished one
    preparer_ = std::jthread([this, capacity = Rounded(Size)](std::stop_token stop) {
        TBlock b{MapBlock(capacity), capacity, true};
        // One write to each page maps it; the kernel zeroes it here, not in the decode.
        constexpr std::size_t kPage = 4096;
        for (std::size_t at = 0; b.data && at < capacity && !stop.stop_requested(); at += kPage) b.data[at] = 0;
        const std::lock_guard done(mutex_);
        preparing_ = false;
        if (!b.data) return;
        if (stop.stop_requested()) {
            Unmap(b);
            return;
        }
        ::madvise(b.data, b.capacity, MADV_FREE);
        kept_.push_back(b);
        Trim();
    });
}

void TSpareBuffers::WaitPrepared()
{
    std::jthread finished;
    {
        const std::lock_guard lock(mutex_);
        finished = std::move(preparer_);
    }
    if (finished.joinable()) finished.join();
}

void TSpareBuffers::Trim()
{
    std::sort(kept_.begin(), kept_.end(), [](const TBlock& a, const TBlock& b) { return a.capacity > b.capacity; });
    while (!kept_.empty() && Total(kept_) > kept_.front().capacity + kept_.front().capacity / 3) {
        Unmap(kept_.back());
        kept_.pop_back();
    }
}

std::size_t TSpareBuffers::KeptBytes() const
{
    const std::lock_guard lock(mutex_);
    return Total(kept_);
}

std::size_t TSpareBuffers::KeptBlocks() const
{
    const std::lock_guard lock(mutex_);
    return kept_.size();
}

void TSpareBuffers::Clear()
{
    const std::lock_guard lock(mutex_);
    for (const TBlock& b : kept_) Unmap(b);
    kept_.clear();
}
