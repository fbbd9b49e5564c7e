#!/usr/bin/env bash
# Through the real window on a virtual X display with a window manager, typing into the
# Options dialog as a user does (that nothing of it is cut, the widget tests check):
#   - under the name template the selected row's output path follows the template as it
#     is typed: a misspelt field is named at once (in red), a good template shows the
#     path, and "Beside each source" moves it;
#   - with "Beside each source" the batch writes each output in its source's folder,
#     opens the folder that holds them all, and the choice is a settings line.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/support/xsession.sh"
xsession_workdir

music="$work/music"
settings="$XDG_CONFIG_HOME/VarnaloKesh.txt"
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$music/Rock" "$work/bin"
folder_opener_standin
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.4 "file:$music/a.wav"
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=330:duration=0.4 -metadata title=Blue \
  -metadata artist=Ana "file:$music/Rock/b.flac"
printf 'Destination: %s/out/\r\n' "$work" >"$settings"

# The pixels of the skin's red (the mistake's colour) in a picture.
reds() { convert "$1" -fx '(r>0.6 && g<0.35 && b<0.3) ? 1 : 0' -format '%[fx:mean*w*h]' info:; }

xsession_start
start_window "$music"
# The second row, Rock/b.flac, is the example.
click "$wid" 200 $((8 + 1 + 18 + 9))
wait_idle
click "$wid" 377 353  # Options…
dialog=$(wait_window '^Options$') || fail "no Options dialog"
wait_focus "$dialog"
wait_idle
read -r width < <(xwininfo -id "$dialog" | awk '/Width:/ {print $2}')

# The line under the name field, as a picture.
preview() { import -window "$dialog" -crop "$((width - 170))x34+160+36" +repage "$1"; }
preview "$work/p0.png"
xdotool type --delay 20 '{artist}/{titel'
wait_idle
preview "$work/p1.png"
(($(reds "$work/p1.png") > 20)) || fail "an unfinished field is not named at once"
xdotool type --delay 20 '}'
wait_idle
preview "$work/p2.png"
(($(reds "$work/p2.png") > 20)) || fail "an unknown field is not named at once"
[[ "$(differing "$work/p1.png" "$work/p2.png")" != 0 ]] || fail "the mistake did not change as typed"
xdotool key ctrl+a
xdotool type --delay 20 '{artist}/{title}'
wait_idle
preview "$work/p3.png"
(($(reds "$work/p3.png") == 0)) || fail "a good template is shown as a mistake"
[[ "$(differing "$work/p0.png" "$work/p3.png")" != 0 ]] || fail "the path did not follow the template"
# Beside each source, the next control: the path moves.
xdotool key Tab space
wait_idle
preview "$work/p4.png"
[[ "$(differing "$work/p3.png" "$work/p4.png")" != 0 ]] || fail "the path did not follow Beside each source"
xdotool key Return  # OK
wait_window_gone '^Options$'
wait_idle

click "$wid" 243 364  # Convert
box=$(wait_window '^Varnalo Kesh$' 60) || { cat "$work/out.log"; fail "no Finished message"; }
wait_focus "$box"
xdotool key Return
wait_window_gone '^Varnalo Kesh$'
wait_idle
for out in "$music/Rock/Ana/Blue.mp3" "$music/Unknown Artist/a.mp3"; do
  [[ "$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "file:$out" 2>/dev/null)" == mp3 ]] ||
    fail "no MP3 at $out: $(find "$work" -name '*.mp3')"
done
[[ ! -e "$work/out" ]] || fail "something went to the destination: $(find "$work/out")"
[[ "$(cat "$work/opened")" == "file://$music/" ]] || fail "the end opened $(cat "$work/opened")"
end_program
grep -q '^Beside: *yes' "$settings" || fail "Beside each source is no settings line: $(cat "$settings")"
grep -q '^Name: *{artist}/{title}' "$settings" || fail "the template is no settings line"
echo "Options preview and outputs beside their sources through the window passed"
