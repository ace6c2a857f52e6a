#!/usr/bin/env bash
# run-startup-bench.sh [PAIRS]             the stub's added start-up cost under Wine
# run-startup-bench.sh --breakdown [ROUNDS] where that time goes, by subtraction:
#     empty programs with the stub's imports, the package alone, and installers
#     cut short after the archive open and after the extraction, all alternated
# run-startup-bench.sh --trace [ROUNDS]    a timeline of both processes from Wine's
#     own trace (+timestamp, +loaddll, +relay limited to a few calls), as medians
#     of the segments between those calls
# Builds startup_bench in $BUILD_ROOT/win and runs it under Wine (prefix and
# wineserver of scripts/with-wine.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
mode=figure
case "${1:-}" in
  --breakdown) mode=breakdown; shift ;;
  --trace) mode=trace; shift ;;
esac
cmake --build "$root/win" --target startup_bench >/dev/null
bench="$root/win/bench/startup_bench.exe"
work="$root/bench-startup"
mkdir -p "$work"

case $mode in
figure)
  exec env BUILD_ROOT="$root" "$top/scripts/with-wine.sh" wine "$bench" "${1:-20}"
  ;;

breakdown)
  # Programs that return at once, each importing one more DLL (a call that
  # never runs keeps the import) up to the stub's import table, then SHELL32,
  # and one with the stub's imports that also enumerates the windows once as
  # the hand-off does.
  cat >"$work/empty.c" <<'EOF'
#include <windows.h>
#include <oleauto.h>
#include <shellapi.h>
volatile int never = 0;
static BOOL CALLBACK Next(HWND window, LPARAM data) { (void)window; (void)data; return TRUE; }
int WINAPI wWinMain(HINSTANCE a, HINSTANCE b, LPWSTR c, int d) {
  (void)a; (void)b; (void)c; (void)d; (void)Next;
#ifdef WITH_USER32
  if (never) MessageBoxW(0, 0, 0, 0);
#endif
#ifdef WITH_OLEAUT32
  if (never) SysStringLen(0);
#endif
#ifdef WITH_SHELL32
  if (never) ShellExecuteExW(0);
#endif
#ifdef WITH_ENUMWINDOWS
  EnumWindows(Next, 0);
#endif
  return 0;
}
EOF
  cc="x86_64-w64-mingw32-gcc-posix -Os -municode -mwindows -s -static"
  $cc -o "$work/empty-base.exe" "$work/empty.c"
  $cc -DWITH_USER32 -o "$work/empty-user32.exe" "$work/empty.c" -luser32
  $cc -DWITH_USER32 -DWITH_OLEAUT32 -o "$work/empty-oleaut32.exe" "$work/empty.c" -luser32 -loleaut32
  $cc -DWITH_USER32 -DWITH_OLEAUT32 -DWITH_SHELL32 -o "$work/empty-shell32.exe" "$work/empty.c" \
    -luser32 -loleaut32 -lshell32
  $cc -DWITH_USER32 -DWITH_OLEAUT32 -DWITH_ENUMWINDOWS -o "$work/empty-enumwindows.exe" \
    "$work/empty.c" -luser32 -loleaut32
  # Wine's drive Z: is the Unix root.
  exec env BUILD_ROOT="$root" "$top/scripts/with-wine.sh" wine "$bench" --breakdown "${1:-20}" \
    "Z:${work//\//\\}"
  ;;

trace)
  log="$work/trace.log"
  calls='kernel32.CreateProcessW;kernel32.WaitForSingleObject;kernel32.ExitProcess;kernel32.SetDefaultDllDirectories;user32.EnumWindows'
  cat >"$work/trace-run.sh" <<EOF
#!/usr/bin/env bash
set -u
key='HKCU\\Software\\Wine\\Debug'
wine reg add "\$key" /v RelayInclude /d '$calls' /f >/dev/null 2>&1
WINEDEBUG=+timestamp,+loaddll,+relay wine '$bench' --timeline '${1:-10}' 2>'$log'
status=\$?
wine reg delete "\$key" /v RelayInclude /f >/dev/null 2>&1
exit \$status
EOF
  chmod +x "$work/trace-run.sh"
  BUILD_ROOT="$root" "$top/scripts/with-wine.sh" "$work/trace-run.sh"
  python3 - "$log" <<'EOF'
# Splits the trace into the bench's rounds (one CreateProcessW of the bench each)
# and measures, per round, the segments between the traced calls of the bench,
# the started program and (for the installer) the package it starts.
import re, statistics, sys
line = re.compile(r'^(\d+\.\d+):([0-9a-f]+):(.*)$')
events = []
for text in open(sys.argv[1], errors='replace'):
    m = line.match(text.rstrip('\n'))
    if m:
        events.append((float(m.group(1)) * 1000.0, m.group(2), m.group(3)))
bench = next(tid for t, tid, s in events if s.startswith('Call KERNEL32.CreateProcessW'))
rounds, current = [], None
for e in events:
    if e[1] == bench and e[2].startswith('Call KERNEL32.CreateProcessW'):
        current = {'name': 'installer' if '-y' in e[2] else 'probe', 'events': []}
        rounds.append(current)
    if current is not None:
        current['events'].append(e)
segments = {}
for r in rounds[2:]:  # the first round of each is not kept by the bench either
    ev = r['events']
    def at(pred, after=-1.0):
        for t, tid, s in ev:
            if t >= after and pred(tid, s):
                return t
        raise LookupError
    start = ev[0][0]
    ended = at(lambda tid, s: tid == bench and s.startswith('Ret  KERNEL32.WaitForSingleObject'))
    child = next(tid for t, tid, s in ev if tid != bench)
    mapped = at(lambda tid, s: tid == child and 'build_module Loaded' in s)
    seg = {'whole run, as the bench sees it': ended - start,
           'bench CreateProcessW until the exe is mapped': mapped - start}
    if r['name'] == 'probe':
        gone = at(lambda tid, s: tid == child and s.startswith('Call KERNEL32.ExitProcess'))
        seg['mapped -> ExitProcess (DLLs, attach, its work)'] = gone - mapped
        seg['ExitProcess -> the bench sees the end'] = ended - gone
    else:
        entry = at(lambda tid, s: tid == child and s.startswith('Call KERNEL32.SetDefaultDllDirectories'))
        spawn = at(lambda tid, s: tid == child and s.startswith('Call KERNEL32.CreateProcessW'))
        spawned = at(lambda tid, s: tid == child and s.startswith('Ret  KERNEL32.CreateProcessW'))
        enum_in = at(lambda tid, s: tid == child and s.startswith('Call user32.EnumWindows'))
        enum_out = at(lambda tid, s: tid == child and s.startswith('Ret  user32.EnumWindows'))
        package = next(tid for t, tid, s in ev if tid not in (bench, child))
        p_mapped = at(lambda tid, s: tid == package and 'build_module Loaded' in s)
        p_gone = at(lambda tid, s: tid == package and s.startswith('Call KERNEL32.ExitProcess'))
        woke = at(lambda tid, s: tid == child and s.startswith('Ret  KERNEL32.WaitForSingleObject'), p_gone)
        gone = at(lambda tid, s: tid == child and s.startswith('Call KERNEL32.ExitProcess'), woke)
        seg['stub: mapped -> entry (its DLLs, attach)'] = entry - mapped
        seg['stub: entry -> CreateProcessW (config, folder, extraction)'] = spawn - entry
        seg['stub: CreateProcessW of the package'] = spawned - spawn
        seg['stub: first EnumWindows (beside the package)'] = enum_out - enum_in
        seg['package: mapped -> ExitProcess'] = p_gone - p_mapped
        seg['stub: package gone -> its wait returns'] = woke - p_gone
        seg['stub: wait returns -> ExitProcess (folder removal)'] = gone - woke
        seg['stub: ExitProcess -> the bench sees the end'] = ended - gone
    for k, v in seg.items():
        segments.setdefault(r['name'], {}).setdefault(k, []).append(v)
print('timeline under Wine trace (ms; the trace itself slows every step)')
for name, seg in segments.items():
    print('%s, %d rounds' % (name, len(seg['whole run, as the bench sees it'])))
    for k, v in seg.items():
        print('  %-60s median %6.1f  min %6.1f' % (k, statistics.median(v), min(v)))
EOF
  ;;
esac
