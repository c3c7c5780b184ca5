// What a library prints on standard error through C's stream (libjxl reports its failures with
// fprintf), gathered while a codec runs instead of reaching the terminal.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class TPrintedMessages {
public:
    // From now on, whatever the process writes to the stream stderr (from any thread) is gathered.
    // One at a time in the process: a second waits for the first to go.
    TPrintedMessages();
    // stderr is the terminal's again; what was gathered goes to the thread's TLibraryMessages.
    ~TPrintedMessages();
    TPrintedMessages(const TPrintedMessages&) = delete;
    TPrintedMessages& operator=(const TPrintedMessages&) = delete;

    // What was printed so far, one line after another with "; " between them.
    std::string Text();

private:
    std::unique_lock<std::mutex> lock_;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* gathering_ = nullptr;
    std::FILE* terminal_ = nullptr;
};
