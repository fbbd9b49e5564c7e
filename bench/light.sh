#!/bin/bash
# Short files through the in-process engine against the same jobs forced onto ffmpeg
# and against SoundConverter's batch mode: 300 one-second WAV clips to MP3 128 and to
# Ogg Vorbis 128, all at 2 jobs. Then an album of 24 tagged three-minute FLAC tracks to
# MP3 128 against a plain `xargs -P 2` ffmpeg loop. Rounds interleaved, medians of
# ROUNDS, wall seconds; the ratios are the program's time over the other's.
#   bench/light.sh BUILD_DIR [ROUNDS] [CLIPS] [TRACKS]   (3, 300, 24)
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-3}
clips=${3:-300}
tracks=${4:-24}
program=$build/app/varnalo-kesh
work=$(mktemp -d /tmp/vk-light.XXXXXX)
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
trap 'rm -rf "$work" "$runtime"' EXIT

# SoundConverter comes from Debian, installed here only.
if ! command -v soundconverter >/dev/null; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    soundconverter gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-plugins-base \
    >/dev/null || echo "soundconverter could not be installed" >&2
fi

mkdir -p "$work/clips" "$work/album"
# Clips: a short tone each, stereo 16-bit 44.1 kHz.
ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:d=1" -ac 2 -c:a pcm_s16le "$work/clip.wav"
for i in $(seq -w 1 "$clips"); do cp "$work/clip.wav" "$work/clips/clip$i.wav"; done
# The album: music-like noise under a tone, tagged as a ripper tags it.
ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=d=180:c=pink:a=0.05:seed=3" \
  -f lavfi -i "sine=f=220:beep_factor=3:d=180" \
  -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo:sample_fmts=s16" \
  -ar 44100 -c:a flac "$work/track.flac"
for t in $(seq -w 1 "$tracks"); do
  ffmpeg -nostdin -v error -i "$work/track.flac" -c copy -metadata "title=Track $t" \
    -metadata artist=Bench -metadata album="Long Album" -metadata "track=$t/$tracks" \
    "$work/album/$t Track.flac"
done

TIMEFORMAT='%R'
# Wall seconds of a command, its output dropped.
timed() { { time "$@" >/dev/null 2>&1; } 2>&1; }

program_run() {  # FORMAT FOLDER [ENV...]
  local format=$1 folder=$2
  shift 2
  rm -rf "$work/out"
  timed env "$@" "$program" --convert --format "$format" --quality 128 --stereo --jobs 2 \
    --existing replace --dest "$work/out" -- "$folder"
}

# Its batch mode runs without a display. MP3 at constant 128 kbps; Ogg Vorbis at
# quality 0.4, its setting nearest 128 kbps.
soundconverter_run() {  # SUFFIX OPTIONS...
  local suffix=$1
  shift
  rm -rf "$work/sc"
  mkdir -p "$work/sc"
  local t made
  t=$(timed soundconverter -b "$@" -e overwrite -o "$work/sc" -j 2 -r "$work/clips")
  made=$(find "$work/sc" -name "*.$suffix" | wc -l)
  [[ $made -eq $clips ]] || { echo "soundconverter made $made of $clips" >&2; echo "NA"; return; }
  echo "$t"
}

xargs_run() {
  rm -rf "$work/xargs"
  mkdir -p "$work/xargs"
  timed bash -c "cd '$work/album' && printf '%s\0' *.flac | xargs -0 -P 2 -I{} \
    ffmpeg -nostdin -v error -y -i {} -map 0:a:0 -c:a libmp3lame -b:a 128k '$work/xargs/{}.mp3'"
}

declare -A times
add() { times[$1]+="$2 "; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq 1 "$rounds"); do
  add mp3_light "$(program_run MP3 "$work/clips")"
  add mp3_ffmpeg "$(program_run MP3 "$work/clips" VK_FORCE_FFMPEG=1)"
  add mp3_sc "$(soundconverter_run mp3 -f mp3 -m cbr -q 128)"
  add ogg_light "$(program_run "Ogg Vorbis" "$work/clips")"
  add ogg_ffmpeg "$(program_run "Ogg Vorbis" "$work/clips" VK_FORCE_FFMPEG=1)"
  add ogg_sc "$(soundconverter_run ogg -f ogg -q 0.4)"
  add album_light "$(program_run MP3 "$work/album")"
  add album_xargs "$(xargs_run)"
done

median() { printf '%s\n' $1 | grep -v NA | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "NA"}'; }
ratio() { [[ $1 == NA || $2 == NA ]] && echo "NA" || echo "scale=2; $1 / $2" | bc | sed 's/^\./0./'; }
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for key in mp3_light mp3_ffmpeg mp3_sc ogg_light ogg_ffmpeg ogg_sc album_light album_xargs; do
  printf '%-12s %s s  (median %s)\n' "$key" "${times[$key]}" "$(median "${times[$key]}")"
done
for kind in mp3 ogg; do
  light=$(median "${times[${kind}_light]}")
  echo "$clips clips to $kind: light $light s; $(ratio "$light" "$(median "${times[${kind}_ffmpeg]}")")x the ffmpeg path, $(ratio "$light" "$(median "${times[${kind}_sc]}")")x soundconverter"
done
echo "album of $tracks tracks to MP3 128: $(ratio "$(median "${times[album_light]}")" "$(median "${times[album_xargs]}")")x the xargs -P 2 ffmpeg loop"
