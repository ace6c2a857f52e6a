#!/usr/bin/env bash
# bench/make-payload.sh OUTDIR [MIB]
# Makes the benchmarks' realistic payload of about MIB MiB (default 1024) from
# this machine's files: executables and libraries (Linux and Windows), text,
# already compressed files and many small files, all with a fixed time. The
# same bytes on every run while the installed packages stay the same; OUTDIR.list
# lists every file with its SHA-256. Not committed: make it where there is room.
set -euo pipefail
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 OUTDIR [MIB]" >&2; exit 2; }
exec /usr/bin/python3 "$(dirname "$0")/MakePayload.py" "$@"
