// A file mapped into memory, read only, that stays safe to read when the file shrinks under it:
// the pages past its new end read as zeros instead of raising SIGBUS, and the mapping tells that
// what was read there is not the file's.
#pragma once

#include <cstddef>

class TFileMapping {
public:
    TFileMapping() = default;
    // Maps Size bytes of the open file Fd; Data() is null when that cannot be done.
    TFileMapping(int Fd, std::size_t Size);
    ~TFileMapping();
    TFileMapping(TFileMapping&& Other) noexcept;
    TFileMapping& operator=(TFileMapping&& Other) noexcept;
    TFileMapping(const TFileMapping&) = delete;
    TFileMapping& operator=(const TFileMapping&) = delete;

    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // Whether a read has gone past the file's end since it shrank: the bytes read are not all
    // the file's.
    bool Shrank() const noexcept;

private:
    void Release() noexcept;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;
};
