#!/usr/bin/env bash
# build-liblzma-mingw-decoders.sh: builds the stub's liblzma for x86_64-w64-mingw32:
# decoders only, at full speed (-O2, the fast LZMA decoder loop, the table CRCs
# and the carry-less-multiply CRC chosen at run time where the processor has
# it), Win32 threads, static, from the same xz-utils source as
# build-liblzma-mingw.sh (the full library with encoders stays for the builder
# and the tests), into $lzma_mingw_decoders. Cached: does nothing when it is
# already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
. "$top/scripts/liblzma-version.sh"
prefix=$lzma_mingw_decoders
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/include/lzma.h" ]; then exit 0; fi
"$top/scripts/fetch-xz-utils.sh"
echo "build-liblzma: liblzma $lzma_version for the stub (decoders only) into $prefix"
build=$prefix.build
rm -rf "$build" "$prefix"
log=$prefix.log
: >"$log"
step_log "$log"
mkdir -p "$build"
# Decoding is nearly the whole cost of an install on Windows, so the decoder is
# built for speed, not size: no --enable-small (its LZMA loop and bitwise CRC
# run at about half speed). The CRC options stay at their defaults, so CRC32
# and CRC64 pick the carry-less-multiply code at run time when the processor
# has it. Threads stay on (Win32 "vista" API, no winpthread): the reader
# decodes on more than one thread. The lzip and MicroLZMA decoders are never
# used by a 7z reader.
( cd "$build" && "$lzma_src/configure" -q --host=x86_64-w64-mingw32 \
    --prefix="$prefix" --disable-shared --enable-static \
    --disable-encoders --disable-microlzma --disable-lzip-decoder \
    --enable-threads=vista --disable-nls \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
    --disable-lzma-links --disable-scripts --disable-doc \
    CFLAGS="-O2 -ffunction-sections" >>"$log" 2>&1
  make -s -C src/liblzma -j2 >>"$log" 2>&1
  make -s -C src/liblzma install >>"$log" 2>&1 )
test -f "$prefix/lib/liblzma.a"
rm -rf "$build"
