# Sourced by the desktop tests: a private virtual X display with a window manager,
# and helpers to drive the program's window as a user does. Everything started here
# is stopped again when the sourcing script exits.
#
#   xsession_workdir          makes $work (private, removed at exit) with a private home
#                             in it; at exit the program whose pid is in $pid is killed
#                             and the display stopped
#   xsession_start            starts Xvfb and openbox; exports DISPLAY
#   xsession_start_display    starts Xvfb alone; exports DISPLAY
#   wait_window REGEX [SECS]  prints the id of the first visible window whose name matches
#   wait_window_gone REGEX    waits until no visible window's name matches
#   wait_focus WID            waits until the window has the keyboard focus
#   wait_idle                 waits until the program in $pid waits for input again
#   choose_folder WID FOLDER  types FOLDER into the folder dialog WID and confirms it
#   start_window ARGS...      starts $app on ARGS (its output in $work/out.log), waits for
#                             its main window ($wid, the program in $pid) to have the
#                             focus and the program to wait for input
#   end_program               ends the program in $pid (SIGTERM) and waits until it is gone
#   click WID X Y             a real click at client coordinates of the window
#   face X Y                  the colour at client X Y of $wid, as "R G B"
#   grid_shot FILE            the file list's rows (client 8, 8, 312 x 200) as a picture
#   differing A B             how many pixels two pictures differ in
#   folder_opener_standin     xdg-mime and xdg-open in $work/bin (on PATH) that note each
#                             folder asked to be opened, a line each, in $work/opened
#   fail MESSAGE              prints and exits 1
# and wait_for with its conditions (wait.sh).

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

xsession_cleanup() {
  [[ -n "${xsession_wm:-}" ]] && kill "$xsession_wm" 2>/dev/null || true
  [[ -n "${xsession_xvfb:-}" ]] && kill "$xsession_xvfb" 2>/dev/null || true
  return 0
}

xsession_exit() {
  [[ -n "${pid:-}" ]] && kill -9 "$pid" 2>/dev/null || true
  xsession_cleanup
  [[ -n "${work:-}" ]] && rm -rf "$work"
  return 0
}

xsession_workdir() {
  work=$(mktemp -d)
  chmod 700 "$work"
  trap xsession_exit EXIT
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work"
}

# Xvfb picks a free display number itself and reports it (-displayfd): choosing one
# here by looking for lock files races with the other desktop tests of a parallel run.
# No reset when the last client leaves: the server would be briefly unreachable then.
xsession_start_display() {
  local numfile
  numfile=$(mktemp)
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  xsession_xvfb=$!
  wait_for -t 10 "Xvfb to report its display" test -s "$numfile"
  local n
  n=$(head -n1 "$numfile")
  rm -f "$numfile"
  [[ -n "$n" ]] || fail "no X display"
  export DISPLAY=":$n"
  wait_for -t 10 "the X display to answer" display_answers
}

xsession_start() {
  xsession_start_display
  if command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    xsession_wm=$!
    # The window manager is there once it has put its check window on the root.
    wait_for -t 10 "the window manager" wm_ready
  fi
}

display_answers() { xdpyinfo >/dev/null 2>&1; }

wm_ready() {
  kill -0 "$xsession_wm" 2>/dev/null || fail "the window manager did not start"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# True when a visible window's name matches; its id is then in $shown.
window_shown() {
  shown=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
  [[ -n "$shown" ]]
}
window_gone() { ! window_shown "$1"; }

wait_window() {
  wait_for -t "${2:-20}" "a window named $1" window_shown "$1"
  echo "$shown"
}

wait_window_gone() { wait_for "the window named $1 to close" window_gone "$1"; }

# Qt gives a window its focus widget when the window gets the X input focus, before
# it handles a key that comes after: typing is safe from here on.
focused() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }
wait_focus() { wait_for "window $1 to have the focus" focused "$1"; }

# True while the program's main thread sleeps in an event loop's poll (its X
# connection and its other event sources, so two files or more): whatever it was
# handling is over and painted, or waits for a tool (as Stop does), and the next click
# or key is handled at once. A poll on one file is the X library waiting for a reply
# in the middle of something.
program_idle() {
  local call
  { read -r -a call <"/proc/$pid/syscall"; } 2>/dev/null || return 1
  [[ "${call[0]}" == 7 || "${call[0]}" == 271 ]] && ((call[2] >= 2))
}
# A poll can also fall between two steps of one piece of work (a window being mapped,
# a reply on its way): idle counts once three readings in a row, over at least 60 ms,
# find the program waiting.
program_settled() {
  if program_idle; then
    ((++idle_readings >= 3))
  else
    idle_readings=0
    return 1
  fi
}
wait_idle() {
  idle_readings=0
  wait_for "the program to wait for input" program_settled
}

choose_folder() {
  wait_focus "$1"
  wait_idle
  xdotool type --delay 5 "$2"
  xdotool key Return
  wait_window_gone '^Select Music Folder$'
  # The add runs once the dialog is gone; its buttons take no click until it is over.
  wait_idle
}

start_window() {
  QT_QPA_PLATFORM=xcb "$app" "$@" >"$work/out.log" 2>&1 &
  pid=$!
  wid=$(wait_window '^Varnalo Kesh 1\.3\.1$') || { cat "$work/out.log"; fail "no main window"; }
  xdotool mousemove 0 0
  xdotool windowactivate --sync "$wid" 2>/dev/null || true
  wait_focus "$wid"
  wait_idle
}

end_program() {
  kill -TERM "$pid"
  wait_for "the program to end" process_ended "$pid"
  pid=""
}

click() {
  # Two clicks at one place within the double-click interval are a double click to the
  # program, however much was typed between them: a user who picks a folder takes longer,
  # a fast machine does not.
  local spot="$1 $2 $3" now
  now=$(date +%s%N)
  if [[ "${last_click_spot:-}" == "$spot" ]] && ((now - last_click_ns < 600000000)); then
    sleep "0.$(printf %03d $(((600000000 - (now - last_click_ns)) / 1000000)))"
  fi
  # Moving away first: a move to where the pointer already is makes --sync wait.
  xdotool mousemove 0 0
  xdotool mousemove --window "$1" "$2" "$3" click 1
  last_click_spot=$spot
  last_click_ns=$(date +%s%N)
}

face() { import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n1; }
grid_shot() { import -window "$wid" png:- | convert - -crop 312x200+8+8 +repage "$1"; }
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

folder_opener_standin() {
  mkdir -p "$work/bin"
  export PATH="$work/bin:$PATH"
  printf '#!/bin/sh\necho files.desktop\n' >"$work/bin/xdg-mime"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-mime" "$work/bin/xdg-open"
}
