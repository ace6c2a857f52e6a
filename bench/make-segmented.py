#!/usr/bin/env python3
"""make-segmented.py OUT.7z INPUT [SEGMENT_MIB] [PRESET] [DICT_MIB]

Writes INPUT as a one-file 7z archive whose one LZMA2 stream is made of
segments: each SEGMENT_MIB (default 8) of the input is compressed on its own
(Python's lzma module, raw LZMA2 at PRESET, default 6, with a dictionary of
DICT_MIB, default 8), and the raw streams are joined with the end byte kept
only after the last. Any 7z reader decodes it as one stream; the reader's
decode-ahead splits it at the dictionary resets. For the benchmark of one big
file decoded on several cores (`extract_bench null OUT.7z`)."""
import importlib.machinery
import lzma
import multiprocessing
import pathlib
import struct
import sys
import zlib


# The header's numbers and the LZMA2 dictionary property, as the sparse
# dictionary bench writes them.
_sparse = importlib.machinery.SourceFileLoader(
    "sparse_dictionary", str(pathlib.Path(__file__).with_name("make-sparse-dictionary.py"))).load_module()
number = _sparse.number
dictionary_property = _sparse.lzma2_dictionary_property


SETTINGS = {}


def encode(piece):
    filters = [{"id": lzma.FILTER_LZMA2, "preset": SETTINGS["preset"], "dict_size": SETTINGS["dict"]}]
    return lzma.compress(piece, format=lzma.FORMAT_RAW, filters=filters)


def init(preset, dictionary):
    SETTINGS["preset"] = preset
    SETTINGS["dict"] = dictionary


def one_file_archive(data, packed, dictionary_byte):
    """The bytes of a 7z archive holding "big.bin" (data), whose one folder is
    the LZMA2 stream `packed` with the dictionary property `dictionary_byte`."""
    name = "big.bin".encode("utf-16-le") + b"\0\0"
    header = (b"\x01\x04"
              + b"\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
              + b"\x07\x0b" + number(1) + b"\x00"
              + number(1) + b"\x21\x21" + number(1) + bytes([dictionary_byte])
              + b"\x0c" + number(len(data)) + b"\x00"
              + b"\x08\x0a\x01" + struct.pack("<I", zlib.crc32(data)) + b"\x00"
              + b"\x00"
              + b"\x05" + number(1) + b"\x11" + number(len(name) + 1) + b"\x00" + name + b"\x00"
              + b"\x00")
    tail = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    start = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail
    return start + packed + header


def main():
    out_path, in_path = sys.argv[1], sys.argv[2]
    segment = int(sys.argv[3]) << 20 if len(sys.argv) > 3 else 8 << 20
    preset = int(sys.argv[4]) if len(sys.argv) > 4 else 6
    dictionary = int(sys.argv[5]) << 20 if len(sys.argv) > 5 else 8 << 20
    data = open(in_path, "rb").read()
    pieces = [data[i:i + segment] for i in range(0, len(data), segment)]
    with multiprocessing.Pool(initializer=init, initargs=(preset, dictionary)) as pool:
        encoded = pool.map(encode, pieces)
    packed = b"".join(e[:-1] for e in encoded[:-1]) + encoded[-1]
    with open(out_path, "wb") as out:
        out.write(one_file_archive(data, packed, dictionary_property(dictionary)))
    print(f"{out_path}: {len(data)} bytes in {len(pieces)} segments of {segment >> 20} MiB, "
          f"{len(packed)} packed ({len(packed) / max(len(data), 1):.3f})")


if __name__ == "__main__":
    main()
