#include "fmx/os/WholeFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// RAII file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// No picture file is larger than this; one that grows past it while it is read is refused.
constexpr std::size_t kMostBytes = std::size_t{4} << 30;

[[noreturn]] void Fail(int err) { throw std::system_error(err, std::generic_category()); }

} // namespace

TFileBytes ReadWholeFile(const std::string& Path)
{
    // Without blocking: opening a FIFO would otherwise wait for a writer, forever.
    Fd fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0) Fail(errno);
    if (::fstat(fd.get(), &st) != 0) Fail(errno);
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    if (!S_ISREG(st.st_mode)) throw TNotAFile();
    if (const int flags = ::fcntl(fd.get(), F_GETFL); flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        Fail(errno);
    auto readSome = [&](char* into, std::size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd.get(), into, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) Fail(errno);
        }
    };
    TFileBytes file;
    if (static_cast<std::uint64_t>(st.st_size) > ReadWholeUpTo) {
        file.Mapping = TFileMapping(fd.get(), static_cast<std::size_t>(st.st_size));
        if (file.Mapping.Data()) {
            file.Data = QByteArray::fromRawData(file.Mapping.Data(), static_cast<qsizetype>(file.Mapping.Size()));
            return file;
        }
    }
    std::size_t have = 0;
    if (st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        file.Memory = NewLargeBuffer(size);
        if (file.Memory) {
            while (have < size) {
                const std::size_t n = readSome(file.Memory.get() + have, size - have);
                if (n == 0) break;
                have += n;
            }
            file.Data = QByteArray::fromRawData(file.Memory.get(), static_cast<qsizetype>(have));
            if (have < size) return file;
        }
    }
    // A file whose size was not known (some file systems report 0), or one that grew while it was read.
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = readSome(buf, sizeof buf);
        if (n == 0) break;
        if (static_cast<std::size_t>(file.Data.size()) + n > kMostBytes) Fail(EFBIG);
        file.Data.append(buf, static_cast<qsizetype>(n));   // detaches from the buffer above, if any
    }
    return file;
}
