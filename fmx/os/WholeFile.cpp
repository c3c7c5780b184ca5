#include "fmx/os/WholeFile.h"

#include <cerrno>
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

[[noreturn]] void Fail(int err) { throw std::system_error(err, std::generic_category()); }

} // namespace

TFileBytes ReadWholeFile(const std::string& Path)
{
    Fd fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0) Fail(errno);
    if (::fstat(fd.get(), &st) != 0) Fail(errno);
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    auto readSome = [&](char* into, std::size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd.get(), into, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) Fail(errno);
        }
    };
    TFileBytes file;
    std::size_t have = 0;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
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
    // Anything that is not a plain file of known size, or a file that grew while it was read.
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = readSome(buf, sizeof buf);
        if (n == 0) break;
        file.Data.append(buf, static_cast<qsizetype>(n));   // detaches from the buffer above, if any
    }
    return file;
}
