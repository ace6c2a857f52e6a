#!/usr/bin/env python3
"""make-tiny-chunks.py OUT.7z PACK_MIB [SHAPE]

Writes a valid one-file 7z archive ("big.bin") whose one LZMA2 stream is made
of one-byte (or eight-byte) chunks, about PACK_MIB MiB of them. Nothing our builder writes
looks like this, but a reader must still extract it in time proportional to
its size, and stay cancellable while it looks at the chunk headers. SHAPE:

  stored        (default) one stored chunk with a dictionary reset, then
                stored chunks without: 4 bytes of stream per byte of output,
                no place where a second decoder could start
  stored-resets every chunk stored with a dictionary reset: a segment of one
                byte at every chunk
  lzma-resets   every chunk an LZMA chunk of 8 bytes with a dictionary reset
                and its properties (13 bytes each): a segment at every chunk

Append it to the stub after a config block to make an installer
(bench/run-walk-bench.sh)."""
import lzma
import sys
import importlib.machinery
import pathlib

_segmented = importlib.machinery.SourceFileLoader(
    "segmented", str(pathlib.Path(__file__).with_name("make-segmented.py"))).load_module()


LZMA_RUN = 8
LZMA_FILTERS = [{"id": lzma.FILTER_LZMA2, "preset": 0, "dict_size": 4096}]


def content(size):
    # Bytes that repeat only every 251, so that a chunk put in the wrong place
    # fails the CRC.
    period = bytes((i * 7 + 3) & 0xFF for i in range(251))
    return (period * (size // 251 + 1))[:size]


def stored(data, every_reset):
    packed = bytearray(4 * len(data))
    packed[0::4] = (b"\x01" if every_reset else b"\x02") * len(data)
    packed[3::4] = data
    packed[0] = 0x01  # the first chunk resets the dictionary
    return bytes(packed) + b"\x00"


def lzma_resets(values):
    # The encoder stores a lone byte as a stored chunk; a run of eight it codes
    # as one LZMA chunk with a full reset. Each byte value's chunk is made once;
    # the stream is those chunks in the order of the values.
    chunks = []
    for value in range(256):
        raw = lzma.compress(bytes([value]) * LZMA_RUN, format=lzma.FORMAT_RAW, filters=LZMA_FILTERS)
        assert raw[0] >= 0xE0 and raw[-1] == 0, raw.hex()
        chunks.append(raw[:-1])
    data = b"".join(bytes([v]) * LZMA_RUN for v in range(256))
    return b"".join(data[v * LZMA_RUN:(v + 1) * LZMA_RUN] for v in values), \
        b"".join(chunks[v] for v in values) + b"\x00"


def main():
    out_path, pack_mib = sys.argv[1], int(sys.argv[2])
    shape = sys.argv[3] if len(sys.argv) > 3 else "stored"
    if shape == "lzma-resets":
        per_chunk = len(lzma.compress(b"\x01" * LZMA_RUN, format=lzma.FORMAT_RAW, filters=LZMA_FILTERS)) - 1
        data, packed = lzma_resets(content((pack_mib << 20) // per_chunk))
    elif shape in ("stored", "stored-resets"):
        data = content((pack_mib << 20) // 4)
        packed = stored(data, shape == "stored-resets")
    else:
        sys.exit(f"unknown shape {shape}")
    with open(out_path, "wb") as out:
        out.write(_segmented.one_file_archive(data, packed, 0))  # 4 KiB dictionary
    print(f"{out_path}: {len(data)} bytes of output ({shape} chunks), {len(packed)} packed")


if __name__ == "__main__":
    main()
