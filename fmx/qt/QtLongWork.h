// Running long work away from the windows' thread, with a modal progress window.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

// How long work may take before its progress window shows.
inline constexpr std::chrono::milliseconds ProgressWindowDelay{500};

// Runs Work on a thread of its own, with a progress (fmx/os/WorkProgress.h) installed there, and
// returns when it has ended; Work's exception is thrown again here. Meanwhile the windows keep
// painting but take no input, and no window closes. Once the work has taken ShowAfter, a modal
// window shows Text and how far the work is, with a button CancelText that marks the work as no
// longer wanted. Without a GUI application Work simply runs here.
void RunWithQtProgress(const QString& Text, const QString& CancelText, const std::function<void()>& Work,
                       std::chrono::milliseconds ShowAfter = ProgressWindowDelay);
