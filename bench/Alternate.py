#!/usr/bin/python3
"""Alternate.py ROUNDS CLEAN NAME=COMMAND...: times each COMMAND (run through
sh -c) in alternated rounds and prints the best and median wall time of each,
with the load average at the end. CLEAN (a shell command, may be '') runs
untimed before every command, e.g. to empty the output folder. Run it inside
scripts/with-wine.sh for Wine commands; a first `wine cmd /c exit` warms the
server up. Used for the before-and-after figures of docs/performance.md that
compare two builds of the tree."""
import statistics
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 4:
        sys.exit('usage: Alternate.py ROUNDS CLEAN NAME=COMMAND...')
    rounds, clean = int(sys.argv[1]), sys.argv[2]
    commands = [a.split('=', 1) for a in sys.argv[3:]]
    times = {name: [] for name, _ in commands}
    subprocess.run(['wine', 'cmd', '/c', 'exit', '0'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for r in range(rounds):
        for name, command in commands:
            if clean:
                subprocess.run(clean, shell=True, check=True)
            start = time.monotonic()
            code = subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
            times[name].append(time.monotonic() - start)
            print(f'  round {r} {name}: {times[name][-1]:.2f} s, exit {code}', flush=True)
    with open('/proc/loadavg') as f:
        load = ' '.join(f.read().split()[:3])
    for name, _ in commands:
        t = times[name]
        print(f'{name}: best {min(t):.2f} s, median {statistics.median(t):.2f} s ({len(t)} rounds), load {load}')


main()
