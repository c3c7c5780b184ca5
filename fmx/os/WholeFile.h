// Reading a whole file into memory.
#pragma once

#include "fmx/os/LargeBuffer.h"

#include <QByteArray>

#include <string>

// A file's bytes. A large regular file is read into memory that huge pages can back: on these
// machines the first touch of ordinary pages costs several times more than reading the file.
// Data refers to Memory when that holds them.
struct TFileBytes {
    TLargeBuffer Memory;
    QByteArray Data;
};

// Reads the file at Path (in the file system's own encoding); throws std::system_error with
// the reason when it cannot be opened or read, or is a folder.
TFileBytes ReadWholeFile(const std::string& Path);
