#!/usr/bin/python3
"""Makes 7z archives for the reader tests with py7zr.

usage: ReaderFixtures.py OUT.7z METHOD SOURCE_DIR

METHOD names a filter chain below; the archive holds SOURCE_DIR's tree with the
same relative names, in one solid folder (py7zr writes no other layout; the
non-solid shapes come from our own writer's tests).
"""
import os
import sys

import py7zr

CHAINS = {
    "copy": [{"id": py7zr.FILTER_COPY}],
    "lzma": [{"id": py7zr.FILTER_LZMA}],
    "lzma2": [{"id": py7zr.FILTER_LZMA2, "preset": 7}],
    "delta": [{"id": py7zr.FILTER_DELTA, "dist": 4}, {"id": py7zr.FILTER_LZMA2}],
    "bcj": [{"id": py7zr.FILTER_X86}, {"id": py7zr.FILTER_LZMA2}],
    "bcj-lzma": [{"id": py7zr.FILTER_X86}, {"id": py7zr.FILTER_LZMA}],
    "bcj-copy": [{"id": py7zr.FILTER_X86}, {"id": py7zr.FILTER_COPY}],
    "delta-bcj": [{"id": py7zr.FILTER_DELTA, "dist": 2}, {"id": py7zr.FILTER_X86}, {"id": py7zr.FILTER_LZMA2}],
    "ppc": [{"id": py7zr.FILTER_POWERPC}, {"id": py7zr.FILTER_LZMA2}],
    "ia64": [{"id": py7zr.FILTER_IA64}, {"id": py7zr.FILTER_LZMA2}],
    "arm": [{"id": py7zr.FILTER_ARM}, {"id": py7zr.FILTER_LZMA2}],
    "armt": [{"id": py7zr.FILTER_ARMTHUMB}, {"id": py7zr.FILTER_LZMA2}],
    "sparc": [{"id": py7zr.FILTER_SPARC}, {"id": py7zr.FILTER_LZMA2}],
    "bzip2": [{"id": py7zr.FILTER_BZIP2}],
    "deflate": [{"id": py7zr.FILTER_DEFLATE}],
    "aes": [{"id": py7zr.FILTER_LZMA2}, {"id": py7zr.FILTER_CRYPTO_AES256_SHA256}],
    "aes-header": [{"id": py7zr.FILTER_LZMA2}, {"id": py7zr.FILTER_CRYPTO_AES256_SHA256}],
}


def main():
    out, method, source = sys.argv[1:4]
    options = {}
    if method.startswith("aes"):
        options["password"] = "secret"
        options["header_encryption"] = method == "aes-header"
    names = []
    for root, dirs, files in os.walk(source):
        dirs.sort()
        for name in sorted(dirs) + sorted(files):
            names.append(os.path.relpath(os.path.join(root, name), source))
    with py7zr.SevenZipFile(out, "w", filters=CHAINS[method], **options) as archive:
        for name in names:
            archive.write(os.path.join(source, name), name)


if __name__ == "__main__":
    main()
