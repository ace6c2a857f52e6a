#!/usr/bin/python3
"""MakePayload.py OUTDIR [MIB]: a realistic installer payload of about MIB MiB
(default 1024), built from this machine's own files so that the benchmarks
compress and decode what installers really carry, not one synthetic mix.

Shares of the size:
  42 % Linux executables and libraries (/usr/bin, /usr/lib/x86_64-linux-gnu)
  16 % Windows executables and DLLs (mingw-w64's and Wine's): they go through
       the builder's x86 branch filter
  31 % text: /usr/share/doc files, the longer man pages decompressed, generated words
   9 % already compressed files (.gz, .png, .jpg from /usr/share)
   2 % many small files (< 4 KiB, headers and data files in nested folders)
A share its sources cannot fill goes to the generated words. Files are taken
in sorted path order (each at most 1/8 of its share, so the mix stays varied),
every file and folder gets the same fixed time and mode, and the generated
text comes from a fixed seed: the same bytes on every run on this machine as
long as its installed packages stay the same. OUTDIR.list records every file
with its size and SHA-256, and the last line printed is a digest of them all,
so two runs can be compared."""
import gzip
import hashlib
import os
import random
import stat
import sys

FIXED_TIME = 1767225600  # 2026-01-01 00:00:00 UTC
MIB = 1 << 20


def walk_files(roots, accept):
    """Regular files under roots in sorted path order, each inode once."""
    seen = set()
    for root in roots:
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                if not stat.S_ISREG(st.st_mode) or (st.st_dev, st.st_ino) in seen:
                    continue
                if accept(path, st.st_size):
                    seen.add((st.st_dev, st.st_ino))
                    yield path, st.st_size


def read_bytes(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return None


def is_elf(path):
    head = read_bytes_head(path, 4)
    return head == b'\x7fELF'


def is_pe(path):
    head = read_bytes_head(path, 2)
    return head == b'MZ'


def read_bytes_head(path, n):
    try:
        with open(path, 'rb') as f:
            return f.read(n)
    except OSError:
        return b''


WINDOWS_FORBIDDEN = set('<>:"|?*\\') | {chr(c) for c in range(32)}
DEVICE_NAMES = {'con', 'prn', 'aux', 'nul'} | {p + str(d) for p in ('com', 'lpt') for d in range(1, 10)}


def windows_name(rel):
    """True when every component of rel is a name Windows allows."""
    for part in rel.split('/'):
        if not part or part[-1] in ' .' or WINDOWS_FORBIDDEN & set(part):
            return False
        if part.split('.')[0].lower() in DEVICE_NAMES:
            return False
    return True


class Payload:
    def __init__(self, outdir):
        self.outdir = outdir
        self.records = []  # (relative path, size, sha256)
        self.names = set()

    def write(self, rel, data, executable=False):
        # Only names an installer can carry to Windows; Windows folds letter
        # case: of two names that differ only in it, the first stays.
        if not windows_name(rel) or rel.lower() in self.names:
            return False
        self.names.add(rel.lower())
        path = os.path.join(self.outdir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        os.chmod(path, 0o755 if executable else 0o644)
        os.utime(path, (FIXED_TIME, FIXED_TIME))
        self.records.append((rel, len(data), hashlib.sha256(data).hexdigest()))
        return True

    def copy_files(self, prefix, files, budget, transform=None, executable=False):
        """Copies files until budget bytes are written; returns the bytes written."""
        written = 0
        for path, size in files:
            if written >= budget:
                break
            data = read_bytes(path)
            if data is None:
                continue
            rel = path.lstrip('/')
            if transform:
                data, rel = transform(data, rel)
                if data is None:
                    continue
            if written + len(data) > budget and written > 0:
                continue  # a smaller file further on may still fit
            if self.write(os.path.join(prefix, rel), data, executable):
                written += len(data)
        return written


def generated_words(budget, seed):
    """Text of made-up words with a skewed frequency, like prose or logs."""
    rng = random.Random(seed)
    syllables = ['ka', 'ren', 'dor', 'vel', 'tra', 'no', 'de', 'ins', 'tal', 'lo',
                 'pa', 'ket', 'mi', 'so', 'lu', 'fe', 'ar', 'th', 'qu', 'zi', 'ex', 'on']
    vocabulary = []
    for _ in range(4000):
        word = ''.join(syllables[int(rng.random() * len(syllables))] for _ in range(1 + int(rng.random() * 4)))
        vocabulary.append(word)
    out = []
    size = 0
    line = []
    while size < budget:
        # Zipf-like: small indices far more often.
        word = vocabulary[int(len(vocabulary) * rng.random() ** 3)]
        line.append(word)
        if len(line) >= 8 + int(rng.random() * 8):
            text = ' '.join(line) + ('.\n' if rng.random() < 0.3 else '\n')
            out.append(text)
            size += len(text)
            line = []
    return ''.join(out).encode()[:budget]


def decompress_man(data, rel):
    try:
        text = gzip.decompress(data)
    except (OSError, EOFError):
        return None, rel
    return text, rel[:-3] + '.txt'


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit('usage: MakePayload.py OUTDIR [MIB]')
    outdir = os.path.abspath(sys.argv[1])
    total = int(sys.argv[2]) * MIB if len(sys.argv) == 3 else 1024 * MIB
    if os.path.exists(outdir) and os.listdir(outdir):
        sys.exit(f'{outdir} exists and is not empty')
    os.makedirs(outdir, exist_ok=True)
    payload = Payload(outdir)

    def share(percent):
        return total * percent // 100

    def capped(files, budget):
        return ((p, s) for p, s in files if s <= max(budget // 8, 64 * 1024))

    report = []
    # Linux executables and libraries.
    budget = share(14)
    got = payload.copy_files('linux', capped(walk_files(['/usr/bin'], lambda p, s: s >= 4096 and is_elf(p)), budget),
                             budget, executable=True)
    report.append(('linux executables', got))
    budget = share(28)
    got = payload.copy_files('linux', capped(walk_files(['/usr/lib/x86_64-linux-gnu'],
                                                        lambda p, s: s >= 4096 and '.so' in os.path.basename(p)
                                                        and 'wine' not in p and is_elf(p)), budget), budget)
    report.append(('linux libraries', got))
    # Windows executables and DLLs (both machines the branch filter covers).
    budget = share(16)
    pe_roots = ['/usr/x86_64-w64-mingw32', '/usr/lib/gcc/x86_64-w64-mingw32',
                '/usr/lib/x86_64-linux-gnu/wine/x86_64-windows', '/usr/lib/x86_64-linux-gnu/wine/i386-windows']
    got = payload.copy_files('windows', capped(walk_files(pe_roots, lambda p, s: p.endswith(('.dll', '.exe')) and is_pe(p)),
                                               budget), budget, executable=True)
    report.append(('windows executables and DLLs', got))
    text_left = share(31)
    # Text: documentation files as they are, man pages decompressed.
    budget = share(9)
    got = payload.copy_files('text', capped(walk_files(['/usr/share/doc'],
                                                       lambda p, s: s >= 4096 and not p.endswith(('.gz', '.xz', '.bz2', '.png', '.jpg'))),
                                            budget), budget)
    report.append(('documentation text', got))
    text_left -= got
    budget = share(9)
    got = payload.copy_files('text', capped(walk_files(['/usr/share/man'], lambda p, s: s >= 2048 and p.endswith('.gz')), budget), budget,
                             transform=decompress_man)
    report.append(('man pages, decompressed', got))
    text_left -= got
    # Already compressed files.
    budget = share(9)
    got = payload.copy_files('media', capped(walk_files(['/usr/share'], lambda p, s: s >= 4096 and p.endswith(('.gz', '.xz', '.png', '.jpg'))),
                                             budget), budget)
    report.append(('already compressed', got))
    text_left += budget - got
    # Many small files in nested folders.
    budget = share(2)
    got = payload.copy_files('small', walk_files(['/usr/include', '/usr/share'],
                                                 lambda p, s: 0 < s < 4096 and not p.endswith('.gz')), budget)
    report.append(('small files', got))
    text_left += budget - got
    # Generated words fill the rest of the text share, in files of 1 to 8 MiB.
    seed = 1
    got = 0
    while text_left - got > 0:
        piece = min(text_left - got, (1 + seed % 8) * MIB)
        payload.write(f'text/generated/notes-{seed:03}.txt', generated_words(piece, seed))
        got += piece
        seed += 1
    report.append(('generated words', got))

    # Folders get the fixed time last, after their contents are written.
    for folder, dirs, _ in os.walk(outdir, topdown=False):
        for d in dirs:
            os.utime(os.path.join(folder, d), (FIXED_TIME, FIXED_TIME))
    os.utime(outdir, (FIXED_TIME, FIXED_TIME))

    digest = hashlib.sha256()
    with open(outdir.rstrip('/') + '.list', 'w') as listing:
        for rel, size, sha in sorted(payload.records):
            line = f'{size} {sha} {rel}\n'
            listing.write(line)
            digest.update(line.encode())
    written = sum(size for _, size, _ in payload.records)
    for name, size in report:
        print(f'  {name}: {size / MIB:.1f} MiB')
    print(f'payload {outdir}: {len(payload.records)} files, {written} bytes ({written / MIB:.1f} MiB), '
          f'digest {digest.hexdigest()[:16]}')


if __name__ == "__main__":
    main()
