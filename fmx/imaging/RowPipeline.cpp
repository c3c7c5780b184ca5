/*
 * Runs a consumer on a thread of its own behind four batch buffers, whose indices travel from
 * free_ through filling_ and full_ back to free_. The decoding thread alternates Batch and Commit
 * and calls Finish at the end, while Run takes the committed batches in order. One mutex guards
 * the queues and the busy count, and one condition variable serves both threads.
 */
#include "fmx/imaging/RowPipeline.h"

namespace {

constexpr int kSlots = 4;

} // namespace

TRowPipeline::TRowPipeline(std::size_t RowBytes, int BatchRows, std::function<void(const uchar*)> Consume)
    : TRowPipeline(RowBytes, BatchRows, [consume = std::move(Consume)](uchar* const* Rows, int Count) {
          for (int r = 0; r < Count; ++r) consume(Rows[r]);
      })
{
}

TRowPipeline::TRowPipeline(std::size_t RowBytes, int BatchRows, std::function<void(uchar* const*, int)> ConsumeBatch)
    : batchRows_(BatchRows), consume_(std::move(ConsumeBatch)), slots_(kSlots)
{
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[static_cast<std::size_t>(i)];
        s.bytes.resize(RowBytes * static_cast<std::size_t>(BatchRows));
        for (int r = 0; r < BatchRows; ++r) s.rows.push_back(s.bytes.data() + RowBytes * static_cast<std::size_t>(r));
        free_.push_back(i);
    }
    // Started last, since Run uses the slots and queues at once.
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TRowPipeline::~TRowPipeline()
{
    thread_.request_stop();
    thread_.join();
}

uchar** TRowPipeline::Batch()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty(); });
    filling_ = free_.front();
    free_.pop_front();
    return slots_[static_cast<std::size_t>(filling_)].rows.data();
}

void TRowPipeline::Commit(int Rows)
{
    {
        const std::lock_guard lock(mutex_);
        slots_[static_cast<std::size_t>(filling_)].count = Rows;
        full_.push_back(filling_);
        filling_ = -1;
    }
    changed_.notify_all();
}

void TRowPipeline::Finish()
{
    std::unique_lock lock(mutex_);
    // busy_ counts the batch that has left full_ but is still being consumed; without it Finish
    // could return too early.
    changed_.wait(lock, [&] { return full_.empty() && busy_ == 0; });
}

void TRowPipeline::Run(std::stop_token stop)
{
    for (;;) {
        int slot;
        {
            std::unique_lock lock(mutex_);
            // After a stop request this still returns true while batches are queued, so they pass
            // through the loop unconsumed before the thread ends.
            if (!changed_.wait(lock, stop, [&] { return !full_.empty(); })) return;
            slot = full_.front();
            full_.pop_front();
            ++busy_;
        }
        const Slot& s = slots_[static_cast<std::size_t>(slot)];
        if (!stop.stop_requested()) consume_(s.rows.data(), s.count);
        {
            const std::lock_guard lock(mutex_);
            --busy_;
            free_.push_back(slot);
        }
        changed_.notify_all();
    }
}
