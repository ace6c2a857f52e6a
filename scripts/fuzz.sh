#!/usr/bin/env bash
# Builds the native libFuzzer targets with address and undefined-behaviour
# sanitizers and runs each one for a bounded time from its seed corpus. New
# inputs go to a work corpus in the build tree; the seed corpora in the
# repository are only read.
#   scripts/fuzz.sh [target...]       targets: archive config path (default: all)
#   FUZZ_SECONDS=60 (default) bounds each target's run; crashes land in
#   $BUILD_ROOT/fuzz/crashes and make the script fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$top/build}/fuzz
seconds=${FUZZ_SECONDS:-60}
mkdir -p "$build/crashes"
# The targets link the project's own static liblzma (built with -fPIC), as the native tree does.
. "$top/scripts/liblzma-version.sh"
"$top/scripts/build-liblzma.sh" native
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$top"
       -isystem "$lzma_native/include")

# run_target NAME "LIBFUZZER OPTIONS" SEED_DIR... -- SOURCES...
run_target() {
  local name=$1 options=$2
  shift 2
  local seeds=()
  while [ "$1" != "--" ]; do [ -d "$1" ] && seeds+=("$1"); shift; done
  shift
  echo "fuzz: building $name"
  clang++ "${flags[@]}" "$@" -o "$build/$name"
  mkdir -p "$build/corpus-$name"
  echo "fuzz: running $name for ${seconds}s"
  # shellcheck disable=SC2086
  "$build/$name" -max_total_time="$seconds" $options -artifact_prefix="$build/crashes/$name-" \
    -print_final_stats=1 "$build/corpus-$name" "${seeds[@]}" 2>&1 | tail -n 14
}

wanted=("$@")
selected() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local t
  for t in "${wanted[@]}"; do [ "$t" = "$1" ] && return 0; done
  return 1
}

# The 7z reader: open plus extract-all into capped memory sinks. The fuzzing build
# skips the header CRC checks so that mutations reach the parser. libarchive's test
# archives join the seeds when a test run has fetched them, and so do the header
# bombs of fuzz/make-header-bombs.py (kept in the seed corpus). The memory limits
# are part of the test: an input of at most 64 KiB may cost the header budget of
# its size (at most 36 MiB) plus the decoders' 64 MiB and the decode-ahead's
# 28 MiB; with the address sanitizer's quarantine held to 64 MiB the process
# stays below 512 MiB (a 30-s run from the seeds peaked at 124), and no single block may
# pass 128 MiB, so a reader that sizes a list by a declared count fails here.
if selected archive; then
  # Every portable source of the reader core (the Windows glue and the writer live
  # in subfolders), and the POSIX threads of its decode-ahead.
  sources=("$top/fuzz/ArchiveFuzz.cpp" "$top"/archive/*.cpp "$top/base/ThreadsPosix.cpp")
  ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    run_target archive_fuzz "-rss_limit_mb=512 -malloc_limit_mb=128 -max_len=65536 -timeout=20" \
    "$top/fuzz/corpus/archive" "${BUILD_ROOT:-$top/build}/native/third-party-7z" -- \
    -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION "${sources[@]}" "$lzma_native/lib/liblzma.a" -lpthread
fi

# Config text parser and UTF-8 decoder.
if selected config; then
  run_target config_fuzz "-max_len=4096" "$top/fuzz/corpus/config" -- \
    "$top/fuzz/config_fuzz.cpp" "$top/driver/ConfigText.cpp" "$top/driver/Utf8.cpp" \
    "$top/base/Strings.cpp" "$top/base/Text.cpp"
fi

# Path text rules.
if selected path; then
  run_target path_fuzz "-max_len=1024" -- \
    "$top/tests/fs/PathTextFuzz.cpp" "$top/fs/PathText.cpp" "$top/fs/CurrentFolderPosix.cpp" \
    "$top/base/Strings.cpp" "$top/base/Text.cpp"
fi

if compgen -G "$build/crashes/*" >/dev/null; then
  echo "fuzz: crash inputs in $build/crashes" >&2
  exit 1
fi
