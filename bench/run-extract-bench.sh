#!/usr/bin/env bash
# run-extract-bench.sh [WORKDIR]
# Builds the native tree's extract_bench and prints the extraction figures of
# docs/performance.md: (1) our reader against liblzma's raw decoder, to a null
# sink, on a 256 MiB one-block LZMA2 archive of mixed data; (2) the same archive
# to disk, our reader against bsdtar; (3) peak memory while extracting a 1 GiB
# payload with a 64 MiB dictionary. Needs about 2.5 GiB of disk in WORKDIR.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$top/build}/native
work=${1:-${BUILD_ROOT:-$top/build}/bench}
cmake --build "$build" --target extract_bench >/dev/null
bench="$build/bench/extract_bench"
mkdir -p "$work"
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
[ -s "$work/mixed-256.7z" ] || "$bench" make "$work/mixed-256.7z" 256 16 0
"$bench" null "$work/mixed-256.7z"
"$bench" disk "$work/mixed-256.7z" "$work/out"
[ -s "$work/big-1024.7z" ] || "$bench" make "$work/big-1024.7z" 1024 64 0 no-noise
"$bench" memory "$work/big-1024.7z"
