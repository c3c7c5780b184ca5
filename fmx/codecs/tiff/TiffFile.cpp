/*
 * Lets libtiff read a picture from a byte array in memory as if it were a file. The constructor
 * gives libtiff the callbacks below and the address of a record holding the bytes and a read
 * position, which the read and seek callbacks share. Errors go through a handler into the object's
 * own string, so a failed opening shows as a null handle, with libtiff's reason if it gave one.
 */
#include "fmx/codecs/tiff/TiffFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

using Bytes = TTiffFile::Bytes;

Bytes& BytesOf(thandle_t h) { return *static_cast<Bytes*>(h); }
std::uint64_t SizeOf(const Bytes& b) { return static_cast<std::uint64_t>(b.data.size()); }

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n)
{
    Bytes& f = BytesOf(h);
    // At or past the end nothing is read; a request that crosses the end gets the bytes that are
    // left.
    if (n <= 0 || f.pos >= SizeOf(f)) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), SizeOf(f) - f.pos);
    std::memcpy(buf, f.data.constData() + f.pos, count);
    f.pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t h, toff_t off, int whence)
{
    Bytes& f = BytesOf(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = f.pos;
    else if (whence == SEEK_END) base = SizeOf(f);
    // Refuses a sum that would wrap round. A position past the end is accepted, and reading there
    // gives 0 bytes.
    if (off > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
    f.pos = base + off;
    return f.pos;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return SizeOf(BytesOf(h)); }
// The bytes themselves as libtiff's "mapped file": it reads strips and tiles in place. libtiff
// maps its own files read-only, so it never writes through this pointer.
int MapProc(thandle_t h, void** base, toff_t* size)
{
    Bytes& f = BytesOf(h);
    *base = const_cast<char*>(f.data.constData());
    *size = SizeOf(f);
    return 1;
}
// Nothing to release: the mapping is the caller's own byte array.
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's errors: the first one, which names the cause, becomes the reason. Warnings (unknown
// tags, odd but readable values) leave the picture intact and are dropped.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    auto& reason = *static_cast<std::string*>(user);
    if (reason.empty()) reason = TiffMessage(module, fmt, ap);
    return 1;
}

// A nonzero return tells libtiff the message is dealt with, so its global handler is not called as
// well.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

} // namespace

std::string TiffMessage(const char* Module, const char* Fmt, va_list Ap)
{
    char text[512];
    // Longer messages are cut to 511 characters and the closing zero.
    std::vsnprintf(text, sizeof text, Fmt, Ap);
    return std::string("TIFF: ") + (Module ? std::string(Module) + ": " : std::string()) + text;
}

TTiffFile::TTiffFile(const QByteArray& Data) : bytes_{Data}
{
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), TiffLargestAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &error_);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    // libtiff keeps the addresses of bytes_ and error_, so this object must stay where it is while
    // the handle is open. The options may go once this call returns.
    tif_.reset(TIFFClientOpenExt("picture", "r", &bytes_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                 MapProc, UnmapProc, options.get()));
}

TTiffFile::~TTiffFile() = default;

std::uint64_t TTiffFile::Size() const { return SizeOf(bytes_); }
