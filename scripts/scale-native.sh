#!/usr/bin/env bash
# scale-native.sh [WORKDIR]: the trees of the scale rows in docs/reliability.md
# (10,000 small files in 100 folders; a tree 30 folders deep; 100,000 small files
# in one folder), packed by bsdtar and extracted natively by our reader with the
# stub's item-path rules (tests/archive/TreeExtract.cpp) into a Linux folder.
# The rows under Wine measure Wine's file creation as much as the stub; these
# figures are the stub's own part.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$top/build}/native
work=${1:-${BUILD_ROOT:-$top/build}/scale}
cmake --build "$build" --target tree_extract >/dev/null
rm -rf "$work"
mkdir -p "$work"
cd "$work"
python3 - <<'PY'
import os
for i in range(10000):
    d = "many/d%02d" % (i // 100)
    os.makedirs(d, exist_ok=True)
    open("%s/f%04d.txt" % (d, i % 100), "w", newline="").write("file %d\r\n" % i)
at = "deep"
for level in range(1, 31):
    at += "/level%02d" % level
    os.makedirs(at, exist_ok=True)
    open(at + "/here.txt", "w").write("depth %d" % level)
os.makedirs("flat", exist_ok=True)
for i in range(100000):
    open("flat/f%06d.txt" % i, "w", newline="").write("file %d\r\n" % i)
PY
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for tree in many deep flat; do
  (cd "$tree" && bsdtar -a -cf "../$tree.7z" .)
  printf '%s (archive %s bytes): ' "$tree" "$(stat -c %s "$tree.7z")"
  "$build/tests/archive/tree_extract" "$tree.7z" "out-$tree"
done
