#!/usr/bin/env bash
# screenshot-dialog.sh [OUT.png]: draws the progress dialog of a real installer
# run into docs/progress-dialog.png (or OUT.png). Builds an installer from the
# built stub and an archive of many small stored files (so the dialog stays up
# for a few seconds), runs it under Wine's virtual desktop (Wine then draws the
# caption and frame itself) on a private Xvfb display, grabs the screen with xwd
# while it runs and keeps a frame from the middle of the extraction, cropped to
# the dialog.
# Needs a built Windows tree: BUILD_ROOT=/path/to/build scripts/screenshot-dialog.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$top/build}
out=${1:-$top/docs/progress-dialog.png}
stub="$build/win/driver/installer-stub.exe"
[ -f "$stub" ] || { echo "missing $stub (build the Windows tree first)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${KEEP_FRAMES:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# A prefix of its own: the virtual-desktop setting must not reach the test prefix.
export WINEPREFIX="$build/wineprefix-screenshot"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
if [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
fi
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
wineserver -w

# 3000 stored files of 4 KiB: a few seconds of extraction under Wine.
/usr/bin/python3 - "$work/payload.7z" <<'PY'
import os, sys, tempfile, py7zr
with tempfile.TemporaryDirectory() as d:
    with py7zr.SevenZipFile(sys.argv[1], "w", filters=[{"id": py7zr.FILTER_COPY}]) as a:
        block = bytes(range(256)) * 16
        for i in range(3000):
            p = os.path.join(d, "f%d" % i)
            with open(p, "wb") as f:
                f.write(block)
            a.write(p, "files/f%d.bin" % i)
PY
# The package to start does not exist; with a RunProgram config and the -y
# switch the failure to start it shows no box that could be caught instead.
printf ';!@Install@!UTF-8!\nRunProgram="none.exe"\n;!@InstallEnd@!\n' >"$work/config.txt"
cat "$stub" "$work/config.txt" "$work/payload.7z" >"$work/Setup.exe"

wine "$work/Setup.exe" -y </dev/null >/dev/null 2>&1 &
installer=$!
# Grab the screen every few tenths of a second while the installer runs; the
# frames that show something (trimmed wider than a few pixels) are the dialog.
# The middle one of them is taken: the caption then shows a percentage.
i=0
while kill -0 "$installer" 2>/dev/null && [ $i -lt 100 ]; do
  xwd -root -display "$DISPLAY" -silent | convert xwd:- -trim +repage "png:$work/frame-$i.png" 2>/dev/null || true
  i=$((i + 1))
  sleep 0.2
done
kill "$installer" 2>/dev/null || true
frames=()
for f in $(ls "$work"/frame-*.png 2>/dev/null | sort -t- -k2 -n); do
  w=$(identify -format '%w' "$f" 2>/dev/null || echo 0)
  [ "$w" -gt 200 ] && frames+=("$f")
done
[ ${#frames[@]} -gt 0 ] || { echo "the dialog was never seen" >&2; exit 1; }
cp "${frames[$(( ${#frames[@]} / 2 ))]}" "$out"
echo "wrote $out"
