// What the libraries under the codecs say (libtiff's errors and warnings, the warnings of Qt's
// image readers and writers, which pass on libjpeg's and libpng's), gathered while a codec runs
// on this thread instead of printed on standard error: they become the reason it failed.
#pragma once

#include <string>

class TLibraryMessages {
public:
    // Gathers what the libraries say on this thread while it lives (an inner one gathers for
    // itself, then hands its messages on to the outer one).
    TLibraryMessages();
    ~TLibraryMessages();
    TLibraryMessages(const TLibraryMessages&) = delete;
    TLibraryMessages& operator=(const TLibraryMessages&) = delete;

    // Every message so far, "; " between them; empty when nothing was said.
    const std::string& Text() const { return text_; }
    void Add(const std::string& Message);

private:
    TLibraryMessages* outer_;
    std::string text_;
};

// Adds Message to what the innermost TLibraryMessages of this thread gathers; without one it is
// dropped: a codec prints nothing.
void ReportLibraryMessage(const std::string& Message);
