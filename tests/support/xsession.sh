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
#   click WID X Y             a real click at client coordinates of the window
#   fail MESSAGE              prints and exits 1

fail() { echo "FAIL: $*" >&2; exit 1; }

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
  for _ in $(seq 100); do [[ -s "$numfile" ]] && break; sleep 0.1; done
  local n
  n=$(head -n1 "$numfile")
  rm -f "$numfile"
  [[ -n "$n" ]] || fail "no X display"
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || fail "no X display"
}

xsession_start() {
  xsession_start_display
  if command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    xsession_wm=$!
    # The window manager is there once it has put its check window on the root.
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      kill -0 "$xsession_wm" 2>/dev/null || fail "the window manager did not start"
      sleep 0.1
    done
  fi
}

wait_window() {
  local regex="$1" secs="${2:-15}" wid=""
  for _ in $(seq $((secs * 10))); do
    wid=$(xdotool search --onlyvisible --name "$regex" 2>/dev/null | head -n1 || true)
    [[ -n "$wid" ]] && { echo "$wid"; return 0; }
    sleep 0.1
  done
  return 1
}

click() {
  # Moving away first: a move to where the pointer already is makes --sync wait.
  xdotool mousemove 0 0
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
