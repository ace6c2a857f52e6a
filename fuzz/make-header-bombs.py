#!/usr/bin/env python3
"""Writes header bombs: small 7z archives whose LZMA2-packed header unpacks to
64 MiB of declarations (millions of folders, pack streams or items) and then
ends before the header is complete. A reader that sizes its lists by what the
header declares allocates gigabytes before it finds the damage; ours must refuse
them at once. The mutation fuzzer never builds a valid packed header of this
shape by itself, so these are kept as seeds (fuzz/corpus/archive) and the
reader's tests make them afresh.

    make-header-bombs.py OUTDIR      writes header-bomb-*.7z into OUTDIR
"""
import lzma
import os
import struct
import sys
import zlib

DECODED = 64 << 20  # the reader's absolute limit for a header, stored or decoded


def number(value):
    """The format's variable-length number: a first byte whose leading one bits
    count the bytes that follow (little-endian), the rest of it the high bits."""
    for extra in range(9):
        if extra == 8 or value < (1 << (7 * (extra + 1))):
            break
    if extra == 8:
        return bytes([0xFF]) + value.to_bytes(8, "little")
    high = value >> (8 * extra)
    first = (0xFF00 >> extra) & 0xFF | high
    return bytes([first]) + (value & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")


def fill(head, record, size=DECODED):
    """head, then record repeated, cut at size bytes."""
    body = record * ((size - len(head)) // len(record) + 1)
    return (head + body)[:size]


def bombs():
    folders = 1 << 24  # 16.7 million Copy folders (3 bytes each), then 1-byte unpack sizes that run out
    yield "folders", fill(bytes([0x01, 0x04, 0x07, 0x0B]) + number(folders) + b"\x00"
                          + bytes([0x01, 0x01, 0x00]) * folders + b"\x0C", b"\x01")
    streams = DECODED - 16  # 67 million pack streams of one byte each, cut short
    yield "pack-streams", fill(bytes([0x01, 0x04, 0x06, 0x00]) + number(streams) + b"\x09", b"\x01")
    items = 1 << 22  # 4.2 million items with empty names, then properties that never end
    yield "items", fill(bytes([0x01, 0x05]) + number(items) + b"\x11" + number(2 * items + 1) + b"\x00"
                        + b"\x00\x00" * items, b"\x19\x01\x00")


def archive(header):
    """An archive whose next header is the packed-header record of one LZMA2
    folder that unpacks to header."""
    packed = lzma.compress(header, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 20, "preset": 1}])
    record = (bytes([0x17, 0x06, 0x00, 0x01, 0x09]) + number(len(packed)) + b"\x00"
              + bytes([0x07, 0x0B, 0x01, 0x00, 0x01, 0x21, 0x21, 0x01, 0x10, 0x0C]) + number(len(header))
              + bytes([0x00, 0x00]))
    start = struct.pack("<QQI", len(packed), len(record), zlib.crc32(record))
    return (b"7z\xBC\xAF\x27\x1C\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + packed + record)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, header in bombs():
        with open(os.path.join(sys.argv[1], "header-bomb-%s.7z" % name), "wb") as out:
            out.write(archive(header))


if __name__ == "__main__":
    main()
