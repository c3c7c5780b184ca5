#include "ReplacingFile.h"

#include "../Consts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A hidden name in the same folder as Target, so the final rename never crosses file systems.
std::string TemporaryName(const std::string& target, std::mt19937& random)
{
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    return folder + ".save-" + suffix + ".tmp";
}

} // namespace

TReplacingFile::TReplacingFile(const String& Target) : target_(Target), targetPath_(FileNameToBytes(Target))
{
    // What an existing file of that name allows, as if it were overwritten in place: a link is
    // written through to its file, a file that may not be written is not replaced, and a folder
    // is not replaced at all.
    struct stat st {};
    if (::lstat(targetPath_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(targetPath_.c_str(), nullptr)) {
            targetPath_ = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(targetPath_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) Fail(EISDIR);
    if (exists && ::faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);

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
    // A replaced file keeps its owner (where this process may say so) and its permissions.
    // Failing to copy them leaves the new file with the defaults, no reason to fail the save.
    if (exists) {
        (void)::fchown(fd_, st.st_uid, st.st_gid);
        (void)::fchmod(fd_, st.st_mode & 07777);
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
    throw EFCreateError(Format(SFCreateErrorEx, {target_, String(std::strerror(err))}));
}

void TReplacingFile::Commit()
{
    if (writeError_ != 0) Fail(writeError_);
    if (fd_ < 0) Fail(EBADF);
    QIODevice::close();
    if (::fsync(fd_) != 0) Fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(errno);
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) Fail(errno);
    tempPath_.clear();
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
