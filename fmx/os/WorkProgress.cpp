/*
 * Keeps one progress pointer per thread, which scopes swap and the free functions consult.
 */
#include "fmx/os/WorkProgress.h"

namespace {
thread_local TWorkProgress* current = nullptr;
} // namespace

TWorkProgressScope::TWorkProgressScope(TWorkProgress* Progress) noexcept : previous_(current) { current = Progress; }
// Nested scopes must end in reverse order, as each restores the pointer it saved.
TWorkProgressScope::~TWorkProgressScope() { current = previous_; }

TWorkProgress* CurrentWorkProgress() noexcept { return current; }

bool ReportWorkProgress(std::int64_t Done, std::int64_t Total) { return !current || current->Advance(Done, Total); }

bool WorkStillWanted() { return !current || current->Wanted(); }
