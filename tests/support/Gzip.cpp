/*
 * Compresses a byte array into one gzip stream held in memory, throwing std::runtime_error when
 * zlib fails.
 */
#include "Gzip.h"

#include <zlib.h>

#include <stdexcept>

QByteArray Gzip(const QByteArray& Data)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot compress");
    // This worst-case size lets a single Z_FINISH call end the stream.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(Data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    z.avail_in = static_cast<uInt>(Data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("zlib cannot compress");
    return out;
}
