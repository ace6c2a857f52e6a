#!/usr/bin/env bash
# run-walk-bench.sh [PACK_MIB] [ROUNDS] [SHAPE] [BEFORE_STUB]
# The figures of "Installers of tiny LZMA2 chunks" in docs/performance.md: an
# installer of PACK_MIB (default 128) MiB of one-byte LZMA2 chunks
# (bench/make-tiny-chunks.py, SHAPE default stored), extracted under Wine with
# the progress dialog shown, by this tree's stub and by BEFORE_STUB (default
# $BASE_STUB: the stub of a checkout of 573c007 built with scripts/build.sh), alternated for ROUNDS (default 3)
# rounds; then the same payload natively (extract_bench, decode-ahead on and
# off). The package is "cmd /c exit 0", so the time is the extraction's plus
# the stub's start and clean-up.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
mib=${1:-128}
rounds=${2:-3}
shape=${3:-stored}
before=${4:-${BASE_STUB:-}}
if [ ! -f "$before" ]; then
  echo "run-walk-bench: no stub to compare with (give BEFORE_STUB or set BASE_STUB: a checkout of 573c007 built with scripts/build.sh, its build/win/driver/installer-stub.exe)" >&2
  exit 2
fi
after="$root/win/driver/installer-stub.exe"
work="$root/bench-walk"
mkdir -p "$work"
archive="$work/tiny-$shape-$mib.7z"
[ -s "$archive" ] || /usr/bin/python3 "$top/bench/make-tiny-chunks.py" "$archive" "$mib" "$shape"
printf ';!@Install@!UTF-8!\nDirectory=""\nRunProgram="cmd /c exit 0"\n;!@InstallEnd@!\n' >"$work/config.txt"
cat "$after" "$work/config.txt" "$archive" >"$work/after.exe"
cat "$before" "$work/config.txt" "$archive" >"$work/before.exe"
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== $archive under Wine"
BUILD_ROOT="$root" "$top/scripts/with-wine.sh" /usr/bin/python3 "$top/bench/Alternate.py" "$rounds" "" \
  "after=wine $work/after.exe" "before=wine $work/before.exe"
echo "== natively, this tree's reader"
cmake --build "$root/native" --target extract_bench >/dev/null
"$root/native/bench/extract_bench" extract "$archive"
DECODE_AHEAD_MIB=0 "$root/native/bench/extract_bench" extract "$archive"
