// Reading a whole file into memory.
#pragma once

#include "fmx/os/FileMapping.h"
#include "fmx/os/LargeBuffer.h"

#include <QByteArray>

#include <stdexcept>
#include <string>

// A file's bytes. A file of picture size is read into memory that huge pages can back: on these
// machines the first touch of ordinary pages costs several times more than reading the file. A
// larger one is mapped, so that a decoder reads only as much of it as its header lets it (a
// sparse or runaway file then fails in moments). Data refers to Memory or Mapping when one of
// them holds the bytes.
struct TFileBytes {
    TLargeBuffer Memory;
    TFileMapping Mapping;
    QByteArray Data;
    // Whether the file shrank under a read of its mapping: Data then holds zeros the file never
    // had, and what was made of them must not be used.
    bool Changed() const noexcept { return Mapping.Shrank(); }
};

// Files up to this size are read; larger ones are mapped.
inline constexpr std::size_t ReadWholeUpTo = std::size_t{256} << 20;

// What is at a path that is not a file: a FIFO, a device, a socket.
class TNotAFile : public std::runtime_error {
public:
    TNotAFile() : std::runtime_error("not a regular file") {}
};

// Reads the file at Path (in the file system's own encoding). Only a regular file is read: it is
// opened without blocking and checked before anything is read, so a FIFO or a device never
// holds the caller up (TNotAFile). Throws std::system_error with the reason when it cannot be
// opened or read, is a folder (EISDIR), or keeps growing past any picture's size (EFBIG).
TFileBytes ReadWholeFile(const std::string& Path);
