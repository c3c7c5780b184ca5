/*
 * Makes saving fail in controlled ways, through objects that set a condition up when constructed
 * and undo it when destroyed. Two of them work through this program's own fsync and close, which
 * look up the file behind a descriptor, consult shared state and otherwise pass the call on to the
 * C library. The others change the process's file size limit, or permissions and the effective
 * user. All of this state belongs to the whole process, so objects of one kind should not overlap.
 */
#include "SaveFailures.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;

// The failing disk of the FailingDisk that lives, if any: its folder (with a final '/') and
// the call that fails there. The folder is set only while no call fails.
enum FailingCall : int { kNone, kFsync, kClose };
std::atomic<int> failingCall{kNone};
std::string failingFolder;

// Whether Fd is open on a file in the failing folder.
bool OnFailingDisk(int Fd, int Call)
{
    // Reading the call first, with acquire, guarantees that the folder stored before it is
    // complete when compared below.
    if (failingCall.load(std::memory_order_acquire) != Call) return false;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path);
    // readlink adds no terminator, so its length is used. The folder's final slash keeps /tmp/a
    // from matching /tmp/ab/x, while files in subfolders do match.
    return n > 0 && std::string(path, static_cast<std::size_t>(n)).starts_with(failingFolder);
}

template <typename Fn>
Fn Next(const char* Name)
{
    // RTLD_NEXT skips this program's definition; a plain call by name would come back to the
    // wrapper and recurse.
    void* f = ::dlsym(RTLD_NEXT, Name);
    if (!f) std::abort();
    return reinterpret_cast<Fn>(f);
}

// The paths flushed while a FlushLog lives.
std::atomic<bool> logging{false};
std::mutex flushedMutex;
std::vector<std::string> flushed;

void LogFlush(int Fd)
{
    if (!logging.load(std::memory_order_acquire)) return;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path);
    const std::lock_guard lock(flushedMutex);
    // A path that cannot be read is logged as an empty string, so the count of flushes stays
    // right.
    flushed.emplace_back(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

} // namespace

extern "C" int fsync(int Fd)
{
    static const auto next = Next<int (*)(int)>("fsync");
    // Logged before the outcome is known, so flushes that are made to fail are in the log too.
    LogFlush(Fd);
    if (OnFailingDisk(Fd, kFsync)) {
        errno = EIO;
        return -1;
    }
    return next(Fd);
}

extern "C" int close(int Fd)
{
    static const auto next = Next<int (*)(int)>("close");
    if (OnFailingDisk(Fd, kClose)) {
        next(Fd);
        // Set after the real close, which may change errno itself.
        errno = EIO;
        return -1;
    }
    return next(Fd);
}

FailingDisk::FailingDisk(const QString& Folder, Fails When)
{
    // The links under /proc show resolved paths, so a folder reached through a symbolic link has
    // to be resolved as well.
    failingFolder = QDir(Folder).canonicalPath().toStdString() + "/";
    failingCall.store(When == Fails::OnFlush ? kFsync : kClose, std::memory_order_release);
}

FailingDisk::~FailingDisk()
{
    // The folder stays: a call on another thread may still be reading it.
    failingCall.store(kNone, std::memory_order_release);
}

QStringList FolderEntries(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

FileSizeLimit::FileSizeLimit(rlim_t Bytes)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::getrlimit(RLIMIT_FSIZE, &old_) != 0 || ::sigaction(SIGXFSZ, &ignore, &oldAction_) != 0)
        throw std::runtime_error("cannot limit the file size");
    rlimit small = old_;
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again
    // without privileges.
    small.rlim_cur = Bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("cannot limit the file size");
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::sigaction(SIGXFSZ, &oldAction_, nullptr);
}

WithoutWriteAccess::WithoutWriteAccess(const QString& Path) : oldEuid_(::geteuid())
{
    const QFileInfo info(Path);
    const bool folder = info.isDir();
    Chmod(Path, folder ? 0555 : 0444, 0);
    if (oldEuid_ == 0) {
        const QString parent = info.absolutePath();
        if (folder) {
            Chmod(parent, 0, 0111);
        } else {
            Chmod(parent, 0777, 0);
            Chmod(QFileInfo(parent).absolutePath(), 0, 0111);
        }
        // Comes after the mode changes, which the unprivileged user might not be allowed to make.
        // Only the effective user changes, so the destructor can become root again.
        if (::seteuid(kNobody) != 0) throw std::runtime_error("cannot act as an unprivileged user");
    }
}

void WithoutWriteAccess::Chmod(const QString& Path, mode_t Set, mode_t Add)
{
    struct stat st {};
    const QByteArray path = Path.toUtf8();
    if (::stat(path.constData(), &st) != 0) throw std::runtime_error("cannot change " + path.toStdString());
    const mode_t old = st.st_mode & 07777;
    restore_.emplace_back(Path, old);
    // A nonzero Set replaces the mode; otherwise Add joins the old one, so 0700 with 0111 becomes
    // 0711.
    if (::chmod(path.constData(), Set ? Set : (old | Add)) != 0)
        throw std::runtime_error("cannot change " + path.toStdString());
}

WithoutWriteAccess::~WithoutWriteAccess()
{
    // Root comes back first, as restoring the modes may need it; they are undone in reverse order
    // of the changes.
    if (oldEuid_ == 0) (void)::seteuid(0);
    for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) ::chmod(it->first.toUtf8().constData(), it->second);
}

FlushLog::FlushLog()
{
    const std::lock_guard lock(flushedMutex);
    flushed.clear();
    logging.store(true, std::memory_order_release);
}

FlushLog::~FlushLog() { logging.store(false, std::memory_order_release); }

std::vector<std::string> FlushLog::Paths() const
{
    const std::lock_guard lock(flushedMutex);
    return flushed;
}
