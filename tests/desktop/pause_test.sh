#!/usr/bin/env bash
# Through the real window on a virtual X display with a window manager, with real
# clicks, two jobs at once on the in-process engine's workers:
#   1. "Pause" (right of Skip) stops every tool where it is (state T in /proc), turns
#      into "Resume", and the gauge stands still; "Skip" still ends the paused job and
#      no job starts meanwhile; "Resume" lets the tools go on and the files come out
#      whole.
#   2. The end of the batch: "Open Folder" in the place of Pause opens the destination,
#      the failed file is listed with why under the job grid, Skip is disabled.
#   3. Closing the window during a pause leaves no tool and no partial file.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/support/xsession.sh"
xsession_workdir

music="$work/music"
settings="$XDG_CONFIG_HOME/VarnaloKesh.txt"
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$music" "$work/bin"
# A folder handler that notes what it is asked to open.
folder_opener_standin
# Silent songs that take seconds to encode, from small files; a damaged FLAC, which fails.
for n in 0 1 2 3 4; do
  ffmpeg -nostdin -v error -f lavfi -i anullsrc=r=22050:cl=mono -t 3000 -c:a flac "file:$music/s$n.flac"
done
{ printf 'fLaC'; head -c 4000 /dev/urandom; } >"$music/broken.flac"

# Client coordinates of the controls (the window's layout at 650 x 400).
back=(85 364)
skip=(243 364)
pause=(401 364)  # "Pause", "Resume", then "Open Folder"

shot() { import -window "$wid" -crop "$3x$4+$1+$2" +repage "$5"; }
# The pids of the program's tools, and their states.
tools() { pgrep -P "$pid" -x dffmpeg.exe || true; }
state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null || echo gone; }
all_in() {  # STATE PID...: every one of them is (T) or is not (R) stopped
  local want="$1" p s
  shift
  (($# > 0)) || return 1
  for p in "$@"; do
    s=$(state "$p")
    if [[ "$want" == T ]]; then [[ "$s" == T ]] || return 1; else [[ "$s" != T ]] || return 1; fi
  done
}
two_tools() { running=($(tools)); ((${#running[@]} == 2)); }
one_tool() { running=($(tools)); ((${#running[@]} == 1)); }
seconds() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "file:$1" 2>/dev/null || echo 0; }
whole() {  # FILE: 3000 s of audio, decoded without an error
  local s
  s=$(seconds "$1")
  awk -v s="$s" 'BEGIN { exit !(s > 2999 && s < 3001) }' || fail "$1 holds $s s, not 3000"
  [[ -z "$(ffmpeg -nostdin -v error -i "file:$1" -f null - 2>&1)" ]] || fail "$1 does not decode whole"
}

xsession_start

# 1. Pause, Skip while paused, Resume.
printf 'Destination: %s/out/\r\nJobs:        2\r\n' "$work" >"$settings"
start_window "$music/s0.flac" "$music/s1.flac" "$music/s2.flac" "$music/broken.flac"
click "$wid" "${skip[@]}"  # Convert
wait_for "two tools to run" two_tools
paused=("${running[@]}")
xdotool mousemove 0 0
wait_idle
shot 324 336 154 56 "$work/pause.png"
click "$wid" "${pause[@]}"
wait_for "the tools to stop" all_in T "${paused[@]}"
xdotool mousemove 0 0
wait_idle
shot 324 336 154 56 "$work/resume.png"
[[ "$(differing "$work/pause.png" "$work/resume.png")" != 0 ]] || fail "Pause did not turn into Resume"
shot 8 308 634 20 "$work/gauge1.png"
sleep 1.5
shot 8 308 634 20 "$work/gauge2.png"
[[ "$(differing "$work/gauge1.png" "$work/gauge2.png")" == 0 ]] || fail "the gauge moved while paused"
all_in T "${paused[@]}" || fail "a tool went on while paused"
[[ ! -e "$work/out/s0.mp3" && ! -e "$work/out/s1.mp3" ]] || fail "a file was written while paused"

# Skip the oldest running job: its paused tool goes on to end; nothing new starts.
click "$wid" "${skip[@]}"
wait_for "the skipped tool to end" one_tool
sleep 1
one_tool || fail "a tool started while paused: ${running[*]}"
all_in T "${running[@]}" || fail "the other tool went on while paused"

click "$wid" "${pause[@]}"  # Resume
wait_for "the tools to go on" all_in R "${running[@]}"
xdotool mousemove 0 0
wait_idle
shot 324 336 154 56 "$work/again.png"
[[ "$(differing "$work/pause.png" "$work/again.png")" == 0 ]] || fail "Resume did not turn back into Pause"

box=$(wait_window '^Varnalo Kesh$' 120) || { cat "$work/out.log"; fail "no Finished message"; }
wait_focus "$box"
xdotool key Return
wait_window_gone '^Varnalo Kesh$'
wait_idle
[[ ! -e "$work/out/s0.mp3" ]] || fail "the skipped file has an output"
whole "$work/out/s1.mp3"
whole "$work/out/s2.mp3"
[[ -z "$(tools)" ]] || fail "a tool outlived the batch"

# 2. The end: the failure in view under the grid, Open Folder in Pause's place.
shot 8 224 634 76 "$work/failures.png"
colours=$(convert "$work/failures.png" -format %k info:)
((colours > 8)) || fail "no failure is listed under the job grid ($colours colours)"
# The grid is drawn light over the dark wallpaper: between it and the list the
# wallpaper shows.
read -r r g b <<<"$(face 300 222)"
((r + g + b < 400)) || fail "the job grid did not make room for the failures ($r $g $b)"
read -r r g b <<<"$(face 175 345)"
((r > 80)) || fail "Skip looks enabled after the batch (face $r $g $b)"
[[ "$(cat "$work/opened")" == "file://$work/out/" ]] || fail "the end opened: $(cat "$work/opened")"
click "$wid" "${pause[@]}"  # Open Folder
wait_for "Open Folder to open the destination" test "$(wc -l <"$work/opened")" -eq 2
[[ "$(tail -n1 "$work/opened")" == "file://$work/out/" ]] || fail "Open Folder opened $(tail -n1 "$work/opened")"
click "$wid" "${back[@]}"
wait_idle
end_program

# 3. Closed during a pause: no tool is left, no partial file.
printf 'Destination: %s/out2/\r\nJobs:        2\r\n' "$work" >"$settings"
start_window "$music/s3.flac" "$music/s4.flac"
click "$wid" "${skip[@]}"  # Convert
wait_for "two tools to run" two_tools
paused=("${running[@]}")
click "$wid" "${pause[@]}"
wait_for "the tools to stop" all_in T "${paused[@]}"
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key alt+F4  # the window manager's close
wait_for "the program to end" process_ended "$pid"
pid=""
for p in "${paused[@]}"; do
  wait_for -t 5 "tool $p to end" test "$(state "$p")" == gone
done
left=$(find "$work/out2" -type f 2>/dev/null | wc -l)
((left == 0)) || fail "closing during a pause left $left files: $(find "$work/out2" -type f)"
echo "pause through the window passed"
