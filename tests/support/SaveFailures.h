// Conditions under which saving a file fails, for tests.
#pragma once

#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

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

// While it lives, Folder cannot be written to: its permissions are read-only, and a process
// running as root, which permissions do not stop, acts as an unprivileged user (for whom the
// folder's parent is made searchable).
class WithoutWriteAccess {
public:
    explicit WithoutWriteAccess(const QString& Folder);
    ~WithoutWriteAccess();
    WithoutWriteAccess(const WithoutWriteAccess&) = delete;
    WithoutWriteAccess& operator=(const WithoutWriteAccess&) = delete;

private:
    QString folder_;
    QString parent_;
    unsigned parentMode_ = 0;
    uid_t oldEuid_;
};
