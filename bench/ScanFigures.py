#!/usr/bin/python3
"""ScanFigures.py ROUNDS WORKDIR NAME=COMMAND...: each COMMAND (a Wine command
line, run through sh -c) timed with the on-access scanning model
(bench/ScanModel.c) mounted over the Wine prefix's TEMP and without it, in
alternated rounds: each round runs every COMMAND without the model, with the
model holding nothing (its own cost) and with the model's default hold (2 ms +
2 ms a MiB a written file), mounting and unmounting the model between the
settings. Prints the best and median wall time of each, the model's cost and,
for every later COMMAND, the first COMMAND's time over its own in the same
round (the median of those speed-ups). A command that prints write_bench's
"write ... delete ..." line has those times reported as well. Run by
bench/run-scan-model.sh inside scripts/with-wine.sh; WORKDIR holds scan_model."""
import os
import re
import statistics
import subprocess
import sys
import time

SETTINGS = [('no model', None), ('model 0+0 ms', ('0', '0')), ('model 2 ms+2 ms/MiB', ('2', '2'))]


def load():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


def temp_folder():
    out = subprocess.run(['wine', 'cmd', '/c', 'echo', '%TEMP%'], capture_output=True, text=True).stdout.strip()
    path = subprocess.run(['winepath', '-u', out], capture_output=True, text=True).stdout.strip()
    return os.path.realpath(path)


def mounted(folder):
    with open('/proc/mounts') as f:
        return any(line.split()[1] == folder for line in f)


class Model:
    def __init__(self, program, folder, hold):
        self.folder = folder
        self.proc = None
        if hold is None:
            return
        self.proc = subprocess.Popen([program, f'--hold-ms={hold[0]}', f'--ms-per-mib={hold[1]}', folder, '-f'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if mounted(folder):
                return
            time.sleep(0.05)
        self.close()
        sys.exit('scan_model did not mount')

    def close(self):
        if self.proc is None:
            return
        if subprocess.run(['fusermount3', '-u', self.folder], stderr=subprocess.DEVNULL).returncode != 0:
            subprocess.run(['fusermount3', '-u', '-z', self.folder], check=False)
        self.proc.wait(timeout=60)
        self.proc = None


def main():
    if len(sys.argv) < 4:
        sys.exit('usage: ScanFigures.py ROUNDS WORKDIR NAME=COMMAND...')
    rounds, work = int(sys.argv[1]), sys.argv[2]
    commands = [a.split('=', 1) for a in sys.argv[3:]]
    program = os.path.join(work, 'scan_model')
    subprocess.run(['wine', 'cmd', '/c', 'exit', '0'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    folder = temp_folder()
    if mounted(folder):
        sys.exit(f'{folder} is already a mount point')
    wall = {(s, n): [] for s, _ in SETTINGS for n, _ in commands}
    phases = {}
    for r in range(rounds):
        for setting, hold in SETTINGS:
            model = Model(program, folder, hold)
            try:
                for name, command in commands:
                    start = time.monotonic()
                    out = subprocess.run(command, shell=True, capture_output=True, text=True)
                    seconds = time.monotonic() - start
                    if out.returncode != 0:
                        sys.exit(f'{name} failed ({out.returncode}) with {setting}: {out.stdout[-400:]} '
                                 f'{out.stderr[-800:]}')
                    wall[(setting, name)].append(seconds)
                    m = re.search(r'write ([0-9.]+) s .*delete ([0-9.]+) s', out.stdout)
                    if m:
                        phases.setdefault((setting, name), []).append((float(m.group(1)), float(m.group(2))))
                    print(f'  round {r} {setting}, {name}: {seconds:.2f} s {out.stdout.strip()}', flush=True)
            finally:
                model.close()
    print(f'{rounds} rounds, load {load()}')
    first = commands[0][0]
    for setting, _ in SETTINGS:
        print(f'  {setting}:')
        for name, _ in commands:
            t = wall[(setting, name)]
            line = f'    {name}: best {min(t):.2f} s, median {statistics.median(t):.2f} s'
            if (setting, name) in phases:
                w = [p[0] for p in phases[(setting, name)]]
                d = [p[1] for p in phases[(setting, name)]]
                line += f' (write median {statistics.median(w):.3f} s, delete median {statistics.median(d):.3f} s)'
            if setting != SETTINGS[0][0]:
                cost = statistics.median(a / b for a, b in zip(t, wall[(SETTINGS[0][0], name)]))
                line += f'; against no model: {cost:.2f}'
            if name != first:
                speedup = statistics.median(a / b for a, b in zip(wall[(setting, first)], t))
                line += f'; {first} over this: {speedup:.2f}'
            print(line)


main()
