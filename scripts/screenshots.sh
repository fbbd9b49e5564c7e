#!/usr/bin/env bash
# Makes the README's pictures from the real window on a virtual X display, so that
# they show the program as it is:
#   docs/screenshot-step1.png  the first step, as the program starts
#   docs/screenshot-step2.png  the list of a small library, ready to convert
#   docs/screenshot-batch.png  the same library being converted, two files at a time
# usage: scripts/screenshots.sh [PROGRAM [FOLDER]]   (defaults: build/app/varnalo-kesh,
# which `make run` builds, and docs/; scripts/install-deps.sh display installs the
# display's packages)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
app="$(realpath "${1:-$root/build/app/varnalo-kesh}")"
docs="${2:-$root/docs}"
mkdir -p "$docs"
docs="$(realpath "$docs")"
[[ -x "$app" ]] || { echo "no program at $app: run make run first" >&2; exit 1; }
source "$root/tests/support/xsession.sh"
xsession_workdir

# A small library: two albums of tagged FLAC files, long enough that a batch of them
# is still under way when it is pictured.
music="$work/Music"
album() {
  local folder="$music/$1" artist=$2 name=$3 year=$4
  shift 4
  mkdir -p "$folder"
  local n=1
  for title in "$@"; do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((220 * n)):duration=240" -ac 2 \
      -metadata "title=$title" -metadata "artist=$artist" -metadata "album=$name" \
      -metadata "date=$year" -metadata "track=$n" \
      "file:$folder/$(printf %02d "$n") $title.flac"
    n=$((n + 1))
  done
}
album "Orla Venn/Tidelines" "Orla Venn" "Tidelines" 2019 \
  "Low Water" "Salt Roads" "Harbour Lights" "The Long Pier" "Driftwood"
album "The Marrow Quartet/Night Trains" "The Marrow Quartet" "Night Trains" 2022 \
  "Platform Nine" "Sleeper" "Border Crossing" "Last Call" "Morning Freight" "Terminus"

# MP3 at 128 kbps stereo, two files at a time, into a destination of its own.
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME"
printf 'Audio:       8\r\nAMode:       Stereo\r\nSource:      %s/\r\nDestination: %s/\r\nJobs:        2\r\n' \
  "$music" "$work/Converted" >"$XDG_CONFIG_HOME/VarnaloKesh.txt"

converted_at_least() { (($(find "$work/Converted" -name '*.mp3' 2>/dev/null | wc -l) >= $1)); }

# A picture of the window's client area alone, as large as the window is.
shoot() {
  import -window "$1" "$2"
  local size
  size=$(identify -format '%wx%h' "$2")
  [[ "$size" == 650x400 ]] || fail "$2 is $size, not the window's 650x400"
  echo "wrote $2"
}

xsession_start
QT_QPA_PLATFORM=xcb "$app" >"$work/step1.log" 2>&1 &
pid=$!
wid=$(wait_window '^Varnalo Kesh 1\.3\.1$') || { cat "$work/step1.log"; fail "no window"; }
wait_idle
shoot "$wid" "$docs/screenshot-step1.png"
end_program

# Named on the command line, the library is listed as a dropped folder is: step 2.
QT_QPA_PLATFORM=xcb "$app" "$music" >"$work/step2.log" 2>&1 &
pid=$!
wid=$(wait_window '^Varnalo Kesh 1\.3\.1$') || { cat "$work/step2.log"; fail "no window"; }
wait_idle
sleep 0.5
shoot "$wid" "$docs/screenshot-step2.png"

click "$wid" 243 364  # "Convert"
# Pictured once a few files are done and two run.
wait_for -t 60 "three converted files" converted_at_least 3
shoot "$wid" "$docs/screenshot-batch.png"
end_program
