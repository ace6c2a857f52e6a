#!/usr/bin/python3
"""Figures.py ROOT WORKDIR: the per-core and per-file figures of
docs/performance.md that bench/Suite.py does not print, each a ratio against a
reference measured in the same run (bench/run.sh calls it after Suite.py):

  9.  one big file of real binaries (BIG_MIB, default 256): the stub under Wine
      with -y against `xz -T1 -dc` (the machine's xz) of the same file packed as
      one .xz block; natively our reader against the tree's liblzma decoding
      the one-block installer on one thread; build time and size of the
      defaults against one block on one thread.
  10. many small files (SMALL_FILES, default 10000, of 1 to 8 KiB in 100
      folders, text and binary): size against the writer's former layout (one
      128 MiB block per method, files as listed, the level's dictionary), the
      stub under Wine with -y against bsdtar natively, and Wine server
      requests per file (a trace of the server, bench/server-trace.sh, less those
      of a one-file installer).
  11. extraction time against cores for the big file and the bench payload
      (PAYLOAD_MIB, made by Suite.py): measured on 1 core (taskset) and on all
      cores, and modelled on 4, 8 and 16 from each segment's one-thread decode
      time; the one-thread decoders drawn as lines. Plot:
      WORKDIR/extraction-threads.png (python3-matplotlib).

  12. file items written on several threads: the same installer bytes with
      this tree's stub and with a former stub (BASE_STUB: the stub of a
      checkout of 573c007 built with scripts/build.sh), under Wine with -y on each core set
      of CORE_SETS (default "0-6 0-1", taskset), for the small files of 10,
      the bench payload (PAYLOAD_MIB, made by Suite.py or here) and the big
      file of 9: time ratios (fastest of alternated rounds; goals 0.60, 0.55
      and 1.05 on the first set) and peak resident memory of each. Run it
      inside scripts/with-wine.sh.

ROUNDS (default 3) alternated rounds of each timed figure; FIGURES selects
some of 9, 10, 11 and 12 (default 9 10 11)."""
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import Suite as suite  # noqa: E402  (the timing helpers)

MIB = 1 << 20
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def elf_files(roots):
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, 'rb') as f:
                        if f.read(4) == b'\x7fELF':
                            yield path
                except OSError:
                    pass


def make_big_file(path, mib):
    """The machine's own executables and libraries back to back, in path order."""
    if os.path.exists(path) and os.path.getsize(path) == mib * MIB:
        return
    left = mib * MIB
    with open(path + '.tmp', 'wb') as out:
        for src in elf_files(['/usr/lib/x86_64-linux-gnu', '/usr/bin', '/usr/lib/gcc', '/usr/libexec', '/usr/lib']):
            if left == 0:
                break
            with open(src, 'rb') as f:
                data = f.read(left)
            out.write(data)
            left -= len(data)
    os.replace(path + '.tmp', path)


def make_small_files(root, count):
    """count files of 1 to 8 KiB in 100 folders: text (words, some repeated
    lines) and binary (structured records with noise), from a fixed seed."""
    if os.path.exists(root + '.done'):
        return
    shutil.rmtree(root, ignore_errors=True)
    import random
    rng = random.Random(21)
    words = ['install', 'file', 'value', 'config', 'error', 'system', 'path', 'window', 'data', 'version', 'size',
             'return', 'table', 'index', 'user', 'option', 'string', 'buffer', 'handle', 'result', 'count']
    for i in range(count):
        folder = os.path.join(root, f'dir{i % 100:02d}')
        os.makedirs(folder, exist_ok=True)
        size = rng.randint(1024, 8192)
        if i % 2 == 0:
            lines = []
            total = 0
            while total < size:
                line = ' '.join(rng.choice(words) for _ in range(rng.randint(3, 12))) + f' {rng.randint(0, 99999)}\n'
                lines.append(line)
                total += len(line)
            data = ''.join(lines).encode()[:size]
            name = f'file{i:05d}.txt'
        else:
            data = bytearray()
            while len(data) < size:
                data += struct.pack('<IHH', rng.randint(0, 1 << 20), i % 7, rng.randint(0, 3)) + rng.randbytes(4)
            data = bytes(data[:size])
            name = f'file{i:05d}.dat'
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    open(root + '.done', 'w').close()


# The writer's layout in the builder at its default --segment-size (archive/writer: UseInstallerLayout).
DEFAULTS = 'defaults:block=128M,segment=16M,dict=16M,order=1,threads=0'


def pack_sizes(root, payload, configs):
    table = subprocess.run(['/usr/bin/python3', os.path.join(TOP, 'bench', 'PackTable.py'), root, payload] + configs,
                           capture_output=True, text=True, check=True).stdout
    return {m.group(1): int(m.group(2)) for m in re.finditer(r'^(\w+)\s+(\d+)', table, re.M)}


def build(builder, stub, payload, config, out, flags=()):
    seconds, peak = suite.run([builder, 'build', '--stub', stub, '--payload', payload, '--config', config, '--out', out,
                               '-q'] + list(flags))
    return seconds, peak


def folders_of(bench, exe):
    listing = exe + '.folders'
    with open(listing, 'w') as f:
        subprocess.run([bench, 'folders', exe], stdout=f, check=True)
    return listing, suite.read_folders(listing)


def wine_time(root, exe, env=None):
    out = subprocess.run([os.path.join(TOP, 'scripts', 'with-wine.sh'), '/usr/bin/python3',
                          os.path.join(TOP, 'bench', 'Suite.py'), '--time-wine', exe, '-y'], capture_output=True,
                         text=True, env=dict(os.environ, BUILD_ROOT=root, **(env or {})))
    m = re.search(r'wine run: ([0-9.]+) s, exit (\d+)', out.stdout)
    if not m or m.group(2) != '0':
        sys.exit(f'Wine run of {exe} failed: {out.stdout[-500:]} {out.stderr[-1500:]}')
    return float(m.group(1))


def server_requests(root, exe, log):
    """Wine server requests made by the installer's own process (its first
    thread and every thread it creates) in a run with -y, from a trace of the
    server (bench/server-trace.sh): (before the package starts: reading and
    extracting; after it: the wait and the removal of the folder)."""
    subprocess.run([os.path.join(TOP, 'scripts', 'with-wine.sh'), os.path.join(TOP, 'bench', 'server-trace.sh'), log,
                    'wine', exe, '-y'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, BUILD_ROOT=root), check=True)
    first = re.compile(rb'^([0-9a-f]{4}): init_first_thread\( ')
    request = re.compile(rb'^([0-9a-f]{4}): (\w+)\(')
    new_thread = re.compile(rb'^([0-9a-f]{4}): new_thread\(\) = 0 \{ tid=([0-9a-f]{4})')
    ours, counts, side = None, [0, 0], 0
    with open(log, 'rb') as f:
        for line in f:
            if ours is None:
                m = first.match(line)
                if not m:
                    continue
                ours = {m.group(1)}
            m = new_thread.match(line)
            if m and m.group(1) in ours:
                ours.add(m.group(2))
                continue
            m = request.match(line)
            if m and m.group(1) in ours and b') = ' not in line:
                counts[side] += 1
                side = 1 if m.group(2) == b'new_process' else side
    if not counts[0]:
        sys.exit(f'no Wine server requests of {exe} in {log}')
    return counts


def timed(sides_spec, rounds):
    sides = suite.Sides()
    for name, cmd, before, after in sides_spec:
        sides.add(name, cmd, before=before, after=after)
    sides.measure(rounds)
    for name in sides.order:
        print('  ', sides.line(name))
    return sides


def wine_best(root, exe, rounds):
    times = [wine_time(root, exe) for _ in range(rounds)]
    return min(times), sorted(times)[len(times) // 2]


def model(times_by_folder, segments, cores, factor):
    """Makespan of the segments (each its folder's one-thread time shared by
    unpacked size) in order on this many decoders."""
    units = []
    for t, sizes in zip(times_by_folder, segments):
        total = sum(sizes) or 1
        units += [t * s / total for s in sizes]
    return suite.schedule(units, cores) * factor, len(units)


def core_series(bench, raw_new, exe, one, extra, rounds, cores):
    """Our reader measured on 1, 2, 4, 8 and all of the cores this process may
    use (taskset; the reader runs as many decoders as its affinity allows),
    liblzma alone on the one-block installer (plus the extra sides), and the
    model for the counts above this machine's (16 at least)."""
    one_list, _ = folders_of(bench, one)
    ours_list, _ = folders_of(bench, exe)
    v_new = subprocess.run([raw_new, one, one_list], capture_output=True, text=True).stdout.split('\n')[0]
    allowed = sorted(os.sched_getaffinity(0))
    counts = sorted({c for c in (1, 2, 4, 8) if c < cores} | {cores})
    def on(c):
        return f'ours, {c} core' + ('s' if c > 1 else '')
    sides = timed([(on(c), ['taskset', '-c', ','.join(map(str, allowed[:c])), bench, 'extract', exe], None, None)
                   for c in counts] + [
        (f'{v_new} raw, one block', [raw_new, one, one_list], None, None),
    ] + extra, rounds)
    per_folder = suite.per_folder_times(raw_new, exe, ours_list)
    segments = suite.segments_of(exe, ours_list)
    at_cores, units = model(per_folder, segments, cores, 1.0)
    factor = sides.best(on(cores)) / at_cores if at_cores else 1.0
    points = {c: sides.best(on(c)) for c in counts}
    modelled = [c for c in (16, 32) if c > cores]
    for c in modelled:
        points[c] = model(per_folder, segments, c, factor)[0]
    print(f'   {units} units; measured: ' + ', '.join(f'{c} {"core" if c == 1 else "cores"} {points[c]:.2f} s'
                                                   for c in counts) +
          (f'; model (segments in order on free decoders, calibrated on {cores} cores, factor {factor:.2f}): ' +
           ', '.join(f'{c} cores {points[c]:.2f} s' for c in modelled) if modelled else ''))
    return sides, points, v_new, on(cores)


def main():
    root, work = sys.argv[1], sys.argv[2]
    rounds = int(os.environ.get('ROUNDS', '3'))
    want = set(os.environ.get('FIGURES', '9 10 11').split())
    native = os.path.join(root, 'native')
    bench = os.path.join(native, 'bench', 'extract_bench')
    raw_new = os.path.join(native, 'bench', 'raw_decode')
    builder = os.path.join(native, 'tools', 'installer-builder')
    stub = os.path.join(root, 'win', 'driver', 'installer-stub.exe')
    cores = len(os.sched_getaffinity(0))
    config = os.path.join(work, 'config.txt')
    with open(config, 'w') as f:
        f.write('Progress="no"\nDirectory=""\nRunProgram="cmd.exe /c exit 0"\n')
    one_block = os.environ.get('ONE_BLOCK_FLAGS', '--threads 1 --block-size 4g').split()
    xz_version = subprocess.run(['xz', '--version'], capture_output=True, text=True).stdout.split('\n')[0]
    series = {}

    big_mib = int(os.environ.get('BIG_MIB', '256'))
    big_dir = os.path.join(work, f'big-{big_mib}')
    os.makedirs(big_dir, exist_ok=True)
    big = os.path.join(big_dir, 'data.bin')
    big_exe, big_one = os.path.join(work, f'big-{big_mib}.exe'), os.path.join(work, f'big-{big_mib}-one-block.exe')
    if '9' in want or '11' in want:
        print(f'-- 9. one file of {big_mib} MiB of real binaries (the machine\'s ELF files back to back)')
        make_big_file(big, big_mib)
        t_ours, _ = build(builder, stub, big_dir, config, big_exe)
        t_one, _ = build(builder, stub, big_dir, config, big_one, one_block)
        s_ours = os.path.getsize(big_exe)
        print(f'   build: defaults {t_ours:.1f} s, {s_ours} bytes; {" ".join(one_block)}: {t_one:.1f} s; '
              f'time ratio {t_ours / t_one:.3f}')
        # The builder segments every block, so the size reference (one LZMA2
        # stream without resets, the level's dictionary) comes from the writer.
        sizes = pack_sizes(root, big_dir, ['one:block=0', DEFAULTS])
        one_size = s_ours - sizes['defaults'] + sizes['one']
        print(f'   size against one block without segments at the same level: {s_ours} against {one_size} bytes, '
              f'{s_ours / one_size:.4f} (goal at most 1.015)')
        # Beside the payload folder, not in it: a later run would pack it too.
        xz_file = big_dir + '.xz'
        if not os.path.exists(xz_file):
            subprocess.run(['sh', '-c', f'xz -T1 -6 -c "{big}" > "{xz_file}.tmp" && mv "{xz_file}.tmp" "{xz_file}"'],
                           check=True)
        sides, points, v_new, all_cores = core_series(bench, raw_new, big_exe, big_one, [
            (f'{xz_version} -T1 -dc', ['sh', '-c', f'xz -T1 -dc "{xz_file}" > /dev/null'], None, None)], rounds, cores)
        ref_xz = sides.best(f'{xz_version} -T1 -dc')
        ref_raw = sides.best(f'{v_new} raw, one block')
        suite.ratio_line(f'natively, ours against {v_new} one thread (goal at most 0.55)', sides, all_cores,
                         f'{v_new} raw, one block', 0.55)
        wine_best_t, wine_med = wine_best(root, big_exe, rounds)
        ratio = wine_best_t / ref_xz
        print(f'   the stub under Wine, -y: fastest {wine_best_t:.2f} s, median {wine_med:.2f} s; against '
              f'{xz_version} -T1 -dc ({ref_xz:.2f} s): {ratio:.3f}; goal at most 0.45: '
              f'{"met" if ratio <= 0.45 else "NOT met"}')
        series['one big file'] = (points, {f'liblzma {v_new.split()[-1]} one thread': ref_raw,
                                           'xz -T1 -dc': ref_xz}, cores)

    if '10' in want:
        count = int(os.environ.get('SMALL_FILES', '10000'))
        small = os.path.join(work, f'small-{count}')
        print(f'-- 10. {count} small files (1 to 8 KiB, 100 folders, text and binary)')
        make_small_files(small, count)
        small_exe = os.path.join(work, f'small-{count}.exe')
        t_build, _ = build(builder, stub, small, config, small_exe)
        sizes = pack_sizes(root, small, ['former:block=128M', DEFAULTS])
        installer = os.path.getsize(small_exe)
        former = installer - sizes['defaults'] + sizes['former']
        print(f'   installer {installer} bytes (built in {t_build:.1f} s); with the former layout {former} bytes: '
              f'{installer / former:.4f}; goal at most 0.97: {"met" if installer / former <= 0.97 else "NOT met"}')
        archive = small_exe + '.7z'
        offset = int(subprocess.run([bench, 'offset', small_exe], capture_output=True, text=True, check=True).stdout)
        with open(small_exe, 'rb') as src, open(archive, 'wb') as dst:
            src.seek(offset)
            shutil.copyfileobj(src, dst)
        out = os.path.join(work, 'out-small')
        clean, settle = suite.output_folder(out)
        sides = timed([('bsdtar, to disk', ['bsdtar', '-xf', archive, '-C', out], clean, settle)], rounds)
        wine_best_t, wine_med = wine_best(root, small_exe, rounds)
        print(f'   the stub under Wine, -y: fastest {wine_best_t:.2f} s, median {wine_med:.2f} s; against bsdtar '
              f'natively ({sides.best("bsdtar, to disk"):.2f} s): {wine_best_t / sides.best("bsdtar, to disk"):.3f}')
        one = os.path.join(work, 'one-file')
        os.makedirs(one, exist_ok=True)
        with open(os.path.join(one, 'a.txt'), 'w') as f:
            f.write('one file\n')
        one_exe = os.path.join(work, 'one-file.exe')
        build(builder, stub, one, config, one_exe)
        base = server_requests(root, one_exe, os.path.join(work, 'server-one.log'))
        many = server_requests(root, small_exe, os.path.join(work, 'server-small.log'))
        print(f'   Wine server requests a file (the run less a one-file run, over {count - 1} files): extracting '
              f'{(many[0] - base[0]) / (count - 1):.2f} (goal at most 6); removing the folder afterwards '
              f'{(many[1] - base[1]) / (count - 1):.2f}')

    if '12' in want:
        stub_against_base(root, work, builder, stub, config, rounds)

    if '11' in want:
        mib = int(os.environ.get('PAYLOAD_MIB', '1024'))
        exe = os.path.join(work, f'installer-{mib}.exe')
        one = os.path.join(work, f'installer-{mib}-one-block.exe')
        if os.path.exists(exe) and os.path.exists(one):
            print(f'-- 11. extraction time against cores, the {mib} MiB bench payload (installers of figure 1)')
            sides, points, v_new, _ = core_series(bench, raw_new, exe, one, [], rounds, cores)
            series[f'bench payload, {mib} MiB'] = (points, {f'liblzma {v_new.split()[-1]} one thread':
                                                            sides.best(f'{v_new} raw, one block')}, cores)
        plot(series, os.path.join(work, 'extraction-threads.png'))


def stub_against_base(root, work, builder, stub, config, rounds):
    """Figure 12: each installer built twice by the same builder with the same
    options, once per stub, so only the stub differs."""
    base_stub = os.environ.get('BASE_STUB', '')
    if not os.path.isfile(base_stub):
        print('-- 12. skipped: BASE_STUB names no stub to compare with (build a checkout of 573c007 with '
              'scripts/build.sh and give its build/win/driver/installer-stub.exe)')
        return
    core_sets = os.environ.get('CORE_SETS', '0-6 0-1').split()
    count = int(os.environ.get('SMALL_FILES', '10000'))
    mib = int(os.environ.get('PAYLOAD_MIB', '256'))
    big_mib = int(os.environ.get('BIG_MIB', '256'))
    small = os.path.join(work, f'small-{count}')
    make_small_files(small, count)
    payload = os.path.join(work, f'payload-{mib}')
    if not os.path.exists(payload + '.list'):
        shutil.rmtree(payload, ignore_errors=True)
        subprocess.run([os.path.join(TOP, 'bench', 'make-payload.sh'), payload, str(mib)], check=True)
    big_dir = os.path.join(work, f'big-{big_mib}')
    os.makedirs(big_dir, exist_ok=True)
    make_big_file(os.path.join(big_dir, 'data.bin'), big_mib)
    goals = {'small files': 0.60, 'bench payload': 0.55, 'one big file': 1.05}
    inputs = [('small files', small, f'{count} small files'), ('bench payload', payload, f'{mib} MiB bench payload'),
              ('one big file', big_dir, f'one {big_mib} MiB file')]
    print(f'-- 12. file items written on several threads: this stub against {base_stub}')
    for label, folder, what in inputs:
        exes = {}
        for side, side_stub in (('ours', stub), ('base', base_stub)):
            exes[side] = os.path.join(work, f'pool-{label.replace(" ", "-")}-{side}.exe')
            build(builder, side_stub, folder, config, exes[side])
        for first, (cores) in enumerate(core_sets):
            sides = suite.Sides()
            for side in ('ours', 'base'):
                sides.add(f'{side} {cores}', ['taskset', '-c', cores, 'wine', exes[side], '-y'])
            sides.measure(rounds)
            ratio = sides.best(f'ours {cores}') / sides.best(f'base {cores}')
            med = sides.median(f'ours {cores}') / sides.median(f'base {cores}')
            peak_ours, peak_base = max(sides.peaks[f'ours {cores}']), max(sides.peaks[f'base {cores}'])
            goal = goals[label] if first == 0 else None
            verdict = f'; goal at most {goal}: {"met" if ratio <= goal else "NOT met"}' if goal else ''
            print(f'   {what}, cores {cores}: ours fastest {sides.best(f"ours {cores}"):.2f} s, base '
                  f'{sides.best(f"base {cores}"):.2f} s: {ratio:.3f} (medians {med:.3f}){verdict}; peak RSS ours '
                  f'{peak_ours // 1024} MiB, base {peak_base // 1024} MiB ({peak_ours / peak_base:.3f}); load '
                  f'{suite.load()}', flush=True)


def plot(series, path):
    if not series:
        return
    try:
        import matplotlib
        matplotlib.use('Agg')
        import matplotlib.pyplot as plt
    except ImportError:
        print('   no plot: python3-matplotlib is missing')
        return
    fig, axes = plt.subplots(1, len(series), figsize=(5 * len(series), 3.6), squeeze=False)
    for ax, (label, (points, lines, cores)) in zip(axes[0], series.items()):
        xs = sorted(points)
        measured = [c for c in xs if c <= cores]
        modelled = [c for c in xs if c >= cores]
        ax.plot(measured, [points[c] for c in measured], 'o-', color='C0', label='ours, measured')
        ax.plot(modelled, [points[c] for c in modelled], 'o--', color='C0', alpha=0.6, label='ours, model')
        for k, (name, seconds) in enumerate(lines.items()):
            ax.axhline(seconds, color=f'C{k + 1}', linestyle=':', label=name)
        ax.set_xscale('log', base=2)
        # Counts too close to tell apart on the axis (15 measured, 16
        # modelled) share one label.
        ticks, labels = [], []
        for c in xs:
            if ticks and c / ticks[-1] < 1.25:
                labels[-1] += f'/{c}'
            else:
                ticks.append(c)
                labels.append(str(c))
        ax.set_xticks(ticks)
        ax.set_xticklabels(labels)
        ax.minorticks_off()
        ax.set_ylim(bottom=0)
        ax.set_xlabel('cores')
        ax.set_ylabel('seconds (null sink)')
        ax.set_title(label)
        ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    print(f'   plot: {path}')


if __name__ == '__main__':
    main()
