#!/usr/bin/env bash
# The conversion benchmark twice, side by side: the window offscreen, then the window
# on a virtual X display with a window manager. Then one round of long songs.
#
#   bench/convert_200.sh [BUILD]     (BUILD defaults to build/)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
bench="$build/bench/convert_200"
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
trap 'xsession_cleanup; rm -rf "$runtime"' EXIT
source "$here/tests/support/xsession.sh"

echo "== offscreen"
QT_QPA_PLATFORM=offscreen "$bench" --files 200 --rounds 3
echo
echo "== on a virtual X display (Xvfb, openbox)"
xsession_start
QT_QPA_PLATFORM=xcb "$bench" --files 200 --rounds 3
# What the display server and the window manager spent drawing for the program.
cpu() { awk '{printf "%.1f", ($14 + $15) / 100}' "/proc/$1/stat"; }
echo "  CPU time of Xvfb $(cpu "$xsession_xvfb") s, of openbox $(cpu "$xsession_wm") s"
echo
echo "== long songs: 20 files of ten minutes, offscreen"
QT_QPA_PLATFORM=offscreen "$bench" --files 20 --seconds 600 --rounds 1
