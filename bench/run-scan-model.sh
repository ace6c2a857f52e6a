#!/usr/bin/env bash
# bench/run-scan-model.sh [ROUNDS]: the stub and the write bench on the model of
# on-access scanning (bench/ScanModel.c over libfuse3, mounted over the Wine
# prefix's TEMP), against no model and against the model holding nothing (its
# own cost), in alternated rounds (bench/ScanFigures.py). Not run by CI: it
# installs Debian's fuse3 and libfuse3-dev itself when they are missing, and
# needs /dev/fuse (there for root on these machines).
# The payload is figure 10's 10,000 small files (SMALL_FILES), made once in
# WORKDIR (default BUILD_ROOT/scan-model). The installers are the same payload
# and config built by this tree's builder with --stub of this tree and, when
# BEFORE_STUB names one (e.g. an earlier commit's build), with that stub too:
# the first figure is then that stub's time over this one's. WRITE_THREADS (4)
# is the write bench's N.
#   BEFORE_STUB=/path/to/old/installer-stub.exe bench/run-scan-model.sh 3
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
work=${WORKDIR:-$root/scan-model}
rounds=${1:-3}
count=${SMALL_FILES:-10000}
threads=${WRITE_THREADS:-4}
mkdir -p "$work"

if ! command -v fusermount3 >/dev/null || ! pkg-config --exists fuse3 2>/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends fuse3 libfuse3-dev pkg-config >/dev/null
fi
cc -O2 -Wall -Wextra -o "$work/scan_model" "$top/bench/ScanModel.c" $(pkg-config --cflags --libs fuse3)
cmake --build "$root/native" --target installer-builder >/dev/null
cmake --build "$root/win" --target installer-stub write_bench >/dev/null

small="$work/small-$count"
/usr/bin/python3 -c "import sys; sys.path.insert(0, '$top/bench'); import Figures; Figures.make_small_files('$small', $count)"
[ -f "$small.pack" ] || /usr/bin/python3 "$top/bench/PackTree.py" "$small" "$small.pack" >/dev/null
printf 'Progress="no"\nDirectory=""\nRunProgram="cmd.exe /c exit 0"\n' >"$work/config.txt"
builder="$root/native/tools/installer-builder"
build() { "$builder" build --stub "$1" --payload "$small" --config "$work/config.txt" --out "$2" -q; }

sides=()
if [ -n "${BEFORE_STUB:-}" ]; then
  build "$BEFORE_STUB" "$work/small-before.exe"
  sides+=("stub before=wine $work/small-before.exe -y")
fi
build "$root/win/driver/installer-stub.exe" "$work/small-this.exe"
sides+=("stub=wine $work/small-this.exe -y")
pack="Z:$(echo "$small.pack" | tr / '\\')"
bench="$root/win/bench/write_bench.exe"
sides+=("write 1=wine $bench '$pack' 1 1" "write $threads=wine $bench '$pack' $threads $threads")

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
BUILD_ROOT="$root" "$top/scripts/with-wine.sh" /usr/bin/python3 "$top/bench/ScanFigures.py" "$rounds" "$work" "${sides[@]}"
