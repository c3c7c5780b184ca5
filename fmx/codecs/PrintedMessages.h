// What a library prints on standard output or standard error through C's streams (libjxl reports
// its failures with fprintf, jxrlib with printf as well), gathered while a codec runs instead of
// reaching the terminal.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class TPrintedMessages {
public:
    // From now on, whatever the process writes to the streams stdout and stderr (from any thread)
    // is gathered. One at a time in the process: a second waits for the first to go (one inside
    // another on the same thread gathers for itself).
    TPrintedMessages();
    // The streams are the terminal's again; what was gathered goes to the thread's
    // TLibraryMessages.
    ~TPrintedMessages();
    TPrintedMessages(const TPrintedMessages&) = delete;
    TPrintedMessages& operator=(const TPrintedMessages&) = delete;

    // What was printed so far, one line after another with "; " between them.
    std::string Text();

private:
    std::unique_lock<std::recursive_mutex> lock_;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* gathering_ = nullptr;
    std::FILE* output_ = nullptr;   // the streams as they were
    std::FILE* error_ = nullptr;
};
