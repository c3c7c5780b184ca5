/*
 * Relies on Linux's /proc and on process-wide signal handling.
 */
#include "fmx/os/Process.h"

#include <csignal>
#include <filesystem>
#include <system_error>

std::string ExecutablePath()
{
    std::error_code ec;
    // With ec, failure is reported there instead of thrown.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

void FailWritesBeyondFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }
