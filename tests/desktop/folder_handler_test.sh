#!/usr/bin/env bash
# Through the real window on a virtual X display, with a private MIME database and a
# stand-in xdg-open on PATH that notes what it is asked to open: at the end of a batch
# the destination folder is handed to the desktop's folder handler only when there is
# one and it is not this program (which would open a second window of it); "Finished"
# comes either way.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/support/xsession.sh"
xsession_workdir
command -v xdg-mime >/dev/null || fail "xdg-mime is not installed (xdg-utils)"

# Started before the XDG folders below are made private: the window manager finds its
# theme in the system's data folders (without one it ends at once).
xsession_start

# No desktop environment to detect: xdg-mime reads the XDG files only, ours only.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID \
  XDG_MENU_PREFIX DBUS_SESSION_BUS_ADDRESS BROWSER
export XDG_DATA_HOME="$work/home/.local/share" XDG_DATA_DIRS="$work/share"
export XDG_CONFIG_DIRS="$work/etc-xdg"
mkdir -p "$work/bin"
export PATH="$work/bin:$PATH"
cat >"$work/bin/xdg-open" <<STANDIN
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened"
STANDIN
printf '#!/bin/sh\nexit 0\n' >"$work/bin/files"
chmod +x "$work/bin/xdg-open" "$work/bin/files"

music="$work/Music"
mkdir -p "$music"
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.3 "file:$music/a.wav"

entry() {  # FILE EXEC: a menu entry for folders
  mkdir -p "$(dirname "$1")"
  printf '[Desktop Entry]\nType=Application\nName=X\nExec=%s %%U\nMimeType=inode/directory;\n' \
    "$2" >"$1"
}

standin_gone() { ! pgrep -f "^/bin/sh $work/bin/xdg-open" >/dev/null; }

# Each case: the MIME database it sets up, and whether the folder is opened.
cases=(
  "an old install's cache names the program's own entry|cache-own|no"
  "the default is a copy of the program's entry under another name|copy|no"
  "the default entry starts the program by its path|by-path|no"
  "no folder handler at all|none|no"
  "a file manager is the default|file-manager|yes"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r what setup opens <<<"$c"
  n=$((n + 1))
  echo "case: $what"
  rm -rf "$HOME" "$work/share" "$work/etc-xdg" "$work/opened"
  mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" \
    "$work/share/applications" "$work/etc-xdg"
  case "$setup" in
    cache-own)
      entry "$work/share/applications/varnalo-kesh.desktop" varnalo-kesh
      printf '[MIME Cache]\ninode/directory=varnalo-kesh.desktop;\n' \
        >"$work/share/applications/mimeinfo.cache" ;;
    copy)
      entry "$XDG_DATA_HOME/applications/userapp-vk-AB12.desktop" "$app"
      printf '[Default Applications]\ninode/directory=userapp-vk-AB12.desktop\n' \
        >"$XDG_CONFIG_HOME/mimeapps.list" ;;
    by-path)
      ln -s "$app" "$work/bin/vk-link"
      entry "$XDG_DATA_HOME/applications/vk-link.desktop" "$work/bin/vk-link"
      printf '[Default Applications]\ninode/directory=vk-link.desktop\n' \
        >"$XDG_CONFIG_HOME/mimeapps.list" ;;
    none) ;;
    file-manager)
      entry "$work/share/applications/files.desktop" files
      printf '[Default Applications]\ninode/directory=files.desktop\n' \
        >"$XDG_CONFIG_HOME/mimeapps.list" ;;
  esac
  dest="$work/out$n"
  printf 'Destination: %s/\r\n' "$dest" >"$XDG_CONFIG_HOME/VarnaloKesh.txt"

  QT_QPA_PLATFORM=xcb "$app" "$music/a.wav" >"$work/out.log" 2>&1 &
  pid=$!
  wid=$(wait_window '^Varnalo Kesh 1\.3\.1$') || { cat "$work/out.log"; fail "$what: no main window"; }
  wait_idle
  click "$wid" 243 364  # "Convert"
  box=$(wait_window '^Varnalo Kesh$' 60) || { cat "$work/out.log"; fail "$what: no Finished message"; }
  [[ -f "$dest/a.mp3" ]] || fail "$what: nothing converted"
  # The folder is handed over before "Finished" shows; a stand-in started then has
  # noted its call once it is gone.
  wait_for "the stand-in xdg-open to end" standin_gone
  wait_focus "$box"
  xdotool key Return
  wait_window_gone '^Varnalo Kesh$'
  end_program
  opened=$(cat "$work/opened" 2>/dev/null || true)
  if [[ "$opens" == yes ]]; then
    [[ "$opened" == *"$dest"* ]] || fail "$what: the destination was not opened (${opened:-nothing})"
  else
    [[ -z "$opened" ]] || fail "$what: the program handed the folder to xdg-open: $opened"
  fi
done
echo "opening the destination folder passed"
