#!/usr/bin/env bash
# bench/server-trace.sh LOG COMMAND...: runs COMMAND under a wineserver that
# traces every request (-d1 on the server; WINEDEBUG=+server on a client shows
# nothing once a server runs) and keeps in LOG only the trace written during
# COMMAND, after a warm-up program. Run it inside scripts/with-wine.sh: the
# persistent server that one started is replaced for the run and stopped after.
set -euo pipefail
log=$1
shift
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineserver -d1 -f -p 2>"$log.all" &
server=$!
trap 'WINEDEBUG=-all wineserver -k >/dev/null 2>&1 || true; wait $server 2>/dev/null || true; rm -f "$log.all"' EXIT
sleep 1
WINEDEBUG=-all wine cmd /c exit 0 >/dev/null 2>&1
sleep 1
start=$(stat -c %s "$log.all")
WINEDEBUG=-all "$@"
sleep 1
tail -c +$((start + 1)) "$log.all" >"$log"
