#!/bin/bash
# Sharding costs nothing: 4 shards under GNU parallel (2 shards at a time, each with the
# program's default jobs) against one run with --jobs 2 over the same library, rounds
# interleaved, medians; and the plan of a library of 100 000 files.
#   bench/shards.sh BUILD_DIR [SONGS] [SECONDS] [ROUNDS] [LENGTHS]
# LENGTHS: "varied" (the default: songs from half to one and a half times SECONDS long,
# as a library's are) or "equal" (every song SECONDS long). With equal songs the single
# run's two jobs end together, while the shards' last song always runs alone for part of
# its time: about half a song of one core, whatever the library's size.
set -euo pipefail
build=$(cd "$1" && pwd)
songs=${2:-24}
seconds=${3:-30}
rounds=${4:-3}
lengths=${5:-varied}
program=$build/app/varnalo-kesh
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/vk-shards.XXXXXX)
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 "$songs"); do
  mkdir -p "$work/lib/$((i % 4))"
  length=$seconds
  [[ $lengths == equal ]] || length=$((seconds * (50 + i * 37 % 101) / 100))
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((200 + i * 20)):duration=$length" \
    -ac 2 "$work/lib/$((i % 4))/song $i.wav"
done
options=(--format MP3 --quality 128 --stereo)
now() { date +%s.%N; }
single=() sharded=() single_cpu=() sharded_cpu=()
# The CPU time (user and system) of a run and everything it started, from GNU time.
cpu_of() { awk '{printf "%.2f", $1 + $2}' "$work/time"; }
one_run() {
  rm -rf "$work/out" "$work/journal"
  sync
  t0=$(now)
  /usr/bin/time -o "$work/time" -f '%U %S' \
    "$program" --convert "${options[@]}" --jobs 2 --dest "$work/out" -- "$work/lib" 2>/dev/null
  single+=("$(echo "$(now) - $t0" | bc)")
  single_cpu+=("$(cpu_of)")
}
four_shards() {
  rm -rf "$work/out" "$work/journal"
  sync
  t0=$(now)
  VARNALO_KESH=$program JOURNAL=$work/journal PARALLEL_OPTS="--jobs 2" /usr/bin/time -o "$work/time" \
    -f '%U %S' "$here/packaging/cluster/parallel.sh" 4 "$work/lib" "$work/out" "${options[@]}" \
    >/dev/null 2>&1
  sharded+=("$(echo "$(now) - $t0" | bc)")
  sharded_cpu+=("$(cpu_of)")
}
# The order swaps every round, so that a change of the machine's load falls on both.
for round in $(seq 1 "$rounds"); do
  if ((round % 2)); then one_run; four_shards; else four_shards; one_run; fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
s=$(median "${single[@]}")
p=$(median "${sharded[@]}")
echo "one run --jobs 2: ${single[*]} s (median $s)"
echo "4 shards, GNU parallel 2 at a time: ${sharded[*]} s (median $p)"
echo "ratio: $(echo "scale=3; $p / $s" | bc)"
# Each round's two runs are minutes apart at most; the machine's speed drifts more than
# that between rounds, so the ratio of each round is the steadier figure.
paired=()
for i in "${!single[@]}"; do paired+=("$(echo "scale=3; ${sharded[$i]} / ${single[$i]}" | bc)"); done
echo "ratio of each round: ${paired[*]} (median $(median "${paired[@]}"))"
sc=$(median "${single_cpu[@]}")
pc=$(median "${sharded_cpu[@]}")
echo "CPU time: one run ${single_cpu[*]} s, shards ${sharded_cpu[*]} s (medians $sc / $pc," \
  "ratio $(echo "scale=3; $pc / $sc" | bc))"

# The plan of 100 000 files (empty files: the plan reads only entries and metadata).
mkdir -p "$work/big"
for d in $(seq 0 99); do
  mkdir -p "$work/big/$d"
  (cd "$work/big/$d" && touch $(seq -f "song %g.mp3" 0 999 | tr ' ' '_'))
done
# The first look after the files were made also waits for their write-back: one run
# to settle, then a median of three.
t0=$(now)
"$program" --plan --format MP3 --dest "$work/bigout" -- "$work/big" | wc -l
echo "plan of 100000 files, first run: $(echo "$(now) - $t0" | bc) s"
plans=()
for round in 1 2 3; do
  t0=$(now)
  "$program" --plan --format MP3 --dest "$work/bigout" -- "$work/big" >/dev/null
  plans+=("$(echo "$(now) - $t0" | bc)")
done
echo "plan of 100000 files: ${plans[*]} s (median $(median "${plans[@]}"))"
