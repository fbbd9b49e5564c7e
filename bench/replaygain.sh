#!/usr/bin/env bash
# What track gain costs a batch: the same songs converted by the program's command-line
# batch with and without --replaygain track, side by side in rounds (the order turned
# every round, so that a change of the machine's load falls on all), medians of the
# wall time and of the CPU time the batch and its tools used.
#
# Two more batches show where the cost goes: --verify decodes each written file once
# more and checks its length, and --verify --replaygain track meters the loudness on
# that same decoding. So "verify" less "without" is the decoding of the written files,
# and "verify + gain" less "verify" is the meter alone.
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

kinds=(plain verify gain both)
declare -A switches=([plain]="" [verify]="--verify" [gain]="--replaygain track"
                     [both]="--verify --replaygain track")
declare -A names=([plain]="without" [verify]="--verify" [gain]="with track gain"
                  [both]="--verify and track gain")
declare -A wall cpu
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for r in $(seq 1 "$rounds"); do
  for k in $(seq 0 3); do
    kind=${kinds[$(((k + r - 1) % 4))]}
    # shellcheck disable=SC2086 # the switches are words
    read -r w c < <(batch ${switches[$kind]})
    wall[$kind]+="$w " cpu[$kind]+="$c "
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

printf '%s %d kbps, %d files of %d s, --jobs %d, %d rounds (load %s -> %s)\n' \
  "$format" 128 "$files" "$seconds" "$jobs" "$rounds" "$load_before" "$load_after"
# shellcheck disable=SC2086
pw=$(median ${wall[plain]}) pc=$(median ${cpu[plain]})
for kind in "${kinds[@]}"; do
  # shellcheck disable=SC2086
  w=$(median ${wall[$kind]}) c=$(median ${cpu[$kind]})
  printf '  %-24s wall %6.2f s (%.3f)  cpu %6.2f s (%.3f)  rounds: %s\n' "${names[$kind]}" \
    "$w" "$(awk -v a="$w" -v b="$pw" 'BEGIN {print a / b}')" \
    "$c" "$(awk -v a="$c" -v b="$pc" 'BEGIN {print a / b}')" "${wall[$kind]}"
done
