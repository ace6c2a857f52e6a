#!/usr/bin/env bash
# build-liblzma-mingw-small.sh: builds the stub's liblzma for x86_64-w64-mingw32:
# decoders only, size-optimised (--enable-small), Win32 threads, static, from
# the same xz-utils source as build-liblzma-mingw.sh (the full library with
# encoders stays for the builder and the tests), into $lzma_mingw_small.
# Cached: does nothing when it is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
. "$top/scripts/liblzma-version.sh"
prefix=$lzma_mingw_small
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/include/lzma.h" ]; then exit 0; fi
"$top/scripts/fetch-xz-utils.sh"
echo "build-liblzma: liblzma $lzma_version for the stub (decoders only, small) into $prefix"
build=$prefix.build
rm -rf "$build" "$prefix"
log=$prefix.log
: >"$log"
step_log "$log"
mkdir -p "$build"
# Threads stay on (Win32 "vista" API, no winpthread): the size-optimised CRC
# tables are built on first use behind a once-flag, and the reader decodes on
# more than one thread. The lzip and MicroLZMA decoders are never used by a 7z
# reader.
( cd "$build" && "$lzma_src/configure" -q --host=x86_64-w64-mingw32 \
    --prefix="$prefix" --disable-shared --enable-static --enable-small \
    --disable-encoders --disable-microlzma --disable-lzip-decoder \
    --enable-threads=vista --disable-nls \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
    --disable-lzma-links --disable-scripts --disable-doc \
    CFLAGS="-Os -ffunction-sections" >>"$log" 2>&1
  make -s -C src/liblzma -j2 >>"$log" 2>&1
  make -s -C src/liblzma install >>"$log" 2>&1 )
test -f "$prefix/lib/liblzma.a"
rm -rf "$build"
