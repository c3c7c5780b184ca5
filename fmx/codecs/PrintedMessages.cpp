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
    // A damaged file can make a library say the same thing thousands of times: a line repeated
    // is counted, and the text ends after kMostLines different lines.
    constexpr int kMostLines = 12;
    std::string text, last;
    int lines = 0, repeats = 0;
    const auto close = [&] {
        if (repeats > 0) text += " (" + std::to_string(repeats + 1) + " times)";
        repeats = 0;
    };
    for (std::size_t at = 0; at < size_;) {
        std::size_t end = at;
        while (end < size_ && buffer_[end] != '\n') ++end;
        const std::string line(buffer_ + at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        if (line == last) {
            ++repeats;
            continue;
        }
        close();
        if (++lines > kMostLines) {
            text += "; ...";
            return text;
        }
        if (!text.empty()) text += "; ";
        text += line;
        last = line;
    }
    close();
    return text;
}
