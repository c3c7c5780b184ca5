/*
 * Checks a chunk's CRC with zlib, starting at the type four bytes before Data.
 */
#include "fmx/codecs/png/PngShared.h"

#include <zlib.h>

namespace PngFormat {

bool CrcHolds(const uchar* Data, std::uint32_t Length)
{
    return crc32(crc32(0, nullptr, 0), Data - 4, Length + 4) == BigEndian32(Data + Length);
}

} // namespace PngFormat
