#!/usr/bin/python3
"""PackTree.py FOLDER OUT: packs a folder tree into one file for write_bench.exe
(bench/WriteBench.cpp), which writes it from memory. The format, little-endian:

  "WBPACK1\\n", then one record per item, folders before what they hold:
  u8 kind (0 folder, 1 file), u32 attributes, u64 modification time (FILETIME),
  u16 path length in UTF-16 units, u64 data size (0 for a folder),
  the path relative to FOLDER with backslashes (UTF-16LE), the data.

A file not writable by its owner gets FILE_ATTRIBUTE_READONLY, every file
FILE_ATTRIBUTE_ARCHIVE, as the builder gives them."""
import os
import stat
import struct
import sys

FOLDER, FILE = 0, 1
READONLY, DIRECTORY, ARCHIVE = 0x1, 0x10, 0x20


def filetime(seconds):
    return int((seconds + 11644473600) * 10_000_000)


def record(out, kind, attributes, mtime, rel, data):
    name = rel.replace('/', '\\').encode('utf-16-le')
    out.write(struct.pack('<BIQHQ', kind, attributes, filetime(mtime), len(name) // 2, len(data)))
    out.write(name)
    out.write(data)


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: PackTree.py FOLDER OUT')
    top, target = sys.argv[1], sys.argv[2]
    folders = files = size = 0
    with open(target + '.tmp', 'wb') as out:
        out.write(b'WBPACK1\n')
        for folder, dirs, names in os.walk(top):
            dirs.sort()
            rel_folder = os.path.relpath(folder, top)
            if rel_folder != '.':
                record(out, FOLDER, DIRECTORY, os.stat(folder).st_mtime, rel_folder, b'')
                folders += 1
            for name in sorted(names):
                path = os.path.join(folder, name)
                st = os.lstat(path)
                if not stat.S_ISREG(st.st_mode):
                    continue
                with open(path, 'rb') as f:
                    data = f.read()
                attributes = ARCHIVE | (0 if st.st_mode & stat.S_IWUSR else READONLY)
                record(out, FILE, attributes, st.st_mtime, os.path.relpath(path, top), data)
                files += 1
                size += len(data)
    os.replace(target + '.tmp', target)
    print(f'{target}: {folders} folders, {files} files, {size} bytes')


main()
