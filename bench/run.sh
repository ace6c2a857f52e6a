#!/usr/bin/env bash
# bench/run.sh [WORKDIR]
# The benchmark suite: prints every figure of docs/performance.md, each as a
# ratio against a reference measured in the same run.
#   1-8. building and extracting a realistic payload on every core
#        (bench/Suite.py: build time and size, extraction against liblzma
#        5.4.1 and 5.8.1 decoding one block, against bsdtar and py7zr, peak
#        memory, end to end under Wine, a model for more cores)
#   then the stub's added start-up cost under Wine and the stub's size.
# Settings (environment): PAYLOAD_MIB (default 1024), ROUNDS, BUILD_ROUNDS,
# PY7ZR_ROUNDS, BUILD_FLAGS, ONE_BLOCK_FLAGS, DECODE_AHEAD_MIB, WINE_E2E,
# STARTUP_PAIRS (default 20; 0 leaves the start-up bench out): see
# bench/Suite.py. The payload and installers stay in WORKDIR for later runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
work=${1:-$root/bench}
mkdir -p "$work"
cmake --build "$root/native" --target extract_bench raw_decode raw_decode_system installer-builder >/dev/null
cmake --build "$root/win" --target installer-stub >/dev/null

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 "$top/bench/Suite.py" "$root" "$work"
echo "-- start-up under Wine"
pairs=${STARTUP_PAIRS:-20}
if [ "$pairs" = 0 ]; then
  echo "not measured (STARTUP_PAIRS=0)"
elif [ -x "$top/bench/run-startup-bench.sh" ]; then
  BUILD_ROOT="$root" "$top/bench/run-startup-bench.sh" "$pairs" || echo "start-up bench failed"
fi
echo "-- stub size"
python3 "$top/bench/StubSize.py" "$root/win/driver/installer-stub.exe" "$root/win/driver/installer-stub.map"
echo "== done $(date -u '+%H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
