#!/usr/bin/env bash
# Builds the decode-ahead tests, the writer pool's tests and the tree removal's
# tests natively with ThreadSanitizer and runs them: the reader's threads, their
# queues and feed rings, split streams, stops and failures, the pool's
# hand-offs, waits, failures and stops, and the removal's threads on a fake file
# system, under the race detector. Any report fails the run.
#   scripts/tsan.sh [gtest filter]    (default: every decode-ahead, pool and
#                                      removal test)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$top/build}/tsan
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" --target decode_ahead_tests writer_pool_tests fs_removal_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# Each runs, so that a failure of one does not hide a race in another.
status=0
"$build/tests/archive/decode_ahead_tests" --gtest_filter="${1:-DecodeAhead*}" || status=1
"$build/tests/extraction/writer_pool_tests" --gtest_filter="${1:-WriterPool*}" || status=1
"$build/tests/fs/fs_removal_tests" --gtest_filter="${1:-TreeRemoval*}" || status=1
exit $status
