// A TIFF opened by libtiff straight from the bytes in memory, libtiff's first error kept as the
// reason a decoding fails.
#pragma once

#include <QByteArray>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

// The most one allocation may take, libtiff's own (a strip's raw or decoded bytes, its tables)
// and ours (the rows of one band): a header that claims a vast strip fails instead of asking for
// gigabytes.
inline constexpr tmsize_t TiffLargestAllocation = tmsize_t(1) << 30;

// One of libtiff's messages as a reason gives it: "TIFF: " module ": " text.
std::string TiffMessage(const char* Module, const char* Fmt, va_list Ap);

class TTiffFile {
public:
    // Opens the first page of Data, which must outlive this; Handle() is null when it cannot.
    explicit TTiffFile(const QByteArray& Data);
    ~TTiffFile();
    TTiffFile(const TTiffFile&) = delete;
    TTiffFile& operator=(const TTiffFile&) = delete;

    TIFF* Handle() const { return tif_.get(); }
    std::uint64_t Size() const;
    // libtiff's first error ("TIFF: " module ": " text), empty while there was none.
    const std::string& Error() const { return error_; }

    struct Bytes {
        const QByteArray& data;
        std::uint64_t pos = 0;
    };
    struct Close {
        void operator()(TIFF* t) const { TIFFClose(t); }
    };

private:
    std::string error_;
    Bytes bytes_;
    std::unique_ptr<TIFF, Close> tif_;   // last: closed before the bytes and the error go
};
