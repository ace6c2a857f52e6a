#!/usr/bin/env bash
# The xz-utils download is checked against its upstream signature: the real
# tarball verifies, and a copy with one byte changed fails loudly, naming the file.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/liblzma-version.sh"
download=$lzma_src.download
orig=$download/xz-utils_$lzma_version.orig.tar.xz
key=$download/debian/upstream/signing-key.asc
if [ ! -f "$orig" ] || [ ! -f "$key" ]; then
  echo "no xz-utils download in $download (scripts/fetch-xz-utils.sh keeps it)"; exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$top/scripts/verify-signature.sh" "$key" "$orig" "$orig.asc"

bad=$work/flipped.orig.tar.xz
cp "$orig" "$bad"
byte=$(od -An -tu1 -j 4096 -N1 "$bad" | tr -d ' ')
printf "\\$(printf '%03o' $(( byte ^ 1 )))" | dd of="$bad" bs=1 seek=4096 conv=notrunc status=none
if "$top/scripts/verify-signature.sh" "$key" "$bad" "$orig.asc" >"$work/out" 2>&1; then
  echo "FAIL: a tarball with a changed byte verified"; exit 1
fi
cat "$work/out"
grep -q "BAD SIGNATURE: $bad " "$work/out" || { echo "FAIL: the failure does not name $bad"; exit 1; }
echo "PASS"
