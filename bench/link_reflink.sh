#!/bin/bash
# Reflinks against copies: 60 MP3s of three minutes (about 2.8 MB each) on an XFS image
# with reflink, put in place by --copy-same --link reflink, against cp -r of the same
# folder on the same file system, as a byte copy (--reflink=never) and as cp does by
# default (coreutils 9 clones where it can). Each run ends with the file system's data
# on disk (sync -f). Rounds interleaved, medians.
#   bench/link_reflink.sh BUILD_DIR [ROUNDS]
# Needs root for the loop mount.
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-9}
program=$build/app/varnalo-kesh
work=$(mktemp -d /tmp/vk-reflink.XXXXXX)
mnt=$work/mnt
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"; }
trap cleanup EXIT
truncate -s 2G "$work/image"
mkfs.xfs -q -m reflink=1 "$work/image"
mkdir "$mnt"
mount -o loop "$work/image" "$mnt"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=180" -ac 2 \
  -c:a libmp3lame -b:a 128k "$work/one.mp3"
for i in $(seq 1 60); do
  mkdir -p "$mnt/lib/$((i % 6))"
  cp --reflink=never "$work/one.mp3" "$mnt/lib/$((i % 6))/song $i.mp3"
done
sync -f "$mnt"
now() { date +%s.%N; }
ours=() bytes=() clones=()
timed() {  # ARRAY COMMAND...: the command's time, its data on disk, into ARRAY
  local -n into=$1
  shift
  rm -rf "$mnt/out"
  sync -f "$mnt"
  local t0
  t0=$(now)
  "$@" >/dev/null 2>&1
  sync -f "$mnt"
  into+=("$(echo "$(now) - $t0" | bc)")
}
for _ in $(seq 1 "$rounds"); do
  timed ours "$program" --convert --format MP3 --quality 192 --copy-same --link reflink \
    --dest "$mnt/out" "$mnt/lib"
  timed bytes cp -r --reflink=never "$mnt/lib" "$mnt/out"
  timed clones cp -r "$mnt/lib" "$mnt/out"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
a=$(median "${ours[@]}") b=$(median "${bytes[@]}") c=$(median "${clones[@]}")
echo "60 MP3s, $rounds rounds, medians: --link reflink ${a}s, cp -r --reflink=never ${b}s," \
  "cp -r ${c}s"
echo "ratio to the byte copy: $(echo "scale=3; $a / $b" | bc)x; to cp's own clones:" \
  "$(echo "scale=3; $a / $c" | bc)x"
