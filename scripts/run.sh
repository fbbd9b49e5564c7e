#!/usr/bin/env bash
# Starts the built program. Without a display it runs on a virtual X display,
# saves a screenshot of the window, closes it the normal way and says where the
# screenshot is.
set -euo pipefail
app="$1"
shot="${SCREENSHOT:-$PWD/build/screenshot.png}"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$app"
fi

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
cleanup() { [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null; rm -rf "$runtime"; }
trap cleanup EXIT

display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb "$app" &
pid=$!
wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --sync --onlyvisible --name '^Varnalo Kesh' 2>/dev/null | head -n1 || true)
  [[ -n "$wid" ]] && break
  sleep 0.1
done
if [[ -z "$wid" ]]; then
  echo "The window did not appear." >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
sleep 1
mkdir -p "$(dirname "$shot")"
import -window "$wid" "$shot"
# The normal close path: the program closes its window on SIGTERM as on a close request.
kill -TERM "$pid"
wait "$pid" || true
echo "Screenshot of the window: $shot"
