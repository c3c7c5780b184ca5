// Large blocks kept for reuse: a picture's buffer, once the picture is gone, serves the next
// picture of about its size. Its pages are then already there, so the next decode pays neither
// the kernel's zeroing nor the page faults of fresh memory. A kept block is handed back to the
// kernel lazily (MADV_FREE): under memory pressure the kernel takes its pages without writing
// them anywhere, and until then they cost nothing to reuse.
#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

class TSpareBuffers {
public:
    TSpareBuffers() = default;
    // Stops a preparation under way and frees every kept block.
    ~TSpareBuffers();
    TSpareBuffers(const TSpareBuffers&) = delete;
    TSpareBuffers& operator=(const TSpareBuffers&) = delete;

    // The process's blocks for pictures.
    static TSpareBuffers& Shared();

    struct TBlock {
        char* data = nullptr;
        std::size_t capacity = 0;   // a whole number of HugePageSize, data aligned to it
        bool prepared = false;      // made ahead by Prepare: serves any smaller request
    };
    // A block of at least Size bytes: the smallest kept one of at most twice Size, or a prepared
    // one of any larger size cut down to Size rounded up to whole huge pages, its contents
    // whatever it held; otherwise fresh memory that the kernel may back with huge pages. Data is
    // null when none can be had. Kept blocks smaller than Size are freed before fresh memory is
    // taken, so that what is kept and what is being filled stay within two pictures.
    TBlock Take(std::size_t Size);
    // Block, which Take gave out, is no longer used: kept for reuse or freed. What is kept stays
    // within a third more than the largest kept block (a picture and its reduced copies); the
    // smallest blocks go first.
    void Give(TBlock Block);

    // When no kept block holds half of Size and nothing is being prepared: a block of Size bytes
    // is mapped and its pages touched on a thread of its own, then kept for the next Take. For
    // the time a person spends choosing a file, so that the first picture of a run, or one after
    // small pictures, finds its memory ready.
    void Prepare(std::size_t Size);
    // Waits until a preparation under way is done (for tests).
    void WaitPrepared();

    // Bytes kept for reuse, and how many blocks.
    std::size_t KeptBytes() const;
    std::size_t KeptBlocks() const;
    // Frees every kept block.
    void Clear();

private:
    void Trim();
    mutable std::mutex mutex_;
    std::vector<TBlock> kept_;
    bool preparing_ = false;
    std::jthread preparer_;   // declared last: stops before what it fills goes
};
