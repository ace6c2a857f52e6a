#!/usr/bin/env bash
# bench/run.sh [WORKDIR]
# The benchmark suite: prints every figure of docs/performance.md, each as a
# ratio against a reference measured in the same run.
#   1. several blocks (4 LZMA2 folders): whole extraction / sum of the folders
#      decoded alone, one after the other; then the same with other
#      decode-ahead limits, with the peak memory of each (the trade-off)
#   2. one block: our reader / liblzma's raw decoder on the same stream
#   3. to disk: our reader / bsdtar on both archives
#   4. the stub's added start-up cost under Wine (e2e start-up bench, when built)
#   5. peak memory extracting a 1 GiB payload: one block (64 MiB dictionary)
#      and 16 blocks (8 MiB dictionaries, so two decoders run at once)
#   6. the stub's size, stripped, and what takes the space
# Sizes: BLOCK_MIB (default 64) per block, SINGLE_MIB (256), BIG_MIB (1024).
# Archives are kept in WORKDIR for later runs (delete them to remake).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
work=${1:-$root/bench}
block_mib=${BLOCK_MIB:-64}
single_mib=${SINGLE_MIB:-256}
big_mib=${BIG_MIB:-1024}
mkdir -p "$work"
cmake --build "$root/native" --target extract_bench >/dev/null
bench="$root/native/bench/extract_bench"

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "-- 1. several blocks"
blocks="$work/blocks-4x$block_mib.7z"
[ -s "$blocks" ] || "$bench" make-blocks "$blocks" 4 "$block_mib" 64 0
"$bench" blocks "$blocks"
"$bench" memory "$blocks"
for mib in ${AHEAD_CURVE:-0 16 40 64}; do
  echo "   decode-ahead limit $mib MiB:"
  DECODE_AHEAD_MIB=$mib BENCH_ROUNDS=3 "$bench" blocks "$blocks"
  DECODE_AHEAD_MIB=$mib "$bench" memory "$blocks"
done
echo "-- 2. one block"
single="$work/mixed-$single_mib.7z"
[ -s "$single" ] || "$bench" make "$single" "$single_mib" 16 0
"$bench" null "$single"
echo "-- 3. to disk, against bsdtar"
"$bench" disk "$single" "$work/out"
"$bench" disk "$blocks" "$work/out"
echo "-- 4. start-up under Wine"
if [ -x "$top/bench/run-startup-bench.sh" ] && [ -d "$root/win" ]; then
  "$top/bench/run-startup-bench.sh" || echo "start-up bench failed"
else
  echo "not measured (no start-up bench in this tree)"
fi
echo "-- 5. peak memory, ${big_mib} MiB payload"
big="$work/big-$big_mib.7z"
[ -s "$big" ] || "$bench" make "$big" "$big_mib" 64 0 no-noise
"$bench" memory "$big"
big_blocks="$work/big-blocks-16x$((big_mib / 16)).7z"
[ -s "$big_blocks" ] || "$bench" make-blocks "$big_blocks" 16 $((big_mib / 16)) 8 0
"$bench" memory "$big_blocks"
echo "-- 6. stub size"
if [ -f "$root/win/driver/installer-stub.exe" ]; then
  cmake --build "$root/win" --target installer-stub >/dev/null
  python3 "$top/bench/StubSize.py" "$root/win/driver/installer-stub.exe" "$root/win/driver/installer-stub.map"
else
  echo "no Windows tree in $root"
fi
echo "== done $(date -u '+%H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
