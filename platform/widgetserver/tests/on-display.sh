#!/bin/bash
# Runs a test program under an X display of its own: a 1024x768 Xvfb and a
# session bus of its own, so that nothing the program starts reaches the
# machine's. Skipped (77) without Xvfb.
#   on-display.sh <program> [arguments]
set -u
[ $# -ge 1 ] || { echo "usage: on-display.sh <program> [arguments]" >&2; exit 2; }
for tool in Xvfb xdpyinfo dbus-run-session; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
dir=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/xdisplay.sh"
start_display "$dir" xdpyinfo || { echo "FAIL: Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
relax_string_checks_for_xkb
dbus-run-session -- "$@"
