#!/usr/bin/env python3
"""Writes a 7z archive whose large dictionaries the data barely uses: ITEMS
items of GIB GiB of zeros, each in a folder of its own, LZMA2 with a dictionary
of DICT_MIB MiB in the header. The encoder only needs a small window for zeros,
so the archive is made in seconds and small memory; the reader's decoders still
get the dictionary the header asks for.

    bench/make-sparse-dictionary.py ARCHIVE [ITEMS=2] [GIB=2] [DICT_MIB=768]

Used for the decode-ahead's memory figure (docs/performance.md): peak resident
memory with and without decode-ahead, `extract_bench memory ARCHIVE`.
"""
import lzma
import struct
import sys
import zlib

CHUNK = 1 << 24


def number(value):
    """The header's variable-length number."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            first = ((0xFF << (8 - extra)) & 0xFF) | (value >> (8 * extra))
            return bytes([first]) + (value & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")
    return b"\xff" + value.to_bytes(8, "little")


def lzma2_dictionary_property(size):
    for p in range(41):
        if (2 | (p & 1)) << (p // 2 + 11) >= size:
            return p
    return 40


def main():
    path = sys.argv[1]
    items = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    gib = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    dict_mib = int(sys.argv[4]) if len(sys.argv) > 4 else 768
    size = gib << 30
    encoder = lzma.LZMACompressor(
        format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "preset": 0, "dict_size": 1 << 20}])
    zeros = bytes(CHUNK)
    parts = []
    crc = 0
    for _ in range(size // CHUNK):
        parts.append(encoder.compress(zeros))
        crc = zlib.crc32(zeros, crc)
    parts.append(encoder.flush())
    packed = b"".join(parts)  # every item holds the same bytes

    prop = lzma2_dictionary_property(dict_mib << 20)
    header = bytearray(b"\x01\x04")  # Header, MainStreamsInfo
    header += b"\x06" + number(0) + number(items) + b"\x09" + number(len(packed)) * items + b"\x00"
    header += b"\x07\x0b" + number(items) + b"\x00"
    header += bytes([0x01, 0x21, 0x21, 0x01, prop]) * items  # one coder: LZMA2, one property byte
    header += b"\x0c" + number(size) * items + b"\x00"
    header += b"\x08\x0a\x01" + struct.pack("<I", crc) * items + b"\x00"  # SubStreamsInfo: CRCs
    header += b"\x00"
    names = b"".join(("zeros%d.bin" % i).encode("utf-16-le") + b"\x00\x00" for i in range(items))
    header += b"\x05" + number(items) + b"\x11" + number(len(names) + 1) + b"\x00" + names + b"\x00"
    header += b"\x00"

    start = struct.pack("<QQI", len(packed) * items, len(header), zlib.crc32(header))
    with open(path, "wb") as out:
        out.write(b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start)
        for _ in range(items):
            out.write(packed)
        out.write(header)
    print("made %s: %d items of %d GiB of zeros, LZMA2 dictionary %d MiB in the header (property %d), packed %d bytes each"
          % (path, items, gib, dict_mib, prop, len(packed)))


if __name__ == "__main__":
    main()
