#!/usr/bin/env bash
# bench/run.sh [WORKDIR]
# The benchmark suite: prints every figure of docs/performance.md, each as a
# ratio against a reference measured in the same run.
#   1-8. building and extracting a realistic payload on every core
#        (bench/Suite.py: build time and size, extraction against liblzma
#        5.4.1 and 5.8.1 decoding one block, against bsdtar and py7zr, peak
#        memory, end to end under Wine, a model for more cores)
#   9-11. one big file under Wine against xz -T1 -dc and natively against
#        liblzma, 10,000 small files under Wine against bsdtar with Wine server
#        requests per file, and the plot of extraction time against cores
#        (bench/Figures.py)
#   then the stub's added start-up cost under Wine and the stub's size.
# Settings (environment): PAYLOAD_MIB (default 1024), ROUNDS, BUILD_ROUNDS,
# PY7ZR_ROUNDS (default 0 here: py7zr alone takes minutes on 1 GiB), BUILD_FLAGS,
# ONE_BLOCK_FLAGS, DECODE_AHEAD_MIB, WINE_E2E, BIG_MIB (256), SMALL_FILES
# (10000), FIGURES (9 10 11), STARTUP_PAIRS (default 20; 0 leaves the start-up
# bench out): see bench/Suite.py and bench/Figures.py. The payloads and
# installers stay in WORKDIR for later runs. A quick check of the whole chain:
#   PAYLOAD_MIB=32 BIG_MIB=32 SMALL_FILES=1000 ROUNDS=1 STARTUP_PAIRS=0 bench/run.sh /tmp/bench-quick
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
work=${1:-$root/bench}
mkdir -p "$work"
export PY7ZR_ROUNDS=${PY7ZR_ROUNDS:-0}
# The plot of figure 11; the figures are printed without it.
if ! /usr/bin/python3 -c 'import matplotlib' 2>/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends python3-matplotlib >/dev/null ||
    echo "python3-matplotlib could not be installed: no plot"
fi
cmake --build "$root/native" --target extract_bench raw_decode raw_decode_system installer-builder pack_table >/dev/null
cmake --build "$root/win" --target installer-stub >/dev/null

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 "$top/bench/Suite.py" "$root" "$work"
/usr/bin/python3 "$top/bench/Figures.py" "$root" "$work"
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
