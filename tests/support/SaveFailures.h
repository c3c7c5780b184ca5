// Conditions under which saving a file fails, for tests.
#pragma once

#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Every entry of a folder, hidden ones included, sorted.
QStringList FolderEntries(const QString& Folder);

// While it lives, no file of this process may grow beyond Bytes: a write past that fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t Bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    struct sigaction oldAction_ {};
};

// While it lives, Path (a folder or a file) cannot be written to: it is made read-only, and a
// process running as root, which permissions do not stop, acts as an unprivileged user, for
// whom the folders on the way are made searchable (and the folder of a file writable, so that
// only the file's own permissions stand in the way).
class WithoutWriteAccess {
public:
    explicit WithoutWriteAccess(const QString& Path);
    ~WithoutWriteAccess();
    WithoutWriteAccess(const WithoutWriteAccess&) = delete;
    WithoutWriteAccess& operator=(const WithoutWriteAccess&) = delete;

private:
    void Chmod(const QString& Path, mode_t Set, mode_t Add);
    std::vector<std::pair<QString, mode_t>> restore_;
    uid_t oldEuid_;
};

// While it lives, the disk of Folder accepts every write but then reports an I/O error (EIO)
// for the files in Folder when they are flushed to it (fsync) or, as a full network disk does,
// when they are closed. The call still closes the file. Every other file and call works as
// usual: this test program's own fsync and close stand in front of the C library's for that.
class FailingDisk {
public:
    enum class Fails { OnFlush, OnClose };
    FailingDisk(const QString& Folder, Fails When);
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;
};

// While it lives, the path of every file or folder this process flushes to the disk (fsync),
// in order.
class FlushLog {
public:
    FlushLog();
    ~FlushLog();
    FlushLog(const FlushLog&) = delete;
    FlushLog& operator=(const FlushLog&) = delete;
    std::vector<std::string> Paths() const;
};
