#!/usr/bin/env bash
# Installs the Debian packages of the lists named on the command line (all lists when
# none is named). Quick and silent when everything is there already.
#
#   build    compiling the program, its tools and its window part
#   run      what the program runs with: the engines, a font, the folder opener
#   display  a virtual X display and screenshots, for a machine that has no display
#   test     what the test suite, the checks of CI and the benchmarks need on top
#   package  making the Debian package
#
# `make run` installs build and run (display only where there is none), `make test`
# and CI every list. `scripts/install-deps.sh --list NAME...` prints the packages of
# the lists, one a line, and installs nothing.
set -euo pipefail

declare -A lists
# The compiler and build tools; the toolkit; TagLib for tags; the code page of a CUE
# sheet that is not UTF-8; the content check that tells a moved source; loudness for
# ReplayGain; the tools' in-process engine for the common formats.
lists[build]="
  g++ cmake ninja-build make pkg-config
  qt6-base-dev
  libtag1-dev
  libuchardet-dev
  libxxhash-dev
  libebur128-dev
  libsndfile1-dev libmp3lame-dev libvorbis-dev libopusenc-dev libsoxr-dev
"
# The engines behind the tools; a font (headless machines have none); the folder
# handler's lookup and start at the end of a batch.
lists[run]="
  ffmpeg mplayer mencoder
  fonts-dejavu-core
  xdg-utils
"
# The virtual display, its readiness check, finding the window, the screenshot.
lists[display]="
  xvfb x11-utils xdotool imagemagick
"
# GoogleTest; xvfb-run and a window manager on the display; WavPack and gain checks;
# the style and fault checks of CI; the menu entry's, the package's and the manual
# page's checks; a private session bus for the notification tests; the schedulers the
# shards are tested under; XFS and ext4 images for the link modes, and filefrag; a real
# FAT image, mounted without a kernel module.
lists[test]="
  libgtest-dev
  xauth openbox
  wavpack loudgain
  clang-format clang-tidy
  desktop-file-utils lintian man-db
  dbus-daemon
  slurm-wlm parallel
  xfsprogs e2fsprogs
  dosfstools fusefat
"
# The package's library dependencies (dpkg-shlibdeps, which CPack runs with `file`);
# the manual page, made from --help.
lists[package]="
  dpkg-dev file help2man
"
order=(build run display test package)

list_only=false
if [[ "${1:-}" == "--list" ]]; then
  list_only=true
  shift
fi
names=("$@")
[[ ${#names[@]} -eq 0 ]] && names=("${order[@]}")

packages=()
for name in "${names[@]}"; do
  if [[ -z "${lists[$name]+set}" ]]; then
    echo "install-deps.sh: no list \"$name\" (lists: ${order[*]})" >&2
    exit 2
  fi
  IFS=$' \n' read -r -d '' -a words <<<"${lists[$name]}" || true
  packages+=("${words[@]}")
done

if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
