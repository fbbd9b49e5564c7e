#!/usr/bin/env bash
# Through the real window on a virtual X display with a window manager, as a new user
# does it from the start values (64 Kbps, Mono):
#   1. FLAC picked from the format list: the channel button cannot make it mono (two
#      clicks on it), and Convert writes each source with its own channels and samples.
#   2. A settings file whose Options say 320 Kbps: Convert writes stereo at 320 Kbps.
# After each batch "Skip" is disabled (drawn as a disabled button is) and a click on it
# does nothing; "Back" still leads to the list.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/support/xsession.sh"
xsession_workdir

music="$work/music"
settings="$XDG_CONFIG_HOME/VarnaloKesh.txt"
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$music"
# Two tones of their own: a mix down and back up cannot pass for the source.
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=330:duration=1 -f lavfi \
  -i sine=frequency=550:duration=1 -filter_complex '[0][1]amerge=inputs=2' "file:$music/stereo.wav"
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 "file:$music/mono.wav"

# Client coordinates of the controls (the window's fixed layout).
button1=(85 364)   # "Back"
button2=(243 364)  # "Convert", then "Skip"
formats=(562 230)  # the format list
channel=(562 294)  # the channel button

channels() { ffprobe -v error -select_streams a:0 -show_entries stream=channels -of default=nw=1:nk=1 "file:$1" 2>/dev/null || true; }
bitrate() { ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of default=nw=1:nk=1 "file:$1" 2>/dev/null || true; }
samples() { ffmpeg -nostdin -v error -i "file:$1" -map 0:a:0 -c:a pcm_s32le -f md5 - 2>/dev/null || true; }

# Starts the program on the music, waits for its window in the list step.
start_program() { start_window "$music/stereo.wav" "$music/mono.wav"; }

# Convert, the "Finished" message closed; then the state of Skip.
convert_and_finish() {
  click "$wid" "${button2[@]}"
  box=$(wait_window '^Varnalo Kesh$' 60) || { cat "$work/out.log"; fail "no Finished message"; }
  wait_focus "$box"
  xdotool key Return
  wait_window_gone '^Varnalo Kesh$'
  wait_idle
}

# Skip after the batch: its face is the disabled grey (#6c9593), not the enabled teal;
# a click on it changes nothing, and Back still leads to the list.
check_skip_ended() {
  local r g b
  read -r r g b <<<"$(face 175 345)"
  [[ -n "$b" ]] || fail "could not read the Skip button's face"
  ((r > 80)) || fail "Skip looks enabled after the batch (face $r $g $b)"
  import -window "$wid" "$work/before-skip.png"
  click "$wid" "${button2[@]}"
  wait_idle
  import -window "$wid" "$work/after-skip.png"
  [[ "$(compare -metric AE "$work/before-skip.png" "$work/after-skip.png" null: 2>&1 || true)" == 0 ]] ||
    fail "a click on Skip after the batch changed the window"
  click "$wid" "${button1[@]}"  # Back
  wait_idle
  read -r r g b <<<"$(face 175 345)"
  ((r < 80)) || fail "Convert is not enabled again in the list step (face $r $g $b)"
}

xsession_start

# 1. FLAC from the start values.
printf 'Destination: %s/flac/\r\n' "$work" >"$settings"
start_program
click "$wid" "${formats[@]}"
xdotool key --delay 50 F Return
wait_idle
click "$wid" "${channel[@]}"
wait_idle
click "$wid" "${channel[@]}"
wait_idle
convert_and_finish
[[ "$(channels "$work/flac/stereo.flac")" == 2 ]] || fail "stereo.flac has $(channels "$work/flac/stereo.flac") channels, not 2"
[[ "$(channels "$work/flac/mono.flac")" == 1 ]] || fail "mono.flac has $(channels "$work/flac/mono.flac") channels, not 1"
for f in stereo mono; do
  want=$(samples "$music/$f.wav")
  [[ "$want" == MD5=* ]] || fail "could not decode $f.wav"
  [[ "$(samples "$work/flac/$f.flac")" == "$want" ]] || fail "$f.flac does not hold the source's samples"
done
check_skip_ended
end_program

# 2. 320 Kbps from the Options' line in the settings file, MP3 as the window preselects.
printf 'Audio:       4\r\nAMode:       Mono\r\nDestination: %s/mp3/\r\nBitrate: 320\r\n' "$work" >"$settings"
start_program
convert_and_finish
[[ "$(channels "$work/mp3/stereo.mp3")" == 2 ]] || fail "stereo.mp3 at 320 Kbps has $(channels "$work/mp3/stereo.mp3") channels, not 2"
[[ "$(bitrate "$work/mp3/stereo.mp3")" == 320000 ]] || fail "stereo.mp3 is not 320 Kbps ($(bitrate "$work/mp3/stereo.mp3"))"
check_skip_ended
end_program
echo "channels through the window passed"
