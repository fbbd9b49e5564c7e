#!/usr/bin/env bash
# What track gain costs a batch: the same songs converted by the program's command-line
# batch with and without --replaygain track, side by side in rounds (the order swapped
# every round, so that a change of the machine's load falls on both), medians of the
# wall time and of the CPU time the batch and its tools used.
#
#   bench/replaygain.sh [BUILD] [FILES] [SECONDS] [ROUNDS] [FORMAT] [JOBS]
#   (build/, 8, 180, 5, MP3, 2)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
files="${2:-8}"
seconds="${3:-180}"
rounds="${4:-5}"
format="${5:-MP3}"
jobs="${6:-2}"
program="$build/app/varnalo-kesh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/music" "$work/home"

# Songs of real length: pink noise under a tone, stereo, 44.1 kHz.
for i in $(seq 1 "$files"); do
  ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=d=$seconds:c=pink:a=0.2:seed=$i" \
    -f lavfi -i "sine=f=$((200 + 40 * i)):d=$seconds" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
    -ar 44100 -c:a pcm_s16le "$work/music/song $i.wav"
done

batch() {  # [SWITCHES...]: prints "WALL CPU" in seconds
  rm -rf "$work/out"
  HOME="$work/home" /usr/bin/time -o "$work/time" -f '%e %U %S' "$program" --convert \
    --format "$format" --quality 128 --stereo --jobs "$jobs" --dest "$work/out" "$@" \
    "$work/music" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$work/time"
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
plain_wall=() plain_cpu=() gain_wall=() gain_cpu=()
for r in $(seq 1 "$rounds"); do
  if (( r % 2 )); then order=(plain gain); else order=(gain plain); fi
  for kind in "${order[@]}"; do
    if [[ $kind == plain ]]; then
      read -r w c < <(batch); plain_wall+=("$w"); plain_cpu+=("$c")
    else
      read -r w c < <(batch --replaygain track); gain_wall+=("$w"); gain_cpu+=("$c")
    fi
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

pw=$(median "${plain_wall[@]}") gw=$(median "${gain_wall[@]}")
pc=$(median "${plain_cpu[@]}") gc=$(median "${gain_cpu[@]}")
printf '%s %d kbps, %d files of %d s, --jobs %d, %d rounds (load %s -> %s)\n' \
  "$format" 128 "$files" "$seconds" "$jobs" "$rounds" "$load_before" "$load_after"
printf '  wall: without %.2f s, with track gain %.2f s, ratio %.3f  (rounds: %s / %s)\n' \
  "$pw" "$gw" "$(awk -v g="$gw" -v p="$pw" 'BEGIN {print g / p}')" "${plain_wall[*]}" "${gain_wall[*]}"
printf '  cpu:  without %.2f s, with track gain %.2f s, ratio %.3f  (rounds: %s / %s)\n' \
  "$pc" "$gc" "$(awk -v g="$gc" -v p="$pc" 'BEGIN {print g / p}')" "${plain_cpu[*]}" "${gain_cpu[*]}"
