#!/usr/bin/python3
"""WriteFloor.py ROUNDS PACK MODE...: runs write_bench.exe (bench/WriteBench.cpp)
under Wine on a packed tree in alternated rounds, one run of each MODE a round,
and prints the best and median write and delete time of each MODE, and each
delete against the first MODE's in the same round (the median of those ratios), with the load average. A MODE is
WRITE_THREADS:DELETE as write_bench takes them, e.g. 1:1, 4:4, 4:tree, 4:tree1.
Run it inside scripts/with-wine.sh; BUILD_ROOT names the build (default build/).
  bench/run-write-bench.sh wraps it with the payloads of docs/performance.md."""
import os
import re
import statistics
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


def main():
    if len(sys.argv) < 4:
        sys.exit('usage: WriteFloor.py ROUNDS PACK MODE...')
    rounds, pack, modes = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    root = os.environ.get('BUILD_ROOT', os.path.join(TOP, 'build'))
    program = os.path.join(root, 'win', 'bench', 'write_bench.exe')
    windows_pack = 'Z:' + os.path.abspath(pack).replace('/', '\\')
    subprocess.run(['wine', 'cmd', '/c', 'exit', '0'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = {mode: ([], []) for mode in modes}
    for r in range(rounds):
        for mode in modes:
            args = mode.split(':')
            out = subprocess.run(['wine', program, windows_pack] + args, capture_output=True, text=True)
            m = re.search(r'write ([0-9.]+) s .*delete ([0-9.]+) s', out.stdout)
            if out.returncode != 0 or not m:
                sys.exit(f'write_bench {mode} failed ({out.returncode}): {out.stdout} {out.stderr[-800:]}')
            times[mode][0].append(float(m.group(1)))
            times[mode][1].append(float(m.group(2)))
            print(f'  round {r} {mode}: {out.stdout.strip()}', flush=True)
    reference = times[modes[0]][1]
    print(f'{os.path.basename(pack)}, {rounds} rounds, load {load()}')
    for mode in modes:
        write, delete = times[mode]
        print(f'  {mode:>8}: write best {min(write):.3f} s, median {statistics.median(write):.3f} s; '
              f'delete best {min(delete):.3f} s, median {statistics.median(delete):.3f} s '
              f'(median of the rounds\' ratios to {modes[0]}: '
              f'{statistics.median(d / ref for d, ref in zip(delete, reference)):.2f})')


main()
