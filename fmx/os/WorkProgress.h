// Long work (a picture decoded or written row by row) tells how far it has come and learns
// whether it is still wanted. Whoever runs the work installs a TWorkProgress for the thread that
// does it; the decoders and encoders report through the free functions below without knowing
// who listens.
#pragma once

#include <cstdint>

class TWorkProgress {
public:
    virtual ~TWorkProgress() = default;
    // Done of Total units (rows, passes) are complete; Total 0 when the work cannot tell. False
    // when the work is no longer wanted.
    virtual bool Advance(std::int64_t Done, std::int64_t Total) = 0;
    // False when the work is no longer wanted.
    virtual bool Wanted() = 0;
};

// Installs Progress for the calling thread while the scope lives; the one before it comes back
// after.
class TWorkProgressScope {
public:
    explicit TWorkProgressScope(TWorkProgress* Progress) noexcept;
    ~TWorkProgressScope();
    TWorkProgressScope(const TWorkProgressScope&) = delete;
    TWorkProgressScope& operator=(const TWorkProgressScope&) = delete;

private:
    TWorkProgress* previous_;
};

// The calling thread's progress, or null.
TWorkProgress* CurrentWorkProgress() noexcept;

// Reports to the calling thread's progress; true (go on) when it has none.
bool ReportWorkProgress(std::int64_t Done, std::int64_t Total);
// Whether the calling thread's work is still wanted; true when it has no progress.
bool WorkStillWanted();
