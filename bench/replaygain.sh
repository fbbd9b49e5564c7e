#!/usr/bin/env bash
# What track gain costs: the same songs converted by the tool as a batch runs it, one
# after another, with and without --replaygain track, side by side in rounds.
#
#   bench/replaygain.sh [BUILD] [FILES] [SECONDS] [ROUNDS]   (build/, 6, 180, 3)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
files="${2:-6}"
seconds="${3:-180}"
rounds="${4:-3}"
tool="$build/app/tools/dffmpeg.exe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Songs of real length: pink noise under a tone, stereo, 44.1 kHz.
for i in $(seq 1 "$files"); do
  ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=d=$seconds:c=pink:a=0.2:seed=$i" \
    -f lavfi -i "sine=f=$((200 + 40 * i)):d=$seconds" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
    -ar 44100 -c:a pcm_s16le "$work/song $i.wav"
done

batch() {  # FORMAT-ARGS... -- EXT [SWITCHES...]
  local ext="$1"; shift
  local start end
  start=$(date +%s.%N)
  for i in $(seq 1 "$files"); do
    "$tool" -i "$work/song $i.wav" "${args[@]}" "$@" "$work/out $i.$ext" >/dev/null
  done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" "BEGIN {print b - a}"
}

for format in mp3 flac; do
  if [[ $format == mp3 ]]; then
    args=(-map 0:a:0 -map 0:v? -map -0:V? -c:v copy -c:a libmp3lame -b:a 128k -ac 2 -ar 44100 -af volume=256/256)
  else
    args=(-map 0:a:0 -map 0:v? -map -0:V? -c:v copy -c:a flac -ac 2 -af volume=256/256:precision=fixed)
  fi
  plain=() gain=()
  for r in $(seq 1 "$rounds"); do
    plain+=("$(batch "$format")")
    gain+=("$(batch "$format" --replaygain track)")
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  p=$(median "${plain[@]}") g=$(median "${gain[@]}")
  printf '%s, %d files of %d s: without %.2f s, with track gain %.2f s, ratio %.3f (rounds: %s / %s)\n' \
    "$format" "$files" "$seconds" "$p" "$g" "$(awk -v g="$g" -v p="$p" "BEGIN {print g / p}")" "${plain[*]}" "${gain[*]}"
done
