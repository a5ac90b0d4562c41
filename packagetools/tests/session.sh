# Sourced by the package tools' end-to-end scripts (pakvane, freshlane,
# pikrow): a session bus, an accessibility bus and an Xvfb of the test's own,
# a scratch directory $T, and helpers that start the program under test and
# drive its windows through pkgtest-drive.
# Before sourcing set: drive (the driver), case (the case's name), app (the
# program's name in messages) and needs (the programs the case runs).
# The caller's arguments are passed on when the script runs itself again
# under its own session bus.

[ -n "${PKGTEST_TRACE:-}" ] && set -x
for tool in Xvfb dbus-run-session dbus-update-activation-environment $needs; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ -z "${PKGTEST_DIR:-}" ]; then
  # A session bus of our own, and a runtime directory of our own for the
  # accessibility bus, so that tests running side by side never meet.
  T=$(mktemp -d "/tmp/$app-e2e.XXXXXX")
  chmod 755 "$T"
  mkdir -m 700 "$T/run"
  trap 'rm -rf "$T"' EXIT
  trap 'exit 1' INT TERM
  XDG_RUNTIME_DIR=$T/run PKGTEST_DIR=$T dbus-run-session -- "$0" "$@"
  exit $?
fi
T=$PKGTEST_DIR
# How long to wait for a window or for the tool to end: sanitizer builds on a
# machine running many such tests at once are slow to come up. Waits end as
# soon as what they wait for is there.
wait_s=120
artefacts=$QN_BUILD_DIR/test-artefacts/packagetools
mkdir -p "$artefacts"
pids=()
runner=
cleanup() {
  [ -n "$runner" ] && kill "$runner" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

shot() { "$drive" shot "$artefacts/$app-$1.png" || echo "(no screenshot)"; }
fail() {
  echo "FAIL: $*"
  shot "failed-$case"
  [ -s "$T/err" ] && sed "s/^/  $app: /" "$T/err"
  [ -n "$runner" ] && ! kill -0 "$runner" 2>/dev/null && echo "  $app has ended"
  exit 1
}

. "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/xdisplay.sh"
. "$(dirname "${BASH_SOURCE[0]}")/complaints.sh"
# Programs the buses start (the accessibility registry, which makes the
# driver's mouse events) must find the display too.
display_ready() { dbus-update-activation-environment DISPLAY && "$drive" ping; }
start_display "$T" display_ready || { echo "SKIP: Xvfb did not start"; cat "$T/xvfb.log"; exit 77; }
pids+=($xvfb)

# Packages, their database and their files stay inside $T: a macros file in
# a $HOME of the test's own points librpm there.
export HOME=$T/home
mkdir -p "$HOME" "$T/db" "$T/root"
printf '%%_dbpath %s/db\n' "$T" > "$HOME/.rpmmacros"
installed() { local q; q=$(rpm -q --qf '%{NAME}-%{VERSION}-%{RELEASE}\n' "$1" 2>/dev/null) && echo "$q"; }
preinstall() { rpm -i --nodeps "$@" >/dev/null || fail "rpm -i $*"; }

# Starts the program in the background; the driver looks at its windows only.
start() { # program, arguments
  "$@" >"$T/out" 2>"$T/err" &
  runner=$!
  export PKGTEST_APP_PID=$runner
}
# The same with standard input, output and error closed, as a daemon or a
# script may start it.
start_closed() {
  : >"$T/out"
  : >"$T/err"
  "$@" <&- >&- 2>&- &
  runner=$!
  export PKGTEST_APP_PID=$runner
}
# The running program's standard descriptors hold /dev/null, not one of its
# own files, sockets or devices (where its output would then land).
expect_null_standard() {
  local fd held
  for fd in 0 1 2; do
    held=$(readlink "/proc/$runner/fd/$fd")
    [ "$held" = /dev/null ] || fail "descriptor $fd is ${held:-closed}, not /dev/null"
  done
}
finish() { # expected status
  local got
  for _ in $(seq $((wait_s * 10))); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$runner" 2>/dev/null; then
    shot "hung-$case"
    "$drive" wait "Error..." 1 2>/dev/null | sed 's/^/  window shows: /'
    cat "$T/err"
    fail "$app did not end"
  fi
  wait "$runner"
  got=$?
  [ "$got" = "$1" ] || { cat "$T/err"; fail "$app exited with $got, expected $1"; }
}
# Asks the driver for a window's labels (wait) or list rows (rows) until
# they are exactly the expected lines: the window before may still be on
# the bus for a moment, or the list not yet filled.
expect_drive() { # wait|rows, title, expected lines
  local command=$1 title=$2; shift 2
  local want got=""
  want=$(printf '%s\n' "$@")
  for _ in $(seq $((wait_s * 2))); do
    got=$("$drive" $command "$title" $wait_s) || fail "no window \"$title\" to $command"
    [ "$got" = "$want" ] && return 0
    sleep 0.5
  done
  fail "$command in \"$title\" gives [$got], expected [$want]"
}
expect_window() { expect_drive wait "$@"; }
expect_rows() { expect_drive rows "$@"; }
press() { "$drive" press "$1" "$2" || fail "cannot press $2 in $1"; }

# A small HTTP server on loopback serving a directory; sets $base.
serve() { # directory
  python3 -u -m http.server --bind 127.0.0.1 0 --directory "$1" >"$T/http.log" 2>&1 &
  pids+=($!)
  for _ in $(seq $((wait_s * 10))); do grep -q 'port' "$T/http.log" && break; sleep 0.1; done
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$T/http.log" | head -n1)
  [ -n "$port" ] || fail "the HTTP server did not start"
  base=http://127.0.0.1:$port
}
