#include "fmx/codecs/PrintedMessages.h"

#include "fmx/codecs/LibraryMessages.h"

#include <cstdlib>

namespace {

std::recursive_mutex& OneAtATime()
{
    static std::recursive_mutex m;
    return m;
}

} // namespace

// The GNU C library lets a program assign its standard streams; every library reads the same
// variable each time it prints.
TPrintedMessages::TPrintedMessages() : lock_(OneAtATime())
{
    gathering_ = ::open_memstream(&buffer_, &size_);
    if (!gathering_) return;
    std::fflush(stdout);
    std::fflush(stderr);
    output_ = stdout;
    error_ = stderr;
    stdout = gathering_;
    stderr = gathering_;
}

TPrintedMessages::~TPrintedMessages()
{
    if (gathering_) {
        const std::string text = Text();
        stdout = output_;
        stderr = error_;
        std::fclose(gathering_);
        if (!text.empty()) ReportLibraryMessage(text);
    }
    std::free(buffer_);
}

std::string TPrintedMessages::Text()
{
    if (!gathering_) return {};
    std::fflush(gathering_);
    std::string text;
    for (std::size_t at = 0; at < size_;) {
        std::size_t end = at;
        while (end < size_ && buffer_[end] != '\n') ++end;
        if (end > at) {
            if (!text.empty()) text += "; ";
            text.append(buffer_ + at, end - at);
        }
        at = end + 1;
    }
    return text;
}
