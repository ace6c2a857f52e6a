#!/usr/bin/env bash
# build-liblzma-native.sh: builds a static liblzma for this machine (position-
# independent, POSIX threads) from the xz-utils source package named in
# liblzma-version.sh into $lzma_native, for the native tree, the benchmarks and
# the fuzz targets. (Debian's own liblzma-dev stays installed: bsdtar and Python
# use it, and the benchmarks keep it as a second reference.)
# Cached: does nothing when it is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
. "$top/scripts/liblzma-version.sh"
prefix=$lzma_native
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/lib/cmake/liblzma/liblzma-config.cmake" ]; then exit 0; fi
"$top/scripts/fetch-xz-utils.sh"
echo "build-liblzma: liblzma $lzma_version for this machine into $prefix"
build=$prefix.build
rm -rf "$build" "$prefix"
log=$prefix.log
: >"$log"
step_log "$log"
cmake -S "$lzma_src" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DXZ_NLS=OFF \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_INSTALL_LIBDIR=lib >>"$log" 2>&1
cmake --build "$build" --target liblzma -j2 >>"$log" 2>&1
cmake --install "$build" --component liblzma_Development >>"$log" 2>&1
test -f "$prefix/lib/liblzma.a"
rm -rf "$build"
