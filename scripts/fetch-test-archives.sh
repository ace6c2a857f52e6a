#!/usr/bin/env bash
# fetch-test-archives.sh DEST
# Puts the 7z read-test archives of libarchive's Debian source package into
# DEST, uudecoded and named by what they hold (copy.7z, bcj2_lzma2_1.7z, ...). The source package is fetched once into
# the shared source cache of the build tree (SOURCE_CACHE, default build/deps/src)
# and never committed. Idempotent: archives already decoded are kept.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: fetch-test-archives.sh DEST}
cache=${SOURCE_CACHE:-$top/build/deps/src}
"$top/scripts/fetch-source.sh" libarchive "$cache"
testdir="$cache/libarchive/libarchive/test"
mkdir -p "$dest"
found=0
for uu in "$testdir"/test_read_format_7z*.7z.uu; do
  [ -e "$uu" ] || continue
  found=$((found + 1))
  name=$(basename "$uu" .uu | sed -E 's/^test_read_format_7z[a-z]*_//')
  [ -s "$dest/$name" ] && continue
  # The name inside the .uu file may differ from the file's own: decode to ours.
  uudecode -o "$dest/$name.part" "$uu"
  mv "$dest/$name.part" "$dest/$name"
done
if [ "$found" -eq 0 ]; then
  echo "fetch-test-archives: no 7z test archives in $testdir" >&2
  exit 1
fi
touch "$dest/.complete"
