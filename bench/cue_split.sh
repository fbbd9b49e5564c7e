#!/bin/bash
# Splitting an album by its CUE sheet against converting the album file once: a
# generated album of MINUTES minutes in one FLAC file, cut into TRACKS FLAC tracks, and
# the same file without its sheet converted whole. Both at the program's default jobs;
# wall time and CPU time (user + sys of the program, its tools and their engines), rounds
# interleaved, medians.
#   bench/cue_split.sh BUILD_DIR [MINUTES] [TRACKS] [ROUNDS]   (60, 15, 3)
set -euo pipefail
build=$(cd "$1" && pwd)
minutes=${2:-60}
tracks=${3:-15}
rounds=${4:-3}
program=$build/app/varnalo-kesh
work=$(mktemp -d /tmp/vk-cue.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/whole" "$work/split"
seconds=$((minutes * 60))
# Music-like audio: quiet pink noise under a slowly moving tone, stereo, 16 bit.
ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=d=$seconds:c=pink:a=0.05:seed=3" \
  -f lavfi -i "sine=f=220:beep_factor=3:d=$seconds" \
  -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo:sample_fmts=s16" \
  -ar 44100 -c:a flac "$work/whole/Album.flac"
ln "$work/whole/Album.flac" "$work/split/Album.flac"
{
  echo 'PERFORMER "Bench"'
  echo 'TITLE "Long Album"'
  echo 'FILE "Album.flac" WAVE'
  for t in $(seq 1 "$tracks"); do
    at=$(((t - 1) * seconds / tracks))
    printf '  TRACK %02d AUDIO\n    TITLE "Part %d"\n    INDEX 01 %02d:%02d:%02d\n' \
      "$t" "$t" $((at / 60)) $((at % 60)) $((t * 7 % 75))
  done
} >"$work/split/Album.cue"
options=(--convert --format FLAC --quality 128 --stereo)
TIMEFORMAT='%R %U %S'
run() {  # FOLDER -> "wall cpu"
  rm -rf "$work/out"
  local t
  t=$({ time "$program" "${options[@]}" --dest "$work/out" -- "$work/$1" >/dev/null 2>&1; } 2>&1)
  echo "$t" | awk '{printf "%.2f %.2f\n", $1, $2 + $3}'
}
whole_wall=() whole_cpu=() split_wall=() split_cpu=()
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq 1 "$rounds"); do
  read -r w c < <(run whole)
  whole_wall+=("$w") whole_cpu+=("$c")
  read -r w c < <(run split)
  [[ $(ls "$work/out" | wc -l) == "$tracks" ]] || { echo "the split made $(ls "$work/out" | wc -l) files" >&2; exit 1; }
  split_wall+=("$w") split_cpu+=("$c")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ww=$(median "${whole_wall[@]}") wc=$(median "${whole_cpu[@]}")
sw=$(median "${split_wall[@]}") sc=$(median "${split_cpu[@]}")
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
echo "whole file:   wall ${whole_wall[*]} s (median $ww), cpu ${whole_cpu[*]} s (median $wc)"
echo "$tracks tracks: wall ${split_wall[*]} s (median $sw), cpu ${split_cpu[*]} s (median $sc)"
echo "ratio: wall $(echo "scale=3; $sw / $ww" | bc), cpu $(echo "scale=3; $sc / $wc" | bc)"
