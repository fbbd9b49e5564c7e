# Sourced by the shell tests: waits for a condition instead of sleeping for a guess.
#
#   wait_for [-t SECS] WHAT COMMAND [ARGS...]
#        runs COMMAND until it succeeds; after SECS (default 20) fails the test with
#        "gave up waiting for WHAT". Polls at once, then every 20 ms, slowing to
#        every 250 ms: a quick event is seen at once, a long wait costs the machine
#        little (an xdotool search alone takes about 70 ms).
#   process_ended PID    true once the process is gone

# The caller's fail, or a plain one.
if ! declare -F fail >/dev/null; then
  fail() { echo "FAIL: $*" >&2; exit 1; }
fi

wait_for() {
  local secs=20
  if [[ "$1" == -t ]]; then
    secs="$2"
    shift 2
  fi
  local what="$1"
  shift
  # Microseconds since the epoch, from bash itself: no process per round.
  local now="${EPOCHREALTIME//[^0-9]/}" pause=20
  local end=$((now + secs * 1000000))
  until "$@"; do
    now="${EPOCHREALTIME//[^0-9]/}"
    ((now < end)) || fail "gave up waiting for $what after $secs s"
    sleep "0.$(printf '%03d' "$pause")"
    ((pause = pause * 2 > 250 ? 250 : pause * 2))
  done
}

process_ended() { ! kill -0 "$1" 2>/dev/null; }
