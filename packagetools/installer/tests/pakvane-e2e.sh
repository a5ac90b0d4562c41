#!/bin/bash
# End-to-end runs of pakvane with real packages built by rpmbuild, under its
# own Xvfb and accessibility bus; windows are found by title and their
# buttons pressed through the bus. Every run uses a package database and a
# file root inside the test's own directory (a macros file in $HOME), so
# the machine's own database is never touched.
# Usage: pakvane-e2e.sh <driver> <case>
set -u
[ -n "${PKGTEST_TRACE:-}" ] && set -x
drive=$1 case=$2
here=$(cd "$(dirname "$0")" && pwd)
pakvane=$QN_BIN/pakvane

for tool in Xvfb dbus-run-session rpmbuild rpm perl; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ -z "${PKGTEST_DIR:-}" ]; then
  # A session bus of our own, and a runtime directory of our own for the
  # accessibility bus, so that tests running side by side never meet.
  T=$(mktemp -d /tmp/pakvane-e2e.XXXXXX)
  chmod 755 "$T"
  mkdir -m 700 "$T/run"
  trap 'rm -rf "$T"' EXIT
  trap 'exit 1' INT TERM
  XDG_RUNTIME_DIR=$T/run PKGTEST_DIR=$T dbus-run-session -- "$0" "$@"
  exit $?
fi
T=$PKGTEST_DIR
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

fail() {
  echo "FAIL: $*"
  shot "failed-$case"
  [ -s "$T/err" ] && sed 's/^/  pakvane: /' "$T/err"
  [ -n "$runner" ] && ! kill -0 "$runner" 2>/dev/null && echo "  pakvane has ended"
  exit 1
}
shot() { "$drive" shot "$artefacts/$1.png" || echo "(no screenshot)"; }

# Display of our own, on the abstract socket only: a file socket can be
# removed by another test's server that ends while ours takes its number.
# No reset when the last client leaves: a client arriving during one fails.
start_display() {
  rm -f "$T/display"
  exec 3>"$T/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix -noreset >"$T/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  for _ in $(seq 100); do grep -q '^[0-9][0-9]*$' "$T/display" 2>/dev/null && break; sleep 0.1; done
  export DISPLAY=:$(head -n1 "$T/display")
  for _ in $(seq 50); do "$drive" ping 2>/dev/null && return 0; sleep 0.1; done
  kill $xvfb 2>/dev/null
  return 1
}
for attempt in 1 2 3; do
  start_display && break
  [ $attempt = 3 ] && { echo "SKIP: Xvfb did not start"; cat "$T/xvfb.log"; exit 77; }
done
pids+=($xvfb)

export HOME=$T/home
mkdir -p "$HOME" "$T/db" "$T/root" "$T/fetched"
printf '%%_dbpath %s/db\n' "$T" > "$HOME/.rpmmacros"
export PAKVANE_FETCH_SCRIPT=$here/fetch-standin.pl PAKVANE_FETCH_DIR=$T/fetched
export PAKVANE_ELEVIX=$here/elevix-standin.sh PKGTEST_ELEVIX_LOG=$T/elevix.log
"$here/make-packages.sh" "$T/pkgs" "$T/root" || fail "could not build the test packages"
P=$T/pkgs

installed() { local q; q=$(rpm -q --qf '%{NAME}-%{VERSION}-%{RELEASE}\n' "$1" 2>/dev/null) && echo "$q"; }
preinstall() { rpm -i --nodeps "$@" >/dev/null || fail "rpm -i $*"; }

# Starts pakvane in the background; the driver looks at its windows only.
start() {
  "$pakvane" "$@" >"$T/out" 2>"$T/err" &
  runner=$!
  export PKGTEST_APP_PID=$runner
}
finish() { # expected status
  local got
  for _ in $(seq 600); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$runner" 2>/dev/null; then
    shot "hung-$case"
    "$drive" wait "Error..." 1 2>/dev/null | sed 's/^/  window shows: /'
    cat "$T/err"
    fail "pakvane did not end"
  fi
  wait "$runner"
  got=$?
  [ "$got" = "$1" ] || { cat "$T/err"; fail "pakvane exited with $got, expected $1"; }
}
expect_window() { # title, expected label lines (exact, in order)
  # The window before this one may still be on the bus for a moment: look
  # again until the labels match or the time is up.
  local title=$1; shift
  local want labels=""
  want=$(printf '%s\n' "$@")
  for _ in $(seq 60); do
    labels=$("$drive" wait "$title" 30) || fail "no window \"$title\""
    [ "$labels" = "$want" ] && return 0
    sleep 0.5
  done
  fail "window \"$title\" shows [$labels], expected [$want]"
}
press() { "$drive" press "$1" "$2" || fail "cannot press $2 in $1"; }
skip_window() { # message, file name
  expect_window "Error..." "$1" "$2"
  press "Error..." Skip
}

# A small HTTP server on loopback serving the packages.
serve() {
  python3 -u -m http.server --bind 127.0.0.1 0 --directory "$P" >"$T/http.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q 'port' "$T/http.log" && break; sleep 0.1; done
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$T/http.log" | head -n1)
  [ -n "$port" ] || fail "the HTTP server did not start"
  base=http://127.0.0.1:$port
}

case $case in
usage)
  "$pakvane" >"$T/out" 2>"$T/err"
  [ $? = 1 ] || fail "status without arguments"
  grep -qx 'usage: pakvane <rpms>' "$T/err" || fail "usage text: $(cat "$T/err")"
  ;;
dependency-quit)
  preinstall "$P/qnlib-1.0-1.noarch.rpm"
  start "$P/qnapp-1.0-1.noarch.rpm"
  expect_window "Error..." "qnlib >= 2.0 is needed by qnapp-1.0-1"
  shot dependency-dialog
  press "Error..." Quit
  finish 1
  [ -z "$(installed qnapp)" ] || fail "qnapp was installed after Quit"
  [ "$(installed qnlib)" = qnlib-1.0-1 ] || fail "qnlib changed after Quit"
  ;;
installed-requirer)
  # The upgrade takes away what an installed package needs: that package is
  # named from the database.
  preinstall "$P/qnlib-2.0-1.noarch.rpm" "$P/qnapp-1.0-1.noarch.rpm"
  start "$P/qnlib-3.0-1.noarch.rpm"
  expect_window "Error..." "libqn is needed by qnapp-1.0-1"
  press "Error..." Quit
  finish 1
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "qnlib changed after Quit"
  ;;
dependency-force)
  preinstall "$P/qnlib-1.0-1.noarch.rpm"
  start "$P/qnapp-1.0-1.noarch.rpm"
  expect_window "Error..." "qnlib >= 2.0 is needed by qnapp-1.0-1"
  press "Error..." Force
  finish 0
  [ "$(installed qnapp)" = qnapp-1.0-1 ] || fail "qnapp not installed after Force"
  [ -f "$T/root/qnapp.txt" ] || fail "qnapp's file is missing"
  ;;
upgrade)
  preinstall "$P/qnlib-1.0-1.noarch.rpm"
  start "$P/qnapp-1.0-1.noarch.rpm" "$P/qnlib-2.0-1.noarch.rpm"
  finish 0
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "qnlib not upgraded: $(installed qnlib)"
  [ "$(installed qnapp)" = qnapp-1.0-1 ] || fail "qnapp not installed"
  [ "$(cat "$T/root/qnlib.txt")" = "qnlib 2.0" ] || fail "qnlib's file is not the new one"
  ;;
broken-packages)
  head -c 3000 "$P/qnlib-2.0-1.noarch.rpm" >"$T/truncated.rpm"
  cp "$P/qnlib-1.0-1.noarch.rpm" "$T/corrupt.rpm"
  # Flip one byte near the end: inside the compressed payload.
  size=$(stat -c %s "$T/corrupt.rpm")
  printf '\xff' | dd of="$T/corrupt.rpm" bs=1 seek=$((size - 40)) conv=notrunc 2>/dev/null
  cmp -s "$T/corrupt.rpm" "$P/qnlib-1.0-1.noarch.rpm" && fail "corruption did not change the file"
  start "$T/corrupt.rpm" "$T/truncated.rpm" "$P/qnlib-2.0-1.src.rpm" "$T/missing.rpm" \
        "$P/qnlib-2.0-1.noarch.rpm"
  skip_window "Package is corrupted" corrupt.rpm
  skip_window "Package is corrupted" truncated.rpm
  skip_window "Package can't be installed" qnlib-2.0-1.src.rpm
  skip_window "Can't open package" missing.rpm
  finish 0
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "the good package was not installed"
  ;;
nothing-left)
  printf 'not a package' >"$T/junk.rpm"
  start "$T/junk.rpm"
  skip_window "Package is corrupted" junk.rpm
  finish 1
  ;;
urls)
  serve
  start "$base/qnlib-2.0-1.noarch.rpm" "$base/missing-1.0-1.noarch.rpm" "$P/qnapp-1.0-1.noarch.rpm"
  expect_window "Error..." "An error occured while fetching file" missing-1.0-1.noarch.rpm
  # The worker waits for this window, so the progress window still shows
  # the failed fetch in its action and file labels.
  labels=$("$drive" wait "Installing/Upgrading Progress" 30) || fail "no progress window"
  [ "$(head -n2 <<<"$labels")" = "$(printf 'Fetching:\nmissing-1.0-1.noarch.rpm')" ] ||
    fail "progress window labels: $labels"
  shot progress-window
  press "Error..." Skip
  finish 0
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "the fetched package was not installed"
  [ "$(installed qnapp)" = qnapp-1.0-1 ] || fail "the local package was not installed"
  [ -f "$T/fetched/qnlib-2.0-1.noarch.rpm" ] || fail "the fetched file is not in the fetch directory"
  ;;
url-streams)
  serve
  for mode in truncated badexit symlink; do
    rm -rf "$T/fetched"/*
    PKGTEST_FETCH_MODE=$mode start "$base/qnlib-2.0-1.noarch.rpm"
    if [ $mode = symlink ]; then
      skip_window "Can't open package" qnlib-2.0-1.noarch.rpm
    else
      skip_window "An error occured while fetching file" qnlib-2.0-1.noarch.rpm
    fi
    finish 1
    [ -z "$(installed qnlib)" ] || fail "installed after a $mode fetch"
  done
  rm -rf "$T/fetched"/*
  PKGTEST_FETCH_MODE=oversized start "$base/qnlib-2.0-1.noarch.rpm"
  finish 0
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "oversized stream: not installed"
  ;;
cancel)
  serve
  # Slow enough that the fetch cannot end before Cancel even on a loaded
  # machine; Cancel stops the script at once, so this costs no time.
  export PKGTEST_FETCH_DELAY=5
  start "$base/qnlib-2.0-1.noarch.rpm"
  "$drive" wait "Installing/Upgrading Progress" 30 >/dev/null || fail "no progress window"
  press "Installing/Upgrading Progress" Cancel
  finish 1
  [ -z "$(installed qnlib)" ] || fail "installed after Cancel"
  ;;
elevix)
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root to run pakvane as another user"; exit 77; }
  command -v setpriv >/dev/null || { echo "SKIP: no setpriv"; exit 77; }
  chmod 755 "$T/pkgs" "$HOME"
  chmod 644 "$HOME/.rpmmacros"
  rpm --initdb
  chmod -R go-w "$T/db"
  touch "$T/elevix.log"
  chmod 666 "$T/elevix.log"
  as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  as_nobody "$pakvane" "$P/qnlib-2.0-1.noarch.rpm" --arg2 >"$T/out" 2>"$T/err"
  st=$?
  [ $st = 0 ] || { cat "$T/err"; fail "elevix run: status $st"; }
  printf '%s\n' "$PAKVANE_ELEVIX" "$pakvane" "$P/qnlib-2.0-1.noarch.rpm" --arg2 >"$T/want"
  diff "$T/want" "$T/elevix.log" || fail "elevix got other arguments"
  PAKVANE_ELEVIX=$T/no-such-elevix as_nobody "$pakvane" "$P/qnlib-2.0-1.noarch.rpm" >"$T/out" 2>"$T/err"
  st=$?
  [ $st = 254 ] || fail "missing elevix: status $st"
  grep -qx 'pakvane error: you must be superuser!' "$T/err" || fail "message: $(cat "$T/err")"
  [ -z "$(installed qnlib)" ] || fail "installed without rights"
  ;;
*)
  echo "unknown case $case"; exit 2 ;;
esac
echo "pakvane $case: passed"
