#!/usr/bin/python3
"""StubSize.py STUB.exe STUB.map: what takes the space in the stripped stub.

Prints the file size against the 200 KiB goal, the PE sections, the bytes each
input library contributes (debug sections left out: the stub is stripped) and
the biggest input sections, read from the linker's map."""
import collections
import re
import subprocess
import sys

exe, mapfile = sys.argv[1], sys.argv[2]
size = len(open(exe, 'rb').read())
print(f'stub size: {size} bytes ({size / 1024:.1f} KiB; goal 262144 bytes = 256 KiB) '
      f'{"within" if size <= 262144 else "OVER"} the goal')
print('sections:')
out = subprocess.run(['x86_64-w64-mingw32-objdump', '-h', exe], capture_output=True, text=True).stdout
for line in out.splitlines():
    f = line.split()
    if len(f) >= 7 and f[0].isdigit():
        print(f'  {f[1]:8} {int(f[2], 16):8}')

per_lib = collections.Counter()
pieces = []
pending = None
for line in open(mapfile, errors='replace'):
    m = re.match(r'^ (\.[\w$.]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)', line)
    if m:
        sec, sz, obj = m.group(1), int(m.group(3), 16), m.group(4)
        pending = None
    else:
        m2 = re.match(r'^ (\.[\w$.]+)\s*$', line)
        if m2:
            pending = m2.group(1)
            continue
        m3 = re.match(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)', line)
        if not (m3 and pending):
            pending = None
            continue
        sec, sz, obj = pending, int(m3.group(2), 16), m3.group(3)
        pending = None
    if sec.startswith('.debug') or sz == 0:
        continue
    lib = re.sub(r'\(.*', '', obj).split('/')[-1]
    member = obj.split('/')[-1]
    per_lib[lib] += sz
    pieces.append((sz, sec, member))
print('bytes by input (code, data, unwind tables, resources):')
for lib, sz in per_lib.most_common(20):
    print(f'  {sz:8}  {lib}')
print('biggest input sections:')
for sz, sec, member in sorted(pieces, reverse=True)[:25]:
    name = sec
    if sec.startswith('.text$_Z'):
        dem = subprocess.run(['c++filt', sec[6:]], capture_output=True, text=True).stdout.strip()
        name = '.text ' + dem[:90]
    print(f'  {sz:8}  {name[:100]}  [{member[:60]}]')
