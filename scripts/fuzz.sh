#!/usr/bin/env bash
# Builds the 7z reader's libFuzzer target natively with address and undefined-
# behaviour sanitizers and runs it for a bounded time over a working copy of the
# seed corpus in fuzz/corpus/archive (new inputs stay in the build tree). The
# fuzzing build skips the header CRC checks so that mutations reach the parser.
#   FUZZ_SECONDS=60 (default) bounds the run; extra arguments go to libFuzzer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$top/build}/fuzz
seconds=${FUZZ_SECONDS:-60}
mkdir -p "$build/corpus" "$build/crashes"
sources=("$top"/fuzz/ArchiveFuzz.cpp)
for f in ArchiveOpen ArchiveExtract Bcj2Source ByteReader DecodeSource FolderDecoder HeaderParser InStream \
         LzmaSource Signature; do
  sources+=("$top/archive/$f.cpp")
done
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION \
  -I"$top" "${sources[@]}" -llzma -o "$build/archive_fuzz"
cp -n "$top"/fuzz/corpus/archive/* "$build/corpus/" 2>/dev/null || true
# libarchive's test archives, when a test run has fetched them, join as seeds.
extra=()
third_party=${BUILD_ROOT:-$top/build}/native/third-party-7z
[ -d "$third_party" ] && extra+=("$third_party")
"$build/archive_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=20 \
  -artifact_prefix="$build/crashes/" -print_final_stats=1 "$@" "$build/corpus" "$top/fuzz/corpus/archive" \
  ${extra[@]+"${extra[@]}"}
