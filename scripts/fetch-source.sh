#!/usr/bin/env bash
# fetch-source.sh PACKAGE DEST
# Unpacks the Debian source package PACKAGE (with Debian's patches applied) into
# DEST/PACKAGE. A deb-src entry is derived from the machine's own Debian sources,
# so every suite the machine uses (security updates included) is covered.
# Cached: does nothing when DEST/PACKAGE already holds the unpacked source.
set -euo pipefail
pkg=$1
dest=$2
if [ -f "$dest/$pkg/.fetched" ]; then exit 0; fi

srclist=/etc/apt/sources.list.d/project-deb-src.sources
if [ ! -f "$srclist" ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$srclist.tmp"
  else
    grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
      | sed -e 's/^deb /deb-src /' > "${srclist%.sources}.list.tmp"
    mv "${srclist%.sources}.list.tmp" "${srclist%.sources}.list"
    : > "$srclist.tmp"
  fi
  mv "$srclist.tmp" "$srclist"
  DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/src-$pkg.XXXXXX")
trap 'rm -rf "$work"' EXIT
( cd "$work" && apt-get source -q "$pkg" </dev/null >/dev/null 2>&1 ) || {
  # the package lists may be stale: refresh once and retry
  DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
  ( cd "$work" && apt-get source -q "$pkg" </dev/null )
}
dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n 1)
[ -n "$dir" ] || { echo "fetch-source: no source tree for $pkg" >&2; exit 1; }
mkdir -p "$dest"
rm -rf "$dest/$pkg"
mv "$dir" "$dest/$pkg"
touch "$dest/$pkg/.fetched"
