#!/usr/bin/env bash
# Through the real window on a virtual X display: a folder holding song.flac,
# song.mp3, x.flac, x.wav and sub/y.wav is converted to MP3 into itself. Every file
# that was there stays byte for byte; song.mp3 counts as what song.flac becomes and is
# kept; three new MP3 files appear, each with a name of its own.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/support/xsession.sh"
xsession_workdir

music="$work/Music"
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$music/sub"
for f in song.flac song.mp3 x.flac x.wav sub/y.wav; do
  ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 "file:$music/$f"
done
printf 'Source:      %s/\r\nDestination: %s/\r\n' "$music" "$music" >"$XDG_CONFIG_HOME/VarnaloKesh.txt"
before=$(cd "$music" && find . -type f -print0 | sort -z | xargs -0 sha256sum)

xsession_start
QT_QPA_PLATFORM=xcb "$app" >"$work/out.log" 2>&1 &
pid=$!
wid=$(wait_window '^Varnalo Kesh 1\.3\.1$') || { cat "$work/out.log"; fail "no main window"; }
wait_idle

click "$wid" 243 364  # "Select Music Folder"
dialog=$(wait_window '^Select Music Folder$') || fail "no folder dialog"
# Typed into the focused file-name box, as a user types.
choose_folder "$dialog" "$music"

click "$wid" 243 364  # "Convert"
box=$(wait_window '^Varnalo Kesh$' 60) || { cat "$work/out.log"; fail "no Finished message"; }
wait_focus "$box"
xdotool key Return
wait_window_gone '^Varnalo Kesh$'
end_program

# The sources, byte for byte.
after=$(cd "$music" && find . -type f ! -name '*.mp3' -print0 -o -name 'song.mp3' -print0 | sort -z | xargs -0 sha256sum)
[[ "$before" == "$after" ]] || fail "a source changed:
$before
---
$after"
for f in "x.mp3" "x (2).mp3" "sub/y.mp3"; do
  codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "file:$music/$f" 2>/dev/null || true)
  [[ "$codec" == mp3 ]] || fail "$f is no MP3 file ($codec)"
done
count=$(find "$music" -type f | wc -l)
[[ "$count" == 8 ]] || fail "$count files in the folder, not 8: $(cd "$music" && find . -type f)"
echo "in-place conversion through the window passed"
