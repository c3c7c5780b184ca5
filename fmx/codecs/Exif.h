// Reading an Exif block (a TIFF structure: byte order, then the first directory of tags).
#pragma once

#include <cstddef>
#include <cstdint>

// The orientation tag (274) of the Exif block at Data, 1 to 8; 1 when there is none or the block
// is damaged.
int ExifOrientation(const std::uint8_t* Data, std::size_t Size);
