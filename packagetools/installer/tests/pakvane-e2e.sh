#!/bin/bash
# End-to-end runs of pakvane with real packages built by rpmbuild, under its
# own Xvfb and accessibility bus; windows are found by title and their
# buttons pressed through the bus. Every run uses a package database and a
# file root inside the test's own directory (a macros file in $HOME), so
# the machine's own database is never touched.
# Usage: pakvane-e2e.sh <driver> <case>
set -u
drive=$1 case=$2 app=pakvane needs="rpmbuild rpm perl"
here=$(cd "$(dirname "$0")" && pwd)
shared=$here/../../tests
pakvane=$QN_BIN/pakvane
. "$shared/session.sh"

mkdir -p "$T/fetched"
export PAKVANE_FETCH_SCRIPT=$here/fetch-standin.pl PAKVANE_FETCH_DIR=$T/fetched
export PAKVANE_ELEVIX=$here/elevix-standin.sh PKGTEST_ELEVIX_LOG=$T/elevix.log
"$shared/make-packages.sh" "$T/pkgs" "$T/root" || fail "could not build the test packages"
P=$T/pkgs

start_pakvane() { start "$pakvane" "$@"; }
skip_window() { # message, file name
  expect_window "Error..." "$1" "$2"
  press "Error..." Skip
}

case $case in
usage)
  "$pakvane" >"$T/out" 2>"$T/err"
  [ $? = 1 ] || fail "status without arguments"
  grep -qx 'usage: pakvane <rpms>' "$T/err" || fail "usage text: $(cat "$T/err")"
  ;;
dependency-quit)
  preinstall "$P/qnlib-1.0-1.noarch.rpm"
  start_pakvane "$P/qnapp-1.0-1.noarch.rpm"
  expect_window "Error..." "qnlib >= 2.0 is needed by qnapp-1.0-1"
  shot dependency-dialog
  press "Error..." Quit
  finish 1
  [ -z "$(installed qnapp)" ] || fail "qnapp was installed after Quit"
  [ "$(installed qnlib)" = qnlib-1.0-1 ] || fail "qnlib changed after Quit"
  ;;
closed-descriptors)
  # Started with standard input, output and error closed: neither the
  # package database nor the X connection takes their numbers.
  preinstall "$P/qnlib-1.0-1.noarch.rpm"
  start_closed "$pakvane" "$P/qnapp-1.0-1.noarch.rpm"
  expect_window "Error..." "qnlib >= 2.0 is needed by qnapp-1.0-1"
  expect_null_standard
  press "Error..." Quit
  finish 1
  ;;
installed-requirer)
  # The upgrade takes away what an installed package needs: that package is
  # named from the database.
  preinstall "$P/qnlib-2.0-1.noarch.rpm" "$P/qnapp-1.0-1.noarch.rpm"
  start_pakvane "$P/qnlib-3.0-1.noarch.rpm"
  expect_window "Error..." "libqn is needed by qnapp-1.0-1"
  press "Error..." Quit
  finish 1
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "qnlib changed after Quit"
  ;;
dependency-force)
  preinstall "$P/qnlib-1.0-1.noarch.rpm"
  start_pakvane "$P/qnapp-1.0-1.noarch.rpm"
  expect_window "Error..." "qnlib >= 2.0 is needed by qnapp-1.0-1"
  press "Error..." Force
  finish 0
  [ "$(installed qnapp)" = qnapp-1.0-1 ] || fail "qnapp not installed after Force"
  [ -f "$T/root/qnapp.txt" ] || fail "qnapp's file is missing"
  ;;
upgrade)
  preinstall "$P/qnlib-1.0-1.noarch.rpm"
  start_pakvane "$P/qnapp-1.0-1.noarch.rpm" "$P/qnlib-2.0-1.noarch.rpm"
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
  start_pakvane "$T/corrupt.rpm" "$T/truncated.rpm" "$P/qnlib-2.0-1.src.rpm" "$T/missing.rpm" \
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
  start_pakvane "$T/junk.rpm"
  skip_window "Package is corrupted" junk.rpm
  finish 1
  ;;
urls)
  serve "$P"
  start_pakvane "$base/qnlib-2.0-1.noarch.rpm" "$base/missing-1.0-1.noarch.rpm" "$P/qnapp-1.0-1.noarch.rpm"
  expect_window "Error..." "An error occured while fetching file" missing-1.0-1.noarch.rpm
  # The worker waits for this window, so the progress window still shows
  # the failed fetch in its action and file labels.
  labels=$("$drive" wait "Installing/Upgrading Progress" $wait_s) || fail "no progress window"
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
  serve "$P"
  for mode in truncated badexit symlink; do
    rm -rf "$T/fetched"/*
    PKGTEST_FETCH_MODE=$mode start_pakvane "$base/qnlib-2.0-1.noarch.rpm"
    if [ $mode = symlink ]; then
      skip_window "Can't open package" qnlib-2.0-1.noarch.rpm
    else
      skip_window "An error occured while fetching file" qnlib-2.0-1.noarch.rpm
    fi
    finish 1
    [ -z "$(installed qnlib)" ] || fail "installed after a $mode fetch"
  done
  rm -rf "$T/fetched"/*
  PKGTEST_FETCH_MODE=oversized start_pakvane "$base/qnlib-2.0-1.noarch.rpm"
  finish 0
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "oversized stream: not installed"
  ;;
cancel)
  serve "$P"
  # Slow enough that the fetch cannot end before Cancel even on a loaded
  # machine; Cancel stops the script at once, so this costs no time. The
  # script is cancelled while it sends its stream, while its server has not
  # answered (so not even the size has come), and while it lingers after
  # its whole stream; the window is left through Cancel, closed as a window
  # manager does, or its X window is destroyed from outside.
  W="Installing/Upgrading Progress"
  for mode in normal silent lingering; do
    delay=$((wait_s * 2))
    [ $mode = lingering ] && delay=0
    export PKGTEST_FETCH_DELAY=$delay
    for how in press close destroy; do
      PKGTEST_FETCH_MODE=$mode start_pakvane "$base/qnlib-2.0-1.noarch.rpm"
      "$drive" wait "$W" $wait_s >/dev/null || fail "no progress window"
      if [ $how = press ]; then press "$W" Cancel; else "$drive" $how "$W" || fail "cannot $how"; fi
      finish 1
      [ -z "$(installed qnlib)" ] || fail "installed after Cancel ($mode, $how)"
      [ -z "$(gtk_complaints "$T/err")" ] || fail "GTK complained after the progress window ($mode, $how)"
    done
  done
  ;;
cancel-in-script)
  # Cancel while a package's script runs on: pakvane can end only once the
  # script has, at the package library's next step. Until then the progress
  # window stays and says so (pressed, closed, or even its X window
  # destroyed from outside); then pakvane ends with status 1.
  W="Installing/Upgrading Progress"
  for how in press close destroy; do
    rm -f "$T/root/qnhang.started" "$T/root/qnhang.release"
    start_pakvane "$P/qnhang-1.0-1.noarch.rpm"
    for _ in $(seq $((wait_s * 10))); do [ -e "$T/root/qnhang.started" ] && break; sleep 0.1; done
    [ -e "$T/root/qnhang.started" ] || fail "the package's script did not start"
    if [ $how = press ]; then press "$W" Cancel; else "$drive" $how "$W" || fail "cannot $how"; fi
    want=$(printf 'Cancelling:\nthe installation stops after its current step')
    for _ in $(seq $((wait_s * 2))); do
      labels=$("$drive" wait "$W" $wait_s) || fail "no progress window after Cancel ($how)"
      [ "$(head -n2 <<<"$labels")" = "$want" ] && break
      sleep 0.5
    done
    [ "$(head -n2 <<<"$labels")" = "$want" ] || fail "progress window labels after Cancel ($how): $labels"
    kill -0 "$runner" 2>/dev/null || fail "pakvane ended while the script still ran"
    shot "cancel-in-script-$how"
    touch "$T/root/qnhang.release"
    finish 1
    [ -z "$(gtk_complaints "$T/err")" ] || fail "GTK complained ($how)"
  done
  ;;
wide-dependency-dialog)
  # A package whose requirements are a name of 1,500 characters and 59 more:
  # the dialog listing them fits the 1024x768 screen with both buttons on
  # it, every line shown whole, and a real click on Quit ends the run.
  wide=qnwide-$(head -c 1493 /dev/zero | tr '\0' w)
  start_pakvane "$P/qnwide-1.0-1.noarch.rpm"
  "$drive" wait "Error..." $wait_s >"$T/labels" || fail "no dependency dialog"
  grep -qx "$wide is needed by qnwide-1.0-1" "$T/labels" || fail "the long line is not shown whole"
  grep -qx "qnwide-missing-59 is needed by qnwide-1.0-1" "$T/labels" || fail "the last line is missing"
  [ "$(wc -l <"$T/labels")" = 60 ] || fail "$(wc -l <"$T/labels") lines, expected 60"
  shot wide-dependency-dialog
  "$drive" fits "Error..." >/dev/null || fail "the dependency dialog does not fit the screen"
  "$drive" click "Error..." Quit || fail "cannot click Quit"
  finish 1
  [ -z "$(installed qnwide)" ] || fail "qnwide was installed after Quit"
  ;;
wide-name)
  # File names from the server of 100 lines, of 10,000 characters, with
  # other control characters and a byte that is no UTF-8, and with a
  # right-to-left override (which would make it read as another name): the
  # progress window shows each on one line (control characters, the override
  # and that byte as \xHH) and
  # keeps the size it has for a short name, and a real click on Cancel ends
  # the run.
  W="Installing/Upgrading Progress"
  long=$(head -c 10000 /dev/zero | tr '\0' n)
  lines=$(seq -f 'line%g' 100)
  size=
  for name in qnlib-2.0-1.noarch.rpm "$lines.rpm" "$long.rpm" $'a\e[31mb\rc\td\xffe\u2028f.rpm' \
              $'qnlib\xe2\x80\xaempr.exe'; do
    shown=$(printf '%s' "$name" |
      perl -0777 -pe 's/([\x00-\x1f\x7f]|\xe2\x80[\xa8\xae]|\xff)/join "", map { sprintf "\\x%02X", ord } split m{}, $1/ge')
    PKGTEST_FETCH_MODE=silent start_pakvane "http://127.0.0.1:9/$name"
    want=$(printf 'Fetching:\n%s' "$shown")
    for _ in $(seq $((wait_s * 2))); do
      labels=$("$drive" wait "$W" $wait_s) || fail "no progress window"
      [ "$(head -n2 <<<"$labels")" = "$want" ] && break
      sleep 0.5
    done
    [ "$(head -n2 <<<"$labels")" = "$want" ] || fail "progress window labels: $(head -c 300 <<<"$labels")"
    at=$("$drive" fits "$W") || fail "the progress window does not fit the screen"
    [ -n "$size" ] || size=${at#* * }
    [ "${at#* * }" = "$size" ] || fail "the window is $at, not $size as for a short name"
    "$drive" click "$W" Cancel || fail "cannot click Cancel"
    finish 1
  done
  ;;
wide-fetch-error)
  # A URL whose file name is 1,500 characters: the progress window showing
  # it and the error window naming it both fit the screen with their
  # buttons, and a real click on Skip goes on (nothing is left: status 1).
  serve "$P"
  name=$(head -c 1496 /dev/zero | tr '\0' n).rpm
  start_pakvane "$base/$name"
  expect_window "Error..." "An error occured while fetching file" "$name"
  shot wide-fetch-error
  "$drive" fits "Error..." >/dev/null || fail "the error window does not fit the screen"
  "$drive" fits "Installing/Upgrading Progress" >/dev/null || fail "the progress window does not fit the screen"
  "$drive" click "Error..." Skip || fail "cannot click Skip"
  finish 1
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
destroyed-windows)
  # The dependency dialog and an error window whose X windows are destroyed
  # from outside count as closed (Quit, Skip), and GTK has nothing to say
  # of the windows that are gone.
  preinstall "$P/qnlib-1.0-1.noarch.rpm"
  start_pakvane "$P/qnapp-1.0-1.noarch.rpm"
  expect_window "Error..." "qnlib >= 2.0 is needed by qnapp-1.0-1"
  "$drive" destroy "Error..." || fail "cannot destroy the dependency dialog"
  finish 1
  [ -z "$(installed qnapp)" ] || fail "qnapp was installed after its dialog was destroyed"
  [ -z "$(gtk_complaints "$T/err")" ] || fail "GTK complained after the dependency dialog was destroyed"
  printf 'not a package' >"$T/junk.rpm"
  start_pakvane "$T/junk.rpm" "$P/qnlib-2.0-1.noarch.rpm"
  expect_window "Error..." "Package is corrupted" junk.rpm
  "$drive" destroy "Error..." || fail "cannot destroy the error window"
  finish 0
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "the good package was not installed"
  [ -z "$(gtk_complaints "$T/err")" ] || fail "GTK complained after the error window was destroyed"
  ;;
*)
  echo "unknown case $case"; exit 2 ;;
esac
echo "pakvane $case: passed"
