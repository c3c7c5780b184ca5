// What the process knows of itself, and how it meets the file-size limit.
#pragma once

#include <string>

// The path of the running executable, empty when it cannot be told.
std::string ExecutablePath();

// A write beyond the process's file-size limit then fails like a full disk (EFBIG) instead of
// ending the process with SIGXFSZ.
void FailWritesBeyondFileSizeLimit();
