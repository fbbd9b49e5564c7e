#!/usr/bin/env bash
# Through the real window on a virtual X display with a window manager:
#   - the window can be made larger, not smaller than 650 x 400;
#   - larger, the file list grows (a click far right of its old edge selects a row), the
#     right-hand buttons and the settings keep their column at the right edge and the
#     wizard buttons stay at the bottom, each clickable where it is now;
#   - back at 650 x 400 the window looks exactly as it did before;
#   - the size is remembered (a settings line) only while it differs from 650 x 400.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/support/xsession.sh"
xsession_workdir

settings="$XDG_CONFIG_HOME/VarnaloKesh.txt"
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$work/music"
files=()
for i in 1 2 3 4 5; do
  head -c 300 /dev/zero >"$work/music/song $i.wav"
  files+=("$work/music/song $i.wav")
done
printf 'Destination: %s/out/\r\n' "$work" >"$settings"

size_of() { xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
sized() { [[ "$(size_of)" == "$1" ]]; }
resize() {  # WIDTH HEIGHT, then waits for the size the window takes
  xdotool windowsize "$wid" "$1" "$2"
  wait_for "the window to be $3" sized "$3"
  wait_idle
}
# The skin's teal face of an enabled button at X Y (the selected row is drawn alike).
teal() {
  local r g b
  read -r r g b <<<"$(face "$1" "$2")"
  ((r < 80 && g > 90 && b > 90))
}
start_program() { start_window "${files[@]}"; }

xsession_start
start_program
[[ "$(size_of)" == 650x400 ]] || fail "the window starts at $(size_of)"
import -window "$wid" "$work/before.png"

resize 900 600 900x600
# The list is wider: a click at x 500 (its old right edge was 320) selects row 3.
click "$wid" 500 $((8 + 1 + 2 * 18 + 9))
wait_idle
teal 540 $((8 + 1 + 2 * 18 + 9)) || fail "the list did not grow to the right"
# Play keeps its column at the right edge; where it was is the list now.
xdotool mousemove 0 0
wait_idle
teal 657 20 || fail "Play is not at the right edge ($(face 657 20))"
! teal 407 40 || fail "something is still where Play was"
# The settings at the bottom right, the wizard buttons at the bottom left.
teal 593 521 || fail "Browse is not at the bottom right ($(face 593 521))"
teal 85 545 || fail "Start Over is not at the bottom ($(face 85 545))"
# They work where they are: Delete All (right column) empties the list, step 1.
click "$wid" 815 176
wait_idle
! teal 657 20 || fail "Delete All did not lead to step 1"
teal 85 545 || fail "step 1's buttons are not at the bottom"

# Not smaller than 650 x 400.
resize 500 300 650x400
import -window "$wid" "$work/step1.png"
end_program

# Back at 650 x 400 the window looks as it did before it grew.
start_program
resize 900 600 900x600
resize 650 400 650x400
xdotool mousemove 0 0
wait_idle
import -window "$wid" "$work/after.png"
n=$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1 || true)
[[ "$n" == 0 ]] || fail "at 650 x 400 again, $n pixels differ from before"

# Remembered while larger, and only then.
resize 800 520 800x520
end_program
grep -q '^Window: *800x520' "$settings" || fail "the size is no settings line: $(cat "$settings")"
start_program
[[ "$(size_of)" == 800x520 ]] || fail "the window opened at $(size_of), not 800x520"
resize 650 400 650x400
end_program
! grep -q '^Window:' "$settings" || fail "a window line at the start size: $(cat "$settings")"
echo "window size on the X display passed"
