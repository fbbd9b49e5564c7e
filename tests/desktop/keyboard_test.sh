#!/usr/bin/env bash
# Through the real window on a virtual X display with a window manager, with real key
# presses, clicks and wheel turns:
#   - in the file list the arrows, Page Down, End and Home move the selection one key
#     after another, also after a click on a row: the list keeps the focus;
#   - the wheel moves the selection and scrolls the list;
#   - Tab goes through the buttons and the settings in the order of the layout, and the
#     control it reaches shows the skin's amber frame;
#   - Return and Space press the button that has the focus.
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

# Which of the list's rows in view (0 at the top) is drawn selected: the skin's teal
# across the row; none when none is.
selected_row() {
  local i r g b
  for i in $(seq 0 10); do
    read -r r g b <<<"$(face 200 $((8 + 1 + i * 18 + 9)))"
    if ((r < 40 && g > 100 && g < 140 && b > 100 && b < 140)); then
      echo "$i"
      return
    fi
  done
  echo none
}
expect_row() {  # ROW WHAT
  wait_idle
  local got
  got=$(selected_row)
  [[ "$got" == "$1" ]] || fail "after $2 row $got is selected in view, not $1"
}
# The amber frame of the control at client X Y (a point on its top edge).
framed() {
  local r g b
  read -r r g b <<<"$(face "$1" "$2")"
  ((r > 200 && g > 140 && g < 220 && b < 80))
}

xsession_start
start_window "${files[@]}"
grid_shot "$work/start.png"
expect_row 0 "the start"

# One key after another: the list keeps the focus.
xdotool key Down
expect_row 1 Down
xdotool key Down
expect_row 2 "a second Down"
xdotool key Page_Down
wait_idle
[[ "$(selected_row)" =~ ^[0-9]+$ ]] && (($(selected_row) > 2)) || fail "Page Down moved no row"
xdotool key End
expect_row 10 End  # the last row, at the bottom of the view
grid_shot "$work/end.png"
[[ "$(differing "$work/start.png" "$work/end.png")" != 0 ]] || fail "End did not scroll the list"
xdotool key Home
wait_idle
grid_shot "$work/home.png"
[[ "$(differing "$work/start.png" "$work/home.png")" == 0 ]] || fail "Home did not come back to the first row"

# After a click on a row, the keys go on from it.
click "$wid" 200 $((8 + 1 + 3 * 18 + 9))
expect_row 3 "a click on row 3"
xdotool key Down
expect_row 4 "Down after the click"

# The wheel: a notch a row; far enough, the list scrolls.
xdotool mousemove --window "$wid" 200 100
xdotool click 5 click 5 click 5
expect_row 7 "three turns of the wheel"
for _ in $(seq 1 12); do xdotool click 5; done
wait_idle
grid_shot "$work/wheeled.png"
[[ "$(differing "$work/start.png" "$work/wheeled.png")" != 0 ]] || fail "the wheel did not scroll the list"
[[ "$(selected_row)" != none ]] || fail "the selected row left the view"
xdotool mousemove 0 0
xdotool key Home
wait_idle

# Tab through the layout: each control reached shows the amber frame on its top edge.
tab_order=(
  "Play 407 9" "Add Music Files 407 77" "Add Music Folder 565 77"
  "Delete Selected 407 145" "Delete All 565 145" "the format 562 221"
  "Mono 562 285" "Browse 378 317" "Options 378 345" "Start Over 85 337" "Convert 243 337"
)
previous=""
for entry in "${tab_order[@]}"; do
  read -r -a parts <<<"$entry"
  y=${parts[-1]}
  x=${parts[-2]}
  name="${parts[*]:0:${#parts[@]}-2}"
  xdotool key Tab
  wait_idle
  framed "$x" "$y" || fail "Tab did not show the focus on $name ($(face "$x" "$y"))"
  if [[ -n "$previous" ]]; then
    read -r px py <<<"$previous"
    ! framed "$px" "$py" || fail "the frame stayed on the control before $name"
  fi
  previous="$x $y"
done
# Round again to the list, then back with Shift+Tab.
xdotool key Tab
wait_idle
! framed 243 337 || fail "Tab after Convert stayed on it"
xdotool key shift+Tab
wait_idle
framed 243 337 || fail "Shift+Tab did not go back to Convert"

# Return and Space press the focused button: Delete Selected removes the first row,
# each time, and keeps the focus.
for _ in $(seq 1 7); do xdotool key shift+Tab; done
wait_idle
framed 407 145 || fail "Shift+Tab did not reach Delete Selected ($(face 407 145))"
before="$work/start.png"
for key in Return space; do
  xdotool key "$key"
  wait_idle
  grid_shot "$work/after-$key.png"
  [[ "$(differing "$before" "$work/after-$key.png")" != 0 ]] || fail "$key did not press Delete Selected"
  framed 407 145 || fail "the focus left Delete Selected after $key"
  before="$work/after-$key.png"
done

end_program
echo "keyboard through the window passed"
