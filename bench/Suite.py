#!/usr/bin/python3
"""Suite.py ROOT WORKDIR: the extraction-on-every-core figures of
docs/performance.md, each a ratio against a reference measured in the same
run (bench/run.sh calls it; settings come from the environment):

  PAYLOAD_MIB     payload size (default 1024), made by bench/make-payload.sh
  ROUNDS          alternated rounds of the extraction figures (default 3)
  BUILD_ROUNDS    alternated rounds of the two builds (default 1; 0 reuses the
                  installers of an earlier run and leaves figure 1 out)
  PY7ZR_ROUNDS    rounds of py7zr, the slowest side (default 1; 0 leaves it out)
  BUILD_FLAGS     builder options of the measured build (default: none, the
                  builder's defaults)
  ONE_BLOCK_FLAGS builder options of the reference build: one block, one thread,
                  the same level (default: found from the builder's usage text)
  DECODE_AHEAD_MIB the reader's decode-ahead limit (default: the reader's own)
  WINE_E2E        0 leaves figure 7 out

Each side runs as a process of its own; its wall time, and its peak resident
memory from /usr/bin/time. Sides alternate, their order turning every round, and
both the fastest run and the median are printed; the ratios use the fastest.

Suite.py --time-wine PROGRAM ARGS...: runs under scripts/with-wine.sh; starts
one Wine program to warm the wineserver up, then times PROGRAM.

Suite.py --wine-peak CORES ROUNDS INSTALLER...: runs under scripts/with-wine.sh;
each installer with -y under `taskset -c CORES`, in alternated rounds: wall
time and the peak resident memory of the stub's process (the decode-ahead's
memory figure); the first installer is the reference of the ratios."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
# A decoding unit's input ring (archive/FeedRing.h's kMaxCapacity).
FEED_RING = 1 << 20


def run(cmd, out=subprocess.DEVNULL, cwd=None, env=None):
    """(seconds, peak RSS in KiB, exit code) of one process."""
    # The peak comes from /usr/bin/time, a small parent: a child forked from
    # this Python process would count Python's own pages as its peak.
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile('r') as peak:
        start = time.monotonic()
        proc = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', peak.name] + cmd, stdout=out, stderr=err, cwd=cwd,
                                env=env)
        _, status, _ = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
        maxrss = int(peak.read().split()[-1] or 0) if code_ok(status) else 0
        code = os.waitstatus_to_exitcode(status)
        proc.returncode = code
        if code != 0:
            err.seek(0)
            sys.exit(f'failed ({code}): {" ".join(cmd)}\n{err.read()[-4000:].decode(errors="replace")}')
    return seconds, maxrss


def output_folder(out):
    """(clean, settle) for a to-disk side: an emptied folder before the run;
    after it the written pages go to disk and the folder goes, outside the
    timed run."""
    def clean():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    def settle():
        subprocess.run(['sync'])
        shutil.rmtree(out, ignore_errors=True)
    return clean, settle


def code_ok(status):
    return os.waitstatus_to_exitcode(status) == 0


def load():
    return ' '.join(open('/proc/loadavg').read().split()[:3])


class Sides:
    """Named commands measured in alternated rounds."""

    def __init__(self):
        self.order = []
        self.cmds = {}
        self.times = {}
        self.peaks = {}

    def add(self, name, cmd, before=None, after=None, rounds=None, env=None):
        self.order.append(name)
        self.cmds[name] = (cmd, before, after, rounds, env)
        self.times[name] = []
        self.peaks[name] = []

    def measure(self, rounds):
        for r in range(rounds):
            names = self.order[r % len(self.order):] + self.order[:r % len(self.order)]
            for name in names:
                cmd, before, after, limit, env = self.cmds[name]
                if limit is not None and len(self.times[name]) >= limit:
                    continue
                if before:
                    before()
                seconds, peak = run(cmd, env=env)
                if after:
                    after()
                self.times[name].append(seconds)
                self.peaks[name].append(peak)

    def best(self, name):
        return min(self.times[name])

    def median(self, name):
        return statistics.median(self.times[name])

    def line(self, name):
        t = self.times[name]
        return f'{name}: fastest {min(t):.2f} s, median {statistics.median(t):.2f} s ({len(t)} runs)'


def ratio_line(label, sides, ours, ref, goal=None):
    best = sides.best(ours) / sides.best(ref)
    med = sides.median(ours) / sides.median(ref)
    verdict = ''
    if goal is not None:
        verdict = f'; goal at most {goal}: {"met" if best <= goal else "NOT met"}'
    print(f'  {label}: {best:.3f} (medians {med:.3f}){verdict}')
    return best


def read_folders(path):
    folders = []
    for line in open(path):
        f = line.split()
        chain = f[5]
        dict_bytes = 0
        m = re.search(r'lzma2:([0-9a-f]{2})', chain)
        if m:
            bits = int(m.group(1), 16)
            dict_bytes = 0xFFFFFFFF if bits == 40 else (2 | (bits & 1)) << (bits // 2 + 11)
        folders.append({'index': int(f[1]), 'packed': int(f[3]), 'unpacked': int(f[4]), 'chain': chain,
                        'dict': dict_bytes})
    return folders


def segments_of(exe, listing):
    """Unpacked size of each segment (dictionary reset) of each folder."""
    result = []
    with open(exe, 'rb') as f:
        for line in open(listing):
            fields = line.split()
            offset, packed = int(fields[2]), int(fields[3])
            f.seek(offset)
            data = f.read(packed)
            sizes, at = [], 0
            while at < len(data) and data[at] != 0:
                c = data[at]
                if c < 0x80:
                    n = (data[at + 1] << 8 | data[at + 2]) + 1
                    reset, unpacked, at = c == 1, n, at + 3 + n
                else:
                    reset = (c >> 5) & 3 == 3
                    unpacked = ((c & 0x1F) << 16 | data[at + 1] << 8 | data[at + 2]) + 1
                    at += 6 + (data[at + 3] << 8 | data[at + 4]) + (1 if (c >> 5) & 3 >= 2 else 0)
                if reset or not sizes:
                    sizes.append(0)
                sizes[-1] += unpacked
            result.append(sizes)
    return result


def per_folder_times(raw_tool, exe, folders_txt):
    out = subprocess.run([raw_tool, exe, folders_txt], capture_output=True, text=True, check=True).stdout
    return [float(m.group(1)) for m in re.finditer(r'^folder \d+: \d+ bytes, ([0-9.]+) s$', out, re.M)]


def schedule(times, decoders):
    """Makespan of decoding the folders in order on this many decoders."""
    free = [0.0] * decoders
    end = 0.0
    for t in times:
        i = free.index(min(free))
        free[i] += t
        end = max(end, free[i])
    return end


def time_wine(args):
    subprocess.run(['wine', 'cmd', '/c', 'exit', '0'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    code = subprocess.run(['wine'] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    print(f'wine run: {time.monotonic() - start:.3f} s, exit {code}')


def wine_peak(cores, rounds, installers):
    subprocess.run(['wine', 'cmd', '/c', 'exit', '0'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sides = Sides()
    for exe in installers:
        sides.add(os.path.basename(exe), ['taskset', '-c', cores, 'wine', exe, '-y'])
    print(f'   cores {cores}, {rounds} alternated rounds, load before {load()}')
    sides.measure(rounds)
    print(f'   load after {load()}')
    ref = sides.order[0]
    for name in sides.order:
        peak = max(sides.peaks[name]) / 1024
        print(f'   {sides.line(name)}; peak {peak:.1f} MiB (rounds: '
              f'{", ".join(f"{p / 1024:.0f}" for p in sides.peaks[name])})')
        if name != ref:
            ratio_line(f'{name} against {ref}', sides, name, ref)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--time-wine':
        return time_wine(sys.argv[2:])
    if len(sys.argv) > 4 and sys.argv[1] == '--wine-peak':
        return wine_peak(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    root, work = sys.argv[1], sys.argv[2]
    mib = int(os.environ.get('PAYLOAD_MIB', '1024'))
    rounds = int(os.environ.get('ROUNDS', '3'))
    build_rounds = int(os.environ.get('BUILD_ROUNDS', '1'))
    py7zr_rounds = int(os.environ.get('PY7ZR_ROUNDS', '1'))
    cores = len(os.sched_getaffinity(0))
    native = os.path.join(root, 'native')
    bench = os.path.join(native, 'bench', 'extract_bench')
    raw_new = os.path.join(native, 'bench', 'raw_decode')
    raw_old = os.path.join(native, 'bench', 'raw_decode_system')
    builder = os.path.join(native, 'tools', 'installer-builder')
    stub = os.path.join(root, 'win', 'driver', 'installer-stub.exe')
    os.makedirs(work, exist_ok=True)

    usage = subprocess.run([builder], capture_output=True, text=True).stderr + \
        subprocess.run([builder, '--help'], capture_output=True, text=True).stdout
    build_flags = os.environ.get('BUILD_FLAGS', '').split()
    one_block = os.environ.get('ONE_BLOCK_FLAGS')
    if one_block is None:
        # Until the builder splits its input into blocks it makes one block on one thread.
        one_block = '--threads 1 --block-size 4g' if '--threads' in usage else ''
    one_block = one_block.split()
    print(f'   payload {mib} MiB, {cores} cores, load {load()}')

    payload = os.path.join(work, f'payload-{mib}')
    if not os.path.exists(payload + '.list'):
        shutil.rmtree(payload, ignore_errors=True)
        subprocess.run([os.path.join(top, 'bench', 'make-payload.sh'), payload, str(mib)], check=True)
    digest = subprocess.run(['sha256sum', payload + '.list'], capture_output=True, text=True).stdout[:16]
    files = sum(1 for _ in open(payload + '.list'))
    print(f'   payload {payload}: {files} files, list digest {digest}')

    # The package the stub starts: cmd.exe from the system folder, so that the
    # run measures extraction, start and clean-up, not a package of ours.
    config = os.path.join(work, 'config.txt')
    with open(config, 'w') as f:
        f.write('Progress="no"\nDirectory=""\nRunProgram="cmd.exe /c exit 0"\n')
    ours_exe = os.path.join(work, f'installer-{mib}.exe')
    one_exe = os.path.join(work, f'installer-{mib}-one-block.exe')

    print('-- 1. build: the builder\'s defaults against one block on one thread, same level')
    print(f'   measured: installer-builder build {" ".join(build_flags) or "(defaults)"}; '
          f'reference: {" ".join(one_block) or "(defaults: one block today)"}')
    if build_rounds > 0:
        sides = Sides()
        base = [builder, 'build', '--stub', stub, '--payload', payload, '--config', config]
        sides.add('defaults', base + build_flags + ['--out', ours_exe])
        sides.add('one block, one thread', base + one_block + ['--out', one_exe])
        sides.measure(build_rounds)
        for name in sides.order:
            print('  ', sides.line(name))
        ratio_line('time ratio', sides, 'defaults', 'one block, one thread', 0.6)
        size, one_size = os.path.getsize(ours_exe), os.path.getsize(one_exe)
        print(f'  size: {size} against {one_size} bytes, ratio {size / one_size:.4f}; goal at most 1.01: '
              f'{"met" if size / one_size <= 1.01 else "NOT met"}')
    else:
        print('   not measured (BUILD_ROUNDS=0: installers of an earlier run)')

    # Packed streams of both installers, for liblzma alone.
    folder_lists = {}
    for exe in (ours_exe, one_exe):
        folder_lists[exe] = exe + '.folders'
        with open(folder_lists[exe], 'w') as f:
            subprocess.run([bench, 'folders', exe], stdout=f, check=True)
    ours_folders, one_folders = read_folders(folder_lists[ours_exe]), read_folders(folder_lists[one_exe])
    for name, folders in (('measured', ours_folders), ('one block', one_folders)):
        chains = sorted(set(f['chain'] for f in folders))
        print(f'   {name} installer: {len(folders)} folders ({", ".join(chains)}), packed '
              f'{sum(f["packed"] for f in folders)} bytes')
    v_new = subprocess.run([raw_new, one_exe, folder_lists[one_exe]], capture_output=True, text=True).stdout.split('\n')[0]
    v_old = subprocess.run([raw_old, one_exe, folder_lists[one_exe]], capture_output=True, text=True).stdout.split('\n')[0]
    print(f'   references: raw_decode_system {v_old}, raw_decode {v_new} (the tree\'s)')
    old_raw, new_raw = f'{v_old} raw, one block', f'{v_new} raw, one block'
    if old_raw == new_raw:
        new_raw = 'tree\'s ' + new_raw

    # The archive cut out of the installer, for bsdtar and py7zr.
    archive = os.path.join(work, f'installer-{mib}.7z')
    offset = int(subprocess.run([bench, 'offset', ours_exe], capture_output=True, text=True, check=True).stdout)
    with open(ours_exe, 'rb') as src, open(archive, 'wb') as dst:
        src.seek(offset)
        shutil.copyfileobj(src, dst, 16 * MIB)

    out = os.path.join(work, 'out')
    clean, settle = output_folder(out)

    sides = Sides()
    sides.add('ours, null sink', [bench, 'extract', ours_exe])
    sides.add('ours, to disk', [bench, 'extract', ours_exe, out], before=clean, after=settle)
    sides.add(old_raw, [raw_old, one_exe, folder_lists[one_exe]])
    sides.add(new_raw, [raw_new, one_exe, folder_lists[one_exe]])
    sides.add('ours, one block, null sink', [bench, 'extract', one_exe])
    sides.add('bsdtar, to disk', ['bsdtar', '-xf', archive, '-C', out], before=clean, after=settle)
    if py7zr_rounds > 0:
        sides.add('py7zr, to disk', ['/usr/bin/python3', '-c',
                                     'import sys, py7zr; py7zr.SevenZipFile(sys.argv[1]).extractall(sys.argv[2])',
                                     archive, out], before=clean, after=settle, rounds=py7zr_rounds)
    print(f'-- 2-6. extraction, {rounds} alternated rounds (load before {load()})')
    sides.measure(rounds)
    print(f'   load after {load()}')
    for name in sides.order:
        print('  ', sides.line(name))
    print(f'-- 2. the measured installer against {v_old} decoding one block (goal at most 0.35 on 2 cores)')
    ratio_line('null sink', sides, 'ours, null sink', old_raw, 0.35)
    ratio_line('to disk', sides, 'ours, to disk', old_raw, 0.35)
    print(f'-- 3. the same against the tree\'s {v_new} decoding one block (goal at most 0.6 on 2 cores)')
    ratio_line('null sink', sides, 'ours, null sink', new_raw, 0.6)
    ratio_line('to disk', sides, 'ours, to disk', new_raw, 0.6)
    print(f'-- 4. one block alone against the tree\'s {v_new} decoding it (goal at most 1.0)')
    ratio_line('null sink', sides, 'ours, one block, null sink', new_raw, 1.0)
    print('-- 5. to disk against bsdtar and py7zr on the same archive (goal at most 0.4 of bsdtar)')
    ratio_line('against bsdtar', sides, 'ours, to disk', 'bsdtar, to disk', 0.4)
    if py7zr_rounds > 0:
        ratio_line('against py7zr', sides, 'ours, to disk', 'py7zr, to disk')

    print('-- 6. peak memory of figure 2 (resident, whole process)')
    # The reader's budget: a quarter of the available memory, at most 1 GiB.
    available = int(re.search(r'MemAvailable:\s+(\d+) kB', open('/proc/meminfo').read()).group(1)) * 1024
    dict_budget = min(available // 4, 1 << 30)
    ahead = os.environ.get('DECODE_AHEAD_MIB')
    if ahead is None:  # the reader's own default: half the budget, at least kDefaultDecodeAhead
        m = re.search(r'kDefaultDecodeAhead = (\d+)ull << 20', open(os.path.join(top, 'archive', 'ArchiveReader.h')).read())
        ahead = max(int(m.group(1) if m else '28'), dict_budget // 2 // MIB)
    ahead = int(ahead)
    # Each decoding unit (a folder, or a run of its segments) needs at most its
    # folder's dictionary and at most its largest segment; at most one unit a
    # core decodes at once, each with its feed ring.
    segments = segments_of(ours_exe, folder_lists[ours_exe])
    unit_dicts = sorted((min(f['dict'], size) for f, sizes in zip(ours_folders, segments) for size in sizes),
                        reverse=True)
    running = unit_dicts[:cores]
    rings = len(running) * FEED_RING / MIB
    bound = sum(running) / MIB + rings + ahead
    for name in ('ours, null sink', 'ours, to disk', 'bsdtar, to disk'):
        print(f'   {name}: {max(sides.peaks[name]) / 1024:.1f} MiB')
    print(f'   bound: {len(running)} decoders\' dictionaries {sum(running) / MIB:.1f} MiB and feed rings {rings:.0f} MiB '
          f'+ decode-ahead {ahead} MiB = {bound:.1f} MiB (the program itself not counted)')
    for name in ('ours, null sink', 'ours, to disk'):
        peak = max(sides.peaks[name]) / 1024
        print(f'   {name}: {peak:.1f} MiB, {peak / bound:.2f} of it: {"within" if peak <= bound else "OVER"}')

    print('-- 7. end to end under Wine: the installer, Progress="no", -y, against bsdtar natively')
    if os.environ.get('WINE_E2E', '1') != '0' and os.path.exists(stub):
        line = subprocess.run([os.path.join(top, 'scripts', 'with-wine.sh'), '/usr/bin/python3', os.path.abspath(__file__),
                               '--time-wine', ours_exe, '-y'], capture_output=True, text=True,
                              env=dict(os.environ, BUILD_ROOT=root)).stdout
        m = re.search(r'wine run: ([0-9.]+) s, exit (\d+)', line)
        if m:
            wine = float(m.group(1))
            print(f'   installer under Wine {wine:.2f} s (exit {m.group(2)}: extraction, cmd.exe, removal of the folder); '
                  f'bsdtar natively {sides.best("bsdtar, to disk"):.2f} s; ratio {wine / sides.best("bsdtar, to disk"):.3f}')
        else:
            print('   Wine run failed:', line.strip())
    else:
        print('   not measured')

    print('-- 8. model of figure 2 on more cores, by segments (a model, not a measurement)')
    # Each segment takes its share (by unpacked size) of its folder's measured
    # single-thread decode time; the segments go in archive order to the first
    # free decoder. As many decoders run as there are cores, units, and
    # dictionaries in the budget, and as the decode-ahead limit holds units
    # queued ahead. What the reader adds (its own thread's CRC and hand-over) is
    # the factor between that schedule and the measured run on this machine's
    # cores, and is kept for more cores; figure 11 measures 1, 2, 4 and 8 cores.
    per_block = per_folder_times(raw_new, ours_exe, folder_lists[ours_exe])
    units = []
    for t, sizes in zip(per_block, segments):
        units += [t * size / (sum(sizes) or 1) for size in sizes]
    ref_old = sides.best(old_raw)
    measured = sides.best('ours, null sink')
    dict_used = max(unit_dicts)
    unit_out = max(size for sizes in segments for size in sizes)
    print(f'   per-folder decode (raw_decode, one thread): {len(per_block)} folders, {len(units)} segments, '
          f'sum {sum(per_block):.2f} s, longest segment {max(units):.2f} s; one block with {v_old}: {ref_old:.2f} s')
    at_cores = schedule(units, cores)
    factor = measured / at_cores if at_cores else 1.0
    print(f'   calibration on {cores} cores: schedule {at_cores:.2f} s, measured {measured:.2f} s (factor {factor:.2f})')
    ahead_units = max(1, int(ahead * MIB // max(unit_out, 1)))
    print(f'   dictionary budget {dict_budget / MIB:.0f} MiB: {dict_budget // max(dict_used, 1)} dictionaries of '
          f'{dict_used / MIB:.1f} MiB; decode-ahead limit {ahead} MiB: about {ahead_units} segments of '
          f'{unit_out / MIB:.0f} MiB ahead')
    for c in sorted({cores, 4, 8, 16}):
        decoders = max(1, min(c, len(units), dict_budget // max(dict_used, 1), 1 + ahead_units))
        span = schedule(units, decoders) * factor
        mem = decoders * (dict_used + FEED_RING) / MIB + ahead
        print(f'   {c:2} cores: {decoders} decoders, about {mem:.0f} MiB, {span:.2f} s, ratio to {v_old} one block '
              f'{span / ref_old:.3f}{" (measured)" if c == cores else ""}')


if __name__ == "__main__":
    main()
