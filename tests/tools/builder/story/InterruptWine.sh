#!/usr/bin/env bash
# The Windows builder interrupted while it compresses (Wine turns SIGINT into
# the console's Ctrl-C event): no temporary file is left in the output folder
# and the exit code is not 0.
set -u
top=$1 builder=$2 stub=$3 work=$4
export WINEPREFIX=${WINEPREFIX:-${BUILD_ROOT:-$top/build}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
rm -rf "$work"
mkdir -p "$work/payload" "$work/out"
# Incompressible, so the compression lasts long enough to be interrupted.
head -c 30000000 /dev/urandom > "$work/payload/noise.bin"
win() { winepath -w "$1" 2>/dev/null; }
wine "$builder" build --stub "$(win "$stub")" --payload "$(win "$work/payload")" \
  --out "$(win "$work/out/installer.exe")" </dev/null >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 1 1200); do
  ls "$work/out" | grep -q '\.archive-' && break
  sleep 0.1
done
ls "$work/out" | grep -q '\.archive-' || { echo "the build never started its archive"; cat "$work/log"; exit 1; }
kill -INT "$pid"
wait "$pid"
status=$?
left=$(ls -A "$work/out")
rm -rf "$work/payload"
if [ -n "$left" ]; then echo "left behind after Ctrl-C: $left"; exit 1; fi
if [ "$status" -eq 0 ]; then echo "exit code 0 after Ctrl-C"; exit 1; fi
echo "interrupted build: exit status $status, nothing left behind"
