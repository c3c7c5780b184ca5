// Hands rows from the thread that decodes them to a second thread that consumes them (a
// reduction), in batches and in order, so that decoding and reducing run side by side.
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TRowPipeline {
public:
    // Consume is called on the second thread, once per row, in the order the rows were committed.
    TRowPipeline(std::size_t RowBytes, int BatchRows, std::function<void(const uchar*)> Consume);
    // ConsumeBatch is called on the second thread with each committed batch as a whole (the
    // rows are its own to change).
    TRowPipeline(std::size_t RowBytes, int BatchRows, std::function<void(uchar* const* Rows, int Count)> ConsumeBatch);
    // Stops the second thread; rows not yet consumed are dropped.
    ~TRowPipeline();
    TRowPipeline(const TRowPipeline&) = delete;
    TRowPipeline& operator=(const TRowPipeline&) = delete;

    int BatchRows() const { return batchRows_; }
    // BatchRows row buffers to fill next, one after another in memory; waits while the second
    // thread holds every batch.
    uchar** Batch();
    // The first Rows rows of the batch Batch returned are filled: they go to the second thread.
    void Commit(int Rows);
    // Waits until every committed row has been consumed.
    void Finish();

private:
    struct Slot {
        std::vector<uchar> bytes;
        std::vector<uchar*> rows;
        int count = 0;
    };
    void Run(std::stop_token stop);
    int batchRows_;
    std::function<void(uchar* const*, int)> consume_;
    std::vector<Slot> slots_;
    std::deque<int> free_, full_;
    int filling_ = -1;
    int busy_ = 0;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::jthread thread_;
};
