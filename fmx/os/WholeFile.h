// Reading a whole file into memory.
#pragma once

#include "fmx/os/LargeBuffer.h"

#include <QByteArray>

#include <stdexcept>
#include <string>

// A file's bytes. A large regular file is read into memory that huge pages can back: on these
// machines the first touch of ordinary pages costs several times more than reading the file.
// Data refers to Memory when that holds them.
struct TFileBytes {
    TLargeBuffer Memory;
    QByteArray Data;
};

// What is at a path that is not a file: a FIFO, a device, a socket.
class TNotAFile : public std::runtime_error {
public:
    TNotAFile() : std::runtime_error("not a regular file") {}
};

// Reads the file at Path (in the file system's own encoding). Only a regular file is read: it is
// opened without blocking and checked before anything is read, so a FIFO or a device never
// holds the caller up (TNotAFile). Throws std::system_error with the reason when it cannot be
// opened or read, or is a folder (EISDIR).
TFileBytes ReadWholeFile(const std::string& Path);
