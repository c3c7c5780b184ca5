// A file that replaces its target only once it is complete: it is written as an unnamed file in
// the target's folder (or, where the file system has none, under a hidden temporary name there)
// and renamed over the target on Commit, which then writes the folder through to the disk too.
// Until then the target is untouched, and a file that is never committed leaves nothing behind,
// even when the process is killed (a named temporary file is removed unless the process is).
// An existing target is treated as if it were overwritten in place: a link is followed (a
// dangling one too), a file that may not be written and what is not a file are refused, and the
// new file keeps the old one's owner, permissions, extended attributes and access control list.
#pragma once

#include <QIODevice>

#include <string>

class TReplacingFile final : public QIODevice {
public:
    // Creates the temporary file, open for writing (and reading back, for encoders that seek);
    // throws std::system_error with the reason when it cannot be created or Target (a path in
    // the file system's own encoding) may not be replaced.
    explicit TReplacingFile(const std::string& Target);
    ~TReplacingFile() override;
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // The errno of the first failed write, 0 while every write succeeded. A failed write
    // makes every later one fail too. Writes fail with ECANCELED once the calling thread's
    // work is no longer wanted (see WorkProgress.h).
    int WriteError() const { return writeError_; }

    // Writes the data through to the disk and renames the file over the target; throws
    // std::system_error after any failed write or when that cannot be done.
    void Commit();

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    [[noreturn]] void Fail(int err);
    void Discard() noexcept;

    std::string targetPath_;
    std::string tempPath_;
    int fd_ = -1;
    int writeError_ = 0;
};
