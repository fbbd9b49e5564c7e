#!/usr/bin/env bash
# The Debian package as `make package` builds it, made by CPack from the build tree into
# a temporary folder and unpacked there with dpkg-deb: its control data, its tree, its
# menu entry (desktop-file-validate, and a MIME type for every input format), and the
# program started from bin/ headless with a music folder, far enough to list it.
# `cmake --install --prefix` lays out the same tree.
set -euo pipefail
src="$1"
build="$2"
work=$(mktemp -d)
chmod 700 "$work"
cleanup() {
  [[ -n "${pid:-}" ]] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/../support/wait.sh"

# ---- the package
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "not one package: ${debs[*]}"
deb="${debs[0]}"
[[ "$(basename "$deb")" == varnalo-kesh_1.3.1_*.deb ]] || fail "package file $(basename "$deb")"
[[ "$(dpkg-deb -f "$deb" Package)" == varnalo-kesh ]] || fail "package name"
[[ "$(dpkg-deb -f "$deb" Version)" == 1.3.1 ]] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
# The codec libraries are loaded at run time, not linked: no tool of the package names them.
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libtag1v5 ffmpeg mplayer mencoder libsndfile1 \
  libmp3lame0 libvorbisenc2 libopusenc0 libsoxr0; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"

# ---- the tree
[[ -L "$root/usr/bin/varnalo-kesh" ]] || fail "usr/bin/varnalo-kesh is no link"
[[ "$(readlink -f "$root/usr/bin/varnalo-kesh")" == "$root/usr/lib/varnalo-kesh/varnalo-kesh" ]] \
  || fail "usr/bin/varnalo-kesh leads to $(readlink -f "$root/usr/bin/varnalo-kesh")"
app="$root/usr/lib/varnalo-kesh"
for f in varnalo-kesh tools/dffmpeg.exe tools/dmencoder.exe tools/dcscript.exe tools/dmplayer.exe; do
  [[ -f "$app/$f" && -x "$app/$f" ]] || fail "no program $f in the app folder"
done
for f in tools/wmcmd.vbs images/varkesh.bmp parts/varnalo-kesh-window.so; do
  [[ -f "$app/$f" ]] || fail "no $f in the app folder"
done
# The command-line batch starts without the toolkit's windows: only the window part
# links them.
needed=$(readelf -d "$app/varnalo-kesh" | grep NEEDED)
grep -q 'libQt6Core' <<<"$needed" || fail "the program does not link Qt's core: $needed"
if grep -E 'libQt6(Widgets|Gui|DBus)' <<<"$needed"; then fail "the program links the toolkit's windows"; fi
readelf -d "$app/parts/varnalo-kesh-window.so" | grep -q 'NEEDED.*libQt6Widgets' \
  || fail "the window part does not link the toolkit's widgets"
for def in "$src"/codecs/*.txt; do
  name=$(basename "$def" .txt)
  [[ "$name" == CMakeLists ]] && continue
  [[ -f "$app/codecs/$name.dll" ]] || fail "no format definition $name.dll"
done
# The icon theme's sizes, each a PNG of its size.
for size in 16 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/varnalo-kesh.png"
  [[ -f "$icon" ]] || fail "no ${size}x${size} icon"
  mapfile -t header < <(od -An -tu1 -v -w1 -N24 "$icon" | tr -d ' ')
  [[ "${header[*]:0:8}" == "137 80 78 71 13 10 26 10" ]] || fail "${size}x${size} icon is no PNG"
  width=$(( (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19] ))
  height=$(( (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23] ))
  [[ "$width" == "$size" && "$height" == "$size" ]] || fail "icon ${size}x${size} is ${width}x${height}"
done

# ---- the mirror's user service and the example of its environment file
unit="$root/usr/lib/systemd/user/varnalo-kesh-mirror@.service"
[[ -f "$unit" ]] || fail "no user service varnalo-kesh-mirror@.service"
for line in 'EnvironmentFile=%E/varnalo-kesh/mirror-%i.conf' 'WantedBy=default.target' \
            'ExecStart=/usr/bin/varnalo-kesh --convert --watch $OPTIONS --dest ${DEST} -- ${LIBRARY}'; do
  grep -qxF "$line" "$unit" || fail "the user service lacks '$line'"
done
example="$root/usr/share/doc/varnalo-kesh/examples/mirror.conf"
for key in LIBRARY DEST OPTIONS; do
  grep -qE "^$key=" "$example" || fail "the example environment file has no $key"
done
# The options the service passes are the program's own.
options=$(sed -n 's/^OPTIONS=//p' "$example")
# shellcheck disable=SC2086
"$app/varnalo-kesh" --convert --dry-run $options --dest "$work/dry" "$src/codecs" >/dev/null \
  || fail "the example's options are refused: $options"

# ---- the menu entry
desktop="$root/usr/share/applications/varnalo-kesh.desktop"
[[ -f "$desktop" ]] || fail "no menu entry"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for line in 'Name=Varnalo Kesh' 'GenericName=Audio Converter' 'Exec=varnalo-kesh %F' \
            'Icon=varnalo-kesh' 'Categories=AudioVideo;Audio;'; do
  grep -qxF "$line" "$desktop" || fail "the menu entry lacks '$line'"
done
grep -qE '^Comment=.+' "$desktop" || fail "the menu entry has no Comment"
mime=$(sed -n 's/^MimeType=//p' "$desktop")
IFS=';' read -r -a types <<<"$mime"
for type in "${types[@]}"; do
  # The database keeps its files under lower-case names.
  [[ -f "/usr/share/mime/${type,,}.xml" ]] || fail "MIME type $type is unknown to the desktop"
done
# Music only: an entry that takes folders becomes the desktop's folder handler where no
# file manager is installed, and opening the destination then starts the program again.
[[ ";$mime" != *";inode/"* ]] || fail "the menu entry offers the program for folders: $mime"
# Every input format that the desktop knows by its extension.
for ext in aac ac3 amr au aud cda cdr cmf dsp flac m4a mid midi mp2 mp3 mpa ogg pcm ra wav \
           wma wave opus aiff aif wv ape webm mka m4b; do
  known=$(awk -F: -v glob="*.$ext" 'tolower($3) == glob && $2 ~ /^(audio|video)\// { print $2 }' \
          /usr/share/mime/globs2)
  [[ -z "$known" ]] && continue
  found=""
  for type in $known; do [[ ";$mime" == *";$type;"* ]] && found=$type; done
  [[ -n "$found" ]] || fail "no MIME type for .$ext (the desktop knows it as $known)"
done

# ---- the manual page: installed as Debian keeps it, and naming every option
page="$root/usr/share/man/man1/varnalo-kesh.1.gz"
[[ -f "$page" ]] || fail "no manual page"
gzip -t "$page" || fail "the manual page is no gzip file"
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/man.txt") \
  || fail "man cannot show the page"
[[ -z "$warnings" ]] || fail "the manual page has faults: $warnings"
grep -q '^NAME' "$work/man.txt" || fail "the manual page has no NAME section"
mapfile -t options < <({ "$app/varnalo-kesh" --help; "$app/varnalo-kesh" --convert --help; } \
  | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[[ ${#options[@]} -ge 12 ]] || fail "too few options found in --help: ${options[*]}"
for option in "${options[@]}"; do
  grep -qF -- "$option" "$work/man.txt" || fail "the manual page does not name $option"
done

# ---- lintian: no error and no warning; every program hardened (its notes on hardening
# are informational, so they are asked for and counted too)
lintian --display-info --fail-on error,warning --no-tag-display-limit "$deb" \
  >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian failed"; }
if grep -E '^[EW]: |^I: .* hardening-no-(pie|bindnow|relro)' "$work/lintian.log"; then
  fail "lintian reports errors, warnings or unhardened programs"
fi
# The libc checks come with optimised builds (the sanitizer builds have their own).
# A tool whose libc calls all take sizes the compiler cannot know has no checked call
# even when fortified (lintian notes it as information); the compile commands tell that
# every program source was built with the checks.
if grep -qE '^CMAKE_BUILD_TYPE:[A-Z]+=(Release|RelWithDebInfo|MinSizeRel)$' "$build/CMakeCache.txt"; then
  grep -E '^I: .* hardening-no-fortify-functions \[usr/lib/varnalo-kesh/varnalo-kesh\]' \
    "$work/lintian.log" && fail "the program calls no checked libc function"
  unchecked=$(awk -v src="$src" '
    /"command":/ { command = $0 }
    /"file":/ && (index($0, src "/src/") || index($0, src "/tools/")) &&
      index(command, "-D_FORTIFY_SOURCE=2") == 0 { print }' "$build/compile_commands.json")
  [[ -z "$unchecked" ]] || fail "built without _FORTIFY_SOURCE: $unchecked"
fi

# ---- cmake --install lays out the same tree
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; fail "cmake --install failed"; }
diff <(cd "$root/usr" && find . | sort) <(cd "$work/prefix" && find . | sort) \
  || fail "cmake --install lays out another tree than the package"
[[ "$("$work/prefix/bin/varnalo-kesh" --version)" == "Varnalo Kesh 1.3.1" ]] \
  || fail "the installed link does not start the program"

# ---- the program from the package, headless, with a folder to add
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY XDG_DOCUMENTS_DIR
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
music="$work/My Music -x"
mkdir -p "$music/Rock"
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.2 "file:$music/a.wav"
cp "$music/a.wav" "$music/Rock/b.wav"
"$root/usr/bin/varnalo-kesh" "$music" >"$work/program.log" 2>&1 &
pid=$!
# Listing the folder makes it the program's current folder: start-up is over (the
# wallpaper and the formats were found in the app folder through the link; a start-up
# error would wait in a message box) and the folder add runs. A close from here on
# saves the folder as the source.
in_folder() {
  kill -0 "$pid" 2>/dev/null || { cat "$work/program.log"; fail "the program ended by itself"; }
  [[ "$(readlink "/proc/$pid/cwd" || true)" == "$music" ]]
}
wait_for -t 30 "the program to list the folder" in_folder
# The program closes its window on SIGTERM as on a close request.
kill -TERM "$pid"
wait_for "the program to end after SIGTERM" process_ended "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
[[ $rc -eq 0 ]] || { cat "$work/program.log"; fail "exit status $rc"; }
settings="$XDG_CONFIG_HOME/VarnaloKesh.txt"
[[ -f "$settings" ]] || fail "no settings saved"
grep -qxF "Source:      $music/"$'\r' "$settings" || fail "the saved source is not the folder: $(cat -A "$settings")"
grep -qxE $'Codec:      [0-9]+\r' "$settings" || fail "no format was loaded: $(cat -A "$settings")"
echo "package test passed"
