#!/usr/bin/env bash
# fetch-xz-utils.sh: unpacks the xz-utils source package named in
# liblzma-version.sh (Debian's patches applied) into $lzma_src, after checking
# the upstream tarball's signature with the key the package ships
# (debian/upstream/signing-key.asc). Fails loudly when it does not verify.
# Cached: does nothing when $lzma_src already holds the unpacked source.
#
# The package comes from a newer Debian suite than the machine's own. Its
# deb-src entry (derived from the machine's Debian sources: same mirrors and
# keyring, only the suite differs) lives in an apt configuration of its own
# under build/deps, not in /etc/apt: a source-only entry there would still make
# every `apt-get source` on the machine pick that suite's newer sources, and no
# binary package can ever come from it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
. "$top/scripts/liblzma-version.sh"
dest=$lzma_src
if [ -f "$dest/.fetched" ]; then exit 0; fi

aptdir=$lzma_deps/apt-$xz_suite
mkdir -p "$aptdir/lists/partial" "$aptdir/sources.list.d"
entry=$aptdir/sources.list.d/$xz_suite-src
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  # The stanzas that carry the machine's own suite (not -updates or -security).
  awk -v own="$codename" -v suite="$xz_suite" '
    BEGIN { RS = ""; ORS = "\n\n" }
    {
      n = split($0, lines, "\n"); keep = 0; out = ""
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^Suites:/) {
          m = split(lines[i], w, /[ \t]+/)
          for (j = 2; j <= m; j++) if (w[j] == own) keep = 1
          lines[i] = "Suites: " suite
        } else if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
        else if (lines[i] ~ /^Components:/) lines[i] = "Components: main"
        out = out lines[i] "\n"
      }
      if (keep) printf "%s\n", out
    }' /etc/apt/sources.list.d/debian.sources >"$entry.sources.tmp"
  mv "$entry.sources.tmp" "$entry.sources"
else
  grep -h "^deb [^ ]* $codename " /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
    | awk -v suite="$xz_suite" '{ print "deb-src", $2, suite, "main" }' >"$entry.list.tmp"
  mv "$entry.list.tmp" "$entry.list"
fi
grep -q . "$entry".* || { echo "fetch-xz-utils: no Debian $codename source found in /etc/apt to derive the $xz_suite entry from" >&2; exit 1; }

apt_opts=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$aptdir/sources.list.d"
  -o Dir::State::Lists="$aptdir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Sandbox::User=root)
download=$dest.download
rm -rf "$download"
mkdir -p "$download"
echo "fetch-xz-utils: xz-utils $xz_source_version from Debian $xz_suite's sources"
apt-get "${apt_opts[@]}" update </dev/null >/dev/null
( cd "$download" && apt-get "${apt_opts[@]}" source --download-only "xz-utils=$xz_source_version" </dev/null >/dev/null )

orig=$download/xz-utils_$lzma_version.orig.tar.xz
dsc=$download/xz-utils_$xz_source_version.dsc
tar -xJf "$download/xz-utils_$xz_source_version.debian.tar.xz" -C "$download" debian/upstream/signing-key.asc
"$top/scripts/verify-signature.sh" "$download/debian/upstream/signing-key.asc" "$orig" "$orig.asc"

work=$(mktemp -d "$lzma_deps/src/xz-utils.XXXXXX")
trap 'rm -rf "$work"' EXIT
# (Its note that the .dsc's own signature cannot be checked is expected: no
# Debian developer keyring here; apt has checked the files against the suite's
# signed index, and the upstream signature was checked above.)
dpkg-source -q -x "$dsc" "$work/xz-utils" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
rm -rf "$dest"
mv "$work/xz-utils" "$dest"
touch "$dest/.fetched"
