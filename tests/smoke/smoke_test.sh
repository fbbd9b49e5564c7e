#!/usr/bin/env bash
# Starts the built program on a virtual X display: a window titled
# "Varnalo Kesh 1.3.1" with a 650 x 400 client area appears, and closes cleanly.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/support/xsession.sh"
xsession_workdir

mkdir -p "$HOME/Documents"

xsession_start_display

start=$(date +%s.%N)
QT_QPA_PLATFORM=xcb "$app" >"$work/out.log" 2>&1 &
pid=$!
wid=$(wait_window '^Varnalo Kesh 1\.3\.1$') || { cat "$work/out.log"; fail "no window titled 'Varnalo Kesh 1.3.1'"; }
echo "window mapped after $(echo "$(date +%s.%N) - $start" | bc 2>/dev/null || echo '?') s"

geometry=$(xwininfo -id "$wid")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[[ "$width" == 650 && "$height" == 400 ]] || fail "client area is ${width} x ${height}, not 650 x 400"

# The normal close path (the program closes its window on SIGTERM).
kill -TERM "$pid"
wait_for "the program to end after its window was closed" process_ended "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
[[ $rc -eq 0 ]] || fail "exit status $rc"
echo "smoke test passed"
