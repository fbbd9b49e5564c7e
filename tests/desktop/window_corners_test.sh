#!/usr/bin/env bash
# Through the real window on a virtual X display with a window manager, with real
# clicks, wheel turns and key presses:
#   - every window carries exactly its own title (_NET_WM_NAME, what a window manager
#     shows): the main window "Varnalo Kesh 1.3.1", the two music dialogs, the
#     question about existing files, the "Finished" box "Varnalo Kesh", and the error
#     box the program's title;
#   - the list's scroll bar is on screen when the rows do not fit, also after an add in
#     step 2;
#   - a turn of the wheel during a preview moves to the next row and plays it;
#   - after a click on a row no button has the focus: Space starts no preview.
# The player is the test's fake, which records what it is asked to play.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
fakes="$(cd "$(dirname "$app")/../fakes" && pwd)"
source "$here/support/xsession.sh"
xsession_workdir

mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$work/small" "$work/many" "$work/more"
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.5 "file:$work/small/a.wav"
cp "$work/small/a.wav" "$work/small/b.wav"
for i in $(seq -w 0 40); do
  cp "$work/small/a.wav" "$work/many/song $i.wav"
  cp "$work/small/a.wav" "$work/more/tune $i.wav"
done
printf 'Source:      %s/\r\nDestination: %s/\r\n' "$work" "$work/out" >"$XDG_CONFIG_HOME/VarnaloKesh.txt"

# The program's own app folder, with the fake in place of the player.
cp -rL "$(dirname "$app")" "$work/app"
cp "$fakes/fakeplayer" "$work/app/tools/dmplayer.exe"
export FAKEPLAYER_RECORD="$work/record.txt" FAKEPLAYER_MS=60000
: >"$FAKEPLAYER_RECORD"

# The title a window manager shows for window $1.
net_title() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
expect_title() {
  local got
  got=$(net_title "$1")
  [[ "$got" == "$2" ]] || fail "the window shows the title '$got', not '$2'"
}
# The files the player was asked to play, one a line.
started() { sed -n 's/^start -identify -v //p' "$FAKEPLAYER_RECORD"; }
# True once the player has been asked for $2 files, the last of them $1.
asked_for() { [[ $(started | wc -l) -ge $2 && "$(started | tail -n1)" == "$1" ]]; }
wait_start() { wait_for "the player to be asked for $1" asked_for "$1" "$2"; }
# The error box: a second window under the main window's title.
error_box() {
  box=$(xdotool search --onlyvisible --name '^Varnalo Kesh 1\.3\.1$' 2>/dev/null | grep -v "^$wid$" | head -n1 || true)
  [[ -n "$box" ]]
}
no_error_box() { ! error_box; }
# True when the list's scroll bar (client x 301 to 319) shows its handle.
bar_shown() {
  local pixels
  pixels=$(import -window "$wid" png:- | convert - -crop 19x196+301+10 -depth 8 txt:-)
  grep -qi '#2BB3A6' <<<"$pixels"
}

xsession_start
QT_QPA_PLATFORM=xcb "$work/app/varnalo-kesh" >"$work/out.log" 2>&1 &
pid=$!
wid=$(wait_window '^Varnalo Kesh 1\.3\.1$') || { cat "$work/out.log"; fail "no main window"; }
expect_title "$wid" "Varnalo Kesh 1.3.1"
wait_idle

# The dialogs of step 1.
click "$wid" 85 364  # "Select Music Files"
dialog=$(wait_window '^Select Music File\(s\)$') || fail "no file dialog"
expect_title "$dialog" "Select Music File(s)"
wait_focus "$dialog"
xdotool key Escape
wait_window_gone '^Select Music File\(s\)$'
wait_idle
click "$wid" 243 364  # "Select Music Folder"
dialog=$(wait_window '^Select Music Folder$') || fail "no folder dialog"
expect_title "$dialog" "Select Music Folder"
choose_folder "$dialog" "$work/small"

# A batch, then the same batch again.
click "$wid" 243 364  # "Convert"
box=$(wait_window '^Varnalo Kesh$' 60) || { cat "$work/out.log"; fail "no Finished message"; }
expect_title "$box" "Varnalo Kesh"
wait_focus "$box"
xdotool key Return
wait_window_gone '^Varnalo Kesh$'
wait_idle
click "$wid" 85 364  # "Back"
wait_idle
click "$wid" 243 364  # "Convert"
box=$(wait_window '^Files Already Exist$') || fail "no question about the existing files"
expect_title "$box" "Files Already Exist"
wait_focus "$box"
xdotool key Escape  # Cancel
wait_window_gone '^Files Already Exist$'
wait_idle

# 41 rows do not fit: the bar is on screen after an add in step 1, and in step 2.
click "$wid" 85 364  # "Start Over"
wait_idle
click "$wid" 243 364  # "Select Music Folder"
dialog=$(wait_window '^Select Music Folder$') || fail "no folder dialog"
choose_folder "$dialog" "$work/many"
bar_shown || fail "no scroll bar over 41 rows after an add in step 1"
click "$wid" 565 108  # "Add Music Folder"
dialog=$(wait_window '^Select Music Folder$') || fail "no folder dialog in step 2"
expect_title "$dialog" "Select Music Folder"
choose_folder "$dialog" "$work/more"
bar_shown || fail "no scroll bar over 82 rows after an add in step 2"

# The wheel during a preview: one notch down plays the next row.
click "$wid" 407 40  # "Play", on row 0
wait_start "$work/many/song 00.wav" 1
xdotool mousemove --window "$wid" 100 100 click 5
wait_start "$work/many/song 01.wav" 2
click "$wid" 565 40  # "Stop"
wait_idle

# A click on row 3 (client y 18 + 3 x 18), then Space: nothing is pressed. A preview
# would have started its player before the program waits for input again.
click "$wid" 100 72
wait_idle
xdotool key space
wait_idle
pgrep -x -P "$pid" dmplayer.exe >/dev/null && fail "Space after a row click started the player"
[[ $(started | wc -l) -eq 2 ]] || fail "Space after a row click started a preview: $(started | tail -n1)"

# The error box of a row whose file has gone carries the program's title.
rm "$work/many/song 05.wav"
click "$wid" 100 108  # row 5
wait_for "an error box for the missing file" error_box
expect_title "$box" "Varnalo Kesh 1.3.1"
wait_focus "$box"
xdotool key Return
wait_for "the error box to close" no_error_box
end_program
echo "window corners on the X display passed"
