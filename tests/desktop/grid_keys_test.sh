#!/usr/bin/env bash
# Through the real window on a virtual X display with a window manager, with real key
# presses: Right, Left, End and Home on the file list never show the columns that lie
# beyond its visible width. Right and Left move no row, and End then Home come back to
# the first row, so the list looks the same after each of these as before it: row
# numbers and names in view. (End alone moves to the last row; the keyboard test
# follows every key that moves the row.)
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/support/xsession.sh"
xsession_workdir

mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$work/music"
files=()
for i in $(seq -w 1 30); do
  head -c 300 /dev/zero >"$work/music/song $i.wav"
  files+=("$work/music/song $i.wav")
done

xsession_start
start_window "${files[@]}"
grid_shot "$work/before.png"

# The list has the focus (the list step gives it); after each key it looks as before.
# Once the program waits for input again it has handled the keys and painted.
for keys in Right Left "End Home" "Right End Home" "End Right Home"; do
  # shellcheck disable=SC2086
  xdotool key --delay 100 $keys
  wait_idle
  grid_shot "$work/after.png"
  n=$(differing "$work/before.png" "$work/after.png")
  [[ "$n" == "0" ]] || fail "after $keys the list looks different ($n pixels)"
done

# The keys reached the list all along: Down moves the selection.
list_changed() {
  grid_shot "$work/after.png"
  [[ "$(differing "$work/before.png" "$work/after.png")" != "0" ]]
}
xdotool key Down
wait_for "the list to show Down's move" list_changed

end_program
echo "grid keys on the X display passed"
