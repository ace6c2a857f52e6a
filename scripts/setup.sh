#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: does nothing when all packages are already there.
set -euo pipefail
# liblzma-dev: Debian's own liblzma, which bsdtar and Python use, kept as the
# benchmarks' second reference (the trees link our build, scripts/build-liblzma.sh).
# man-db, groff-base: the package test renders the builder's man page.
# gpgv, gnupg: check the xz-utils upstream tarball's signature (verify-signature.sh).
# libssl-dev: the Linux builder's verify checks Authenticode signatures with libcrypto.
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  googletest liblzma-dev xz-utils dpkg-dev gpgv gnupg
  wine wine64 xvfb x11-apps imagemagick fonts-wine
  icoutils python3-pil msitools wixl osslsigncode openssl libssl-dev
  libarchive-tools python3-py7zr sharutils time man-db groff-base
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q </dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
