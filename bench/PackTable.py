#!/usr/bin/python3
"""PackTable.py ROOT PAYLOAD_DIR CONFIG...: lists PAYLOAD_DIR as the builder
adds it (depth first, names in byte order, x86 executables in a BCJ run of
their own) and runs ROOT/native/bench/pack_table on the list with the given
configs (see bench/PackTable.cpp). PAYLOAD_DIR may also be one file."""
import os
import struct
import subprocess
import sys
import tempfile


def is_x86_code(path):
    # What the builder puts behind the x86 converter: .exe/.dll/.sys with a PE
    # header for i386 or x86-64, and little-endian ELF images for either.
    try:
        with open(path, 'rb') as f:
            head = f.read(4096)
    except OSError:
        return False
    if not path.lower().endswith(('.exe', '.dll', '.sys')):
        return (len(head) >= 20 and head[:4] == b'\x7fELF' and head[5] == 1 and
                struct.unpack_from('<H', head, 18)[0] in (3, 0x3E))
    if head[:2] != b'MZ' or len(head) < 64:
        return False
    pe = struct.unpack_from('<I', head, 60)[0]
    if pe + 6 > len(head) or head[pe:pe + 4] != b'PE\0\0':
        return False
    return struct.unpack_from('<H', head, pe + 4)[0] in (0x14C, 0x8664)


def walk(root, rel=''):
    for name in sorted(os.listdir(os.path.join(root, rel)), key=lambda n: n.encode()):
        path = os.path.join(root, rel, name)
        item = f'{rel}/{name}' if rel else name
        if os.path.isdir(path):
            yield from walk(root, item)
        elif os.path.getsize(path) > 0:
            yield item, path


def main():
    root, payload, configs = sys.argv[1], sys.argv[2], sys.argv[3:]
    if os.path.isfile(payload):
        files = [(os.path.basename(payload), payload)]
    else:
        files = list(walk(payload))
    with tempfile.NamedTemporaryFile('w', suffix='.list', dir=os.path.dirname(os.path.abspath(payload)),
                                     delete=False) as f:
        for name, path in files:
            f.write(f'{"x" if is_x86_code(path) else "p"} {name}\t{path}\n')
        listing = f.name
    try:
        subprocess.run([os.path.join(root, 'native', 'bench', 'pack_table'), listing] + configs, check=True)
    finally:
        os.remove(listing)


main()
