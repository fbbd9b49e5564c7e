#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Quick and
# silent when everything is there already.
set -euo pipefail

packages=(
  g++ cmake ninja-build make        # build
  qt6-base-dev libgtest-dev         # toolkit and tests
  pkg-config libtag1-dev            # the tools correct tags with TagLib
  libuchardet-dev                   # the code page of a CUE sheet that is not UTF-8
  libxxhash-dev                     # the content check that tells a moved source
  libebur128-dev wavpack loudgain   # loudness for ReplayGain; WavPack and gain checks in tests
  fonts-dejavu-core                 # headless machines have no fonts
  ffmpeg mplayer mencoder           # the engines behind the tools
  libsndfile1-dev libmp3lame-dev libvorbis-dev libopusenc-dev libsoxr-dev
                                    # the tools' in-process engine for the common formats
  xvfb xauth xdotool x11-utils imagemagick  # a virtual display and screenshots
  openbox                           # a window manager on that display
  clang-format clang-tidy           # the style and fault checks of CI
  dpkg-dev desktop-file-utils       # the package's library dependencies; its menu entry
  help2man lintian                  # the manual page; the package's check
  xdg-utils man-db                  # the folder handler's lookup; showing the manual page
  dbus-daemon                       # a private session bus for the notification tests
  slurm-wlm parallel                # the schedulers the shards are tested under
  dosfstools fusefat                # test only: a real FAT image, mounted without a kernel module
  xfsprogs e2fsprogs                # tests only: XFS and ext4 images for the link modes; filefrag
)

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
