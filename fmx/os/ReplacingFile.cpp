#include "fmx/os/ReplacingFile.h"

#include "fmx/os/WorkProgress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A hidden name in the same folder as Target, so the final rename never crosses file systems.
std::string TemporaryName(const std::string& target, std::mt19937& random)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    return FolderOf(target) + "/.save-" + suffix + ".tmp";
}

// The path a save to Path writes: Path itself, or for a link, the file it names at the end of
// its chain, whether that exists yet or not (a dangling link is written through as well).
std::string ThroughLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0) return path;
        to.resize(static_cast<std::size_t>(n));
        path = to.front() == '/' ? to : FolderOf(path) + "/" + to;
    }
    throw std::system_error(ELOOP, std::generic_category());
}

// Extended attributes (the access control list among them) of the file at From, given to the
// file open at To. What cannot be copied is left: the save does not fail for it.
void CopyAttributes(const std::string& From, int To)
{
    const ssize_t size = ::listxattr(From.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(From.c_str(), names.data(), names.size());
    if (got <= 0) return;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + got; name += std::strlen(name) + 1) {
        const ssize_t length = ::getxattr(From.c_str(), name, nullptr, 0);
        if (length < 0) continue;
        value.resize(static_cast<std::size_t>(length));
        if (::getxattr(From.c_str(), name, value.data(), value.size()) == length)
            (void)::fsetxattr(To, name, value.data(), value.size(), 0);
    }
}

} // namespace

TReplacingFile::TReplacingFile(const std::string& Target) : targetPath_(ThroughLinks(Target))
{
    // What an existing file of that name allows, as if it were overwritten in place: a file that
    // may not be written is not replaced, and what is not a file (a folder, a FIFO, a device)
    // is not replaced at all.
    struct stat st {};
    const bool exists = ::stat(targetPath_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) Fail(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) Fail(EINVAL);
    if (exists && ::faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);

    // A file without a name until it is complete: a process killed while it writes leaves
    // nothing behind. Where the file system has no such files, a hidden named one.
    fd_ = ::open(FolderOf(targetPath_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
    std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; fd_ < 0; ++attempt) {
        tempPath_ = TemporaryName(targetPath_, random);
        // 0666 under the umask: the permissions of any newly created file.
        fd_ = ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            const int err = errno;
            tempPath_.clear();
            Fail(err);
        }
    }
    // A replaced file keeps its owner (where this process may say so), its permissions as they
    // were, and its extended attributes with the access control list. Failing to copy them
    // leaves the new file with the defaults, no reason to fail the save.
    if (exists) {
        // glibc's fortified headers want fchown's result used; a void cast does not count.
        [[maybe_unused]] const int owned = ::fchown(fd_, st.st_uid, st.st_gid);
        (void)::fchmod(fd_, st.st_mode & 07777);
        CopyAttributes(targetPath_, fd_);
    }
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TReplacingFile::~TReplacingFile() { Discard(); }

void TReplacingFile::Discard() noexcept
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

void TReplacingFile::Fail(int err)
{
    Discard();
    throw std::system_error(err, std::generic_category());
}

void TReplacingFile::Commit()
{
    if (writeError_ != 0) Fail(writeError_);
    if (fd_ < 0) Fail(EBADF);
    QIODevice::close();
    if (::fsync(fd_) != 0) Fail(errno);
    if (tempPath_.empty()) {
        // The unnamed file gets a hidden name beside the target, then takes the target's place.
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        std::mt19937 random{std::random_device{}()};
        for (int attempt = 0; tempPath_.empty(); ++attempt) {
            const std::string name = TemporaryName(targetPath_, random);
            if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                tempPath_ = name;
            else if (errno != EEXIST || attempt == 100)
                Fail(errno);
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(errno);
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) Fail(errno);
    tempPath_.clear();
    // The rename itself reaches the disk only with its folder.
    const int folder = ::open(FolderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) Fail(errno);
    const int synced = ::fsync(folder) == 0 || errno == EINVAL ? 0 : errno;   // EINVAL: no such thing here
    ::close(folder);
    if (synced != 0) Fail(synced);
}

qint64 TReplacingFile::size() const
{
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

qint64 TReplacingFile::readData(char* data, qint64 maxSize)
{
    if (fd_ < 0) return -1;
    ssize_t n;
    do n = ::pread(fd_, data, static_cast<std::size_t>(maxSize), static_cast<off_t>(pos()));
    while (n < 0 && errno == EINTR);
    return n;
}

qint64 TReplacingFile::writeData(const char* data, qint64 maxSize)
{
    if (writeError_ != 0 || fd_ < 0) return -1;
    // A save the user has given up stops here, whatever encoder is writing.
    if (!WorkStillWanted()) {
        writeError_ = ECANCELED;
        return -1;
    }
    qint64 done = 0;
    while (done < maxSize) {
        const ssize_t n = ::pwrite(fd_, data + done, static_cast<std::size_t>(maxSize - done),
                                   static_cast<off_t>(pos() + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeError_ = n < 0 ? errno : EIO;
            return -1;
        }
        done += n;
    }
    return done;
}
