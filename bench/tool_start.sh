#!/bin/bash
# What a tool costs before and around its audio: a run of dffmpeg.exe that only prints
# its usage, started from the shell, against /bin/true; then one one-second WAV clip to
# MP3 128 through the tool's in-process engine, and the same with ffmpeg. Medians of
# RUNS, milliseconds of wall time; also the libraries the tool loads at its start.
#   bench/tool_start.sh BUILD_DIR [RUNS]   (60)
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-60}
tool=$build/app/tools/dffmpeg.exe
work=$(mktemp -d /tmp/vk-start.XXXXXX)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:d=1" -ac 2 -c:a pcm_s16le "$work/clip.wav"

# Milliseconds of one run, its output dropped; a failed run makes the figure void.
once() {
  local start=$EPOCHREALTIME status=0
  "$@" >/dev/null 2>&1 || status=$?
  local end=$EPOCHREALTIME
  [[ $status -eq 0 || $status -eq 2 ]] || { echo "failed ($status): $*" >&2; exit 1; }
  echo "($end - $start) * 1000" | bc -l
}
median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]}'; }
series() { for _ in $(seq 1 "$runs"); do once "$@"; done | median; }

# The options the MP3 format's definition gives a job at 128 kbps, stereo.
mp3=(-map 0:a:0 -map 0:v? -map -0:V? -c:v copy -c:a libmp3lame -b:a 128k -ac 2 -ar 44100
  -af volume=256/256)
# Each run writes a new file: replacing one would wait for the disk first.
made=0
clip() { made=$((made + 1)); "$tool" -i "$work/clip.wav" "${mp3[@]}" "$@" "$work/out$made.mp3"; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
echo "libraries the tool loads at its start (ldd): $(ldd "$tool" | grep -c '=>')"
echo "/bin/true:                        $(series /bin/true) ms"
echo "dffmpeg.exe, usage only:          $(series "$tool") ms"
echo "one 1 s clip to MP3, in-process:  $(series clip --light) ms"
echo "one 1 s clip to MP3, with ffmpeg: $(series clip) ms"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
