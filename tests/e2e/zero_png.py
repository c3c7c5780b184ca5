#!/usr/bin/python3
"""Writes a valid 8-bit grey PNG of W x H black pixels, fast and small whatever its size: its one
IDAT holds the same deflate block (a few MiB of zeros, fully flushed) over and over.

  zero_png.py PATH W H
"""
import struct
import sys
import zlib

BLOCK = 4 << 20


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main(path, w, h):
    total = h * (w + 1)  # each row: its filter type and its samples, all zero
    c = zlib.compressobj(9)
    first = c.compress(bytes(BLOCK)) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(bytes(BLOCK)) + c.flush(zlib.Z_FULL_FLUSH)
    blocks, rest = divmod(total, BLOCK)
    last = c.compress(bytes(rest)) + c.flush()
    # The check sum at the end is the one of the whole stream: for zeros, a = 1 and b = length.
    last = last[:-4] + struct.pack(">I", ((total % 65521) << 16) | 1)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)))
        size = len(first) + len(again) * (blocks - 1) + len(last)
        crc = zlib.crc32(b"IDAT")
        f.write(struct.pack(">I", size) + b"IDAT")
        for part in [first] + [again] * (blocks - 1) + [last]:
            f.write(part)
            crc = zlib.crc32(part, crc)
        f.write(struct.pack(">I", crc))
        f.write(chunk(b"IEND", b""))


main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
