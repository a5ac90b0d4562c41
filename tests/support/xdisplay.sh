# Sourced by end-to-end scripts that need an X display of their own.
#
# start_display DIR READY-COMMAND...: starts Xvfb (its log in DIR/xvfb.log),
# exports DISPLAY and sets `xvfb` to the server's pid once READY-COMMAND
# succeeds (a minute each: a busy machine is slow to start them); tries
# three times, then returns 1. The server listens on the
# abstract socket only: a file socket could be removed by another test's
# server that ends while ours takes its number; and it never resets when its
# last client leaves, so a client arriving meanwhile is never refused.
start_display() {
  local dir=$1 attempt
  shift
  for attempt in 1 2 3; do
    rm -f "$dir/display"
    exec 3>"$dir/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix -noreset \
      >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    exec 3>&-
    for _ in $(seq 600); do grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null && break; sleep 0.1; done
    export DISPLAY=:$(head -n1 "$dir/display" 2>/dev/null)
    for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  done
  return 1
}

# Qt programs on X11 under AddressSanitizer: libxkbcommon-x11 copies the X
# server's names with strndup and their exact length, without a terminating
# NUL, which is legal; strict string checks would take it for an overflow.
relax_string_checks_for_xkb() {
  [ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS=${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}
  return 0
}
