#!/bin/bash
# End-to-end runs of freshlane under its own Xvfb and accessibility bus,
# with a perl stand-in update script that records its commands and what it
# reads, real packages from make-packages.sh in a database inside the
# test's directory, and a stand-in pakvane recording its arguments (or, in
# one case, the real pakvane fetching from a loopback HTTP server).
# Usage: freshlane-e2e.sh <driver> <case>
set -u
drive=$1 case=$2 app=freshlane needs="rpmbuild rpm perl python3"
here=$(cd "$(dirname "$0")" && pwd)
shared=$here/../../tests
freshlane=$QN_BIN/freshlane
. "$shared/session.sh"

W="Quenrith Update"
S=$T/script
mkdir -p "$S" "$T/bin" "$T/fetched"
ln -s "$here/pakvane-standin.sh" "$T/bin/pakvane"
export FRESHLANE_SCRIPT=$here/update-standin.pl FRESHLANE_TEST_DIR=$S
export PATH=$T/bin:$PATH
"$shared/make-packages.sh" "$T/pkgs" "$T/root" || fail "could not build the test packages"
P=$T/pkgs
rpm --initdb

mirrors() { printf '%s\n' "$@" >"$S/mirrors"; }
updates() { printf '%s\n' "$@" >"$S/updates"; }
expect_log() { # the script's runs, one a line
  local want
  want=$(printf '%s\n' "$@")
  [ "$(cat "$S/log" 2>/dev/null)" = "$want" ] || fail "script runs [$(cat "$S/log" 2>/dev/null)], expected [$want]"
}
expect_pakvane() { # pakvane's arguments, one a line, each run ending in --
  local want
  want=$(printf '%s\n' "$@")
  [ "$(cat "$S/pakvane.log" 2>/dev/null)" = "$want" ] ||
    fail "pakvane got [$(cat "$S/pakvane.log" 2>/dev/null)], expected [$want]"
}
# The update window's rows for updates that are not installed (no summary).
row() { printf '%s\t%s\t%s' "$1" "$2" "${3:-}"; }
summary() { echo "Quenrith test package $1"; }
quit_window() { press "$W" Quit; finish "$1"; }
select_rows() { "$drive" select "$W" "$@" || fail "cannot select rows $*"; }
# The pid of the update script that has stopped as "hang" asks.
hanging_script() {
  for _ in $(seq $((wait_s * 10))); do [ -s "$S/hanging" ] && break; sleep 0.1; done
  [ -s "$S/hanging" ] || fail "the script did not stop as asked"
  head -n1 "$S/hanging"
}
# A waiting window has no title of its own: the bus names it "", the window
# manager by the program's name.
close_waiting() { "$drive" "$1" freshlane || fail "cannot $1 the waiting window"; }
# The script must be gone: ended and reaped by freshlane, not left running
# (it would run on as long as "hang" is there).
gone() {
  for _ in $(seq $((wait_s * 10))); do [ -e "/proc/$1" ] || break; sleep 0.1; done
  [ ! -e "/proc/$1" ] || fail "the script ($1) was left behind: $(cat "/proc/$1/stat")"
}

mirrors "http://m1.example/updates|mirror one|France" "http://m2.example/updates|mirror two|Norway"
updates "qnlib-2.0-1.noarch.rpm|qnlib|2.0" "qnapp-1.0-1.noarch.rpm|qnapp|1.0"

case $case in
usage)
  for args in "--bogus" "--local --local" "one two"; do
    # shellcheck disable=SC2086
    "$freshlane" $args >"$T/out" 2>"$T/err"
    st=$?
    [ $st = 1 ] || fail "status for [$args]: $st"
    [ "$(cat "$T/err")" = "usage: freshlane [--local]" ] || fail "usage text for [$args]: $(cat "$T/err")"
  done
  [ ! -e "$S/log" ] || fail "the script ran for a bad command line"
  ;;
local)
  # The current directory is the only mirror: no chooser, no "save".
  cd "$P" || fail "cd"
  start "$freshlane" --local
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  shot update-window
  quit_window 0
  expect_log "rpms $P"
  ;;
local-unreadable)
  # A current directory that is gone cannot be the mirror.
  mkdir "$T/gone"
  cd "$T/gone" && rmdir "$T/gone"
  start "$freshlane" --local
  expect_window "Error..." "Fetching of mirror list failed :(" "Try again later"
  press "Error..." Quit
  expect_rows "$W"
  press "$W" Cancel
  finish 2
  cd "$T" || fail "cd"
  [ ! -e "$S/log" ] || fail "the script ran"
  ;;
one-mirror)
  mirrors "http://only.example/updates|the only one|Iceland"
  start "$freshlane"
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  quit_window 0
  expect_log - "rpms http://only.example/updates"
  ;;
chooser-cancel)
  start "$freshlane"
  expect_window "$W" "Please choose a mirror in this list"
  expect_rows "$W" "  France	mirror one" "  Norway	mirror two"
  shot mirror-chooser
  press "$W" Cancel
  finish 0
  expect_log -
  ;;
chooser-close)
  # Closed as a window manager does, or its X window destroyed from outside.
  for how in close destroy; do
    rm -f "$S/log"
    start "$freshlane"
    expect_rows "$W" "  France	mirror one" "  Norway	mirror two"
    "$drive" $how "$W" || fail "cannot $how the chooser"
    finish 0
    expect_log -
    [ -z "$(gtk_complaints "$T/err")" ] || fail "GTK complained after the chooser's ${how}"
  done
  ;;
wait-close)
  # A "Please wait" window closed through the window manager, or whose X
  # window is destroyed from outside, gives up the wait at any point of the
  # script's run: before its first byte, in the middle of its reply, after
  # it while the script runs on with its output closed, and with a script
  # that ignores SIGTERM. The script is ended and reaped, freshlane ends with
  # its failure status, and GTK never complains of a destroyed widget.
  for run in "close mirrors before" "destroy mirrors before" "close mirrors middle stubborn" \
             "close mirrors after" "close rpms middle"; do
    read -r how command where <<<"$run"
    text="Please wait while fetching the list of mirrors..."
    if [ "$command" = rpms ]; then
      mirrors "http://only.example/updates|the only one|Iceland"
      text="Please wait while fetching the list of upgrade packages..."
    fi
    rm -f "$S/hanging"
    echo "$command $where" >"$S/hang"
    start "$freshlane"
    pid=$(hanging_script)
    expect_window "" "$text"
    close_waiting $how
    finish 2
    gone "$pid"
    [ -z "$(gtk_complaints "$T/err" CRITICAL)" ] || fail "GTK complained after the waiting window was ${how}d"
  done
  ;;
wait-close-later)
  # The same for the waits that the update window opens: Change mirror's,
  # and Go!'s for the list after pakvane; the update window goes too.
  mirrors "http://only.example/updates|the only one|Iceland"
  for button in "Change mirror" Go!; do
    rm -f "$S/hanging" "$S/hang"
    start "$freshlane"
    expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
    if [ "$button" = Go! ]; then
      echo "rpms2 before" >"$S/hang"
      select_rows 1
      text="Please wait while updating list of upgrade packages..."
    else
      echo "mirrors before" >"$S/hang"
      text="Please wait while fetching the list of mirrors..."
    fi
    press "$W" "$button"
    pid=$(hanging_script)
    expect_window "" "$text"
    close_waiting close
    finish 2
    gone "$pid"
  done
  ;;
save-close)
  # A "save" that does not end: one that never reads the chosen base (100,000
  # characters, more than a pipe holds), one that closes its output and runs
  # on, one that ignores SIGTERM. A waiting window is up while the save
  # runs, and closing it stops the save: the script is ended and reaped, the
  # user is told, and the chosen mirror is used.
  long=http://m1.example/$(head -c 100000 /dev/zero | tr '\0' m)
  for run in "before $long" "after http://m1.example/updates" "before stubborn http://m1.example/updates"; do
    base=${run##* } where=${run% *}
    rm -f "$S/hanging" "$S/log"
    echo "save $where" >"$S/hang"
    mirrors "$base|mirror one|France" "http://m2.example/updates|mirror two|Norway"
    start "$freshlane"
    expect_rows "$W" "  France	mirror one" "  Norway	mirror two"
    select_rows 0
    press "$W" Ok
    pid=$(hanging_script)
    expect_window "" "Please wait while saving the chosen mirror..."
    close_waiting close
    expect_window "Error..." "Saving of the chosen mirror failed :(" "the update script did not end"
    press "Error..." Ok
    gone "$pid"
    expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
    quit_window 0
    grep -qxF "rpms $base" "$S/log" || fail "the list was not asked for with the chosen mirror"
  done
  ;;
urls-stdout-blocked)
  # freshlane's own standard output is a full pipe that nobody reads: the
  # URLs it shows cannot be written, and still pakvane runs and the list is
  # asked for again.
  mirrors "http://only.example/updates|the only one|Iceland"
  mkfifo "$T/full"
  exec 3<>"$T/full"
  python3 -c '
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
try:
    while True:
        os.write(fd, b"x" * 4096)
except BlockingIOError:
    pass
' "$T/full"
  "$freshlane" >"$T/full" 2>"$T/err" &
  runner=$!
  export PKGTEST_APP_PID=$runner
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  select_rows 1
  press "$W" Go!
  for _ in $(seq $((wait_s * 10))); do grep -q rpms2 "$S/log" && break; sleep 0.1; done
  expect_pakvane http://only.example/updates/qnapp-1.0-1.noarch.rpm --
  expect_log - "rpms http://only.example/updates" "rpms2 qnlib-2.0-1.noarch.rpm qnapp-1.0-1.noarch.rpm"
  quit_window 0
  ;;
chooser-ok|chooser-double-click)
  start "$freshlane"
  expect_rows "$W" "  France	mirror one" "  Norway	mirror two"
  if [ $case = chooser-ok ]; then
    select_rows 1
    press "$W" Ok
  else
    "$drive" dclick "$W" 1 || fail "double click"
  fi
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  quit_window 0
  expect_log - 'save http://m2.example/updates\n' "rpms http://m2.example/updates"
  ;;
wide-texts)
  # A server name, a country, a package name and a version of 1,500 and of
  # 10,000 characters, of 100 lines, and with bytes that are no UTF-8, from
  # the update server: the chooser and the update window keep to the screen
  # with their lists and every button on it, GTK never complains (of a
  # window too large, of text that is no UTF-8), and real clicks work.
  long=$(head -c 10000 /dev/zero | tr '\0' w)
  lines=$(seq -f 'line%g' 100)
  # What the script sends (\n for a line feed), and what the lists show.
  sends=("${long:0:1500}" "$long" "${lines//$'\n'/\\n}" $'caf\xe9 \xff')
  shows=("${long:0:1500}" "$long" "$lines" "caf� �")
  for i in "${!sends[@]}"; do
    sent=${sends[i]} wide=${shows[i]}
    mirrors "http://m1.example/updates|$sent|France" "http://m2.example/updates|mirror two|$sent"
    updates "qnwide-1.0-1.noarch.rpm|$sent|$sent" "qnapp-1.0-1.noarch.rpm|qnapp|1.0"
    start "$freshlane"
    expect_rows "$W" "  France	$wide" "  $wide	mirror two"
    "$drive" fits "$W" >/dev/null || fail "the chooser does not fit the screen"
    select_rows 1
    "$drive" click "$W" Ok || fail "cannot click Ok"
    expect_rows "$W" "  $(row "$wide" "$wide")" "  $(row qnapp 1.0)"
    shot "wide-update-window-${#wide}"
    "$drive" fits "$W" >/dev/null || fail "the update window does not fit the screen"
    "$drive" click "$W" Quit || fail "cannot click Quit"
    finish 0
    [ -z "$(gtk_complaints "$T/err")" ] || fail "GTK complained"
  done
  ;;
mirrors-unusable)
  # Empty, cut short, a count not a multiple of three: the list's failure.
  for mode in empty cut notthree; do
    rm -f "$S/log" "$S/break"
    case $mode in
    empty) : >"$S/mirrors" ;;
    *) echo "mirrors $mode" >"$S/break" ;;
    esac
    start "$freshlane"
    expect_window "Error..." "Fetching of mirror list failed :(" "Try again later"
    shot "mirror-failure-$mode"
    press "Error..." Quit
    # The chooser still opens, empty; the end is the fatal status.
    expect_rows "$W"
    press "$W" Cancel
    finish 2
    expect_log -
  done
  ;;
rpms-failed)
  # A failed status is reported and the list that follows is still read.
  mirrors "http://only.example/updates|the only one|Iceland"
  echo 0 >"$S/status"
  start "$freshlane"
  expect_window "Error..." "Error while fetching the list of upgrade packages," "try with another mirror"
  press "Error..." Ok
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  quit_window 0
  # An unusable list: the same window, and an empty list.
  rm -f "$S/status"
  echo "rpms cut" >"$S/break"
  start "$freshlane"
  expect_window "Error..." "Error while fetching the list of upgrade packages," "try with another mirror"
  press "Error..." Ok
  expect_rows "$W"
  quit_window 0
  ;;
destroyed-windows)
  # An error window and the update window whose X windows are destroyed
  # from outside count as closed (Ok; the end), and GTK has nothing to say
  # of the windows that are gone.
  mirrors "http://only.example/updates|the only one|Iceland"
  echo 0 >"$S/status"
  start "$freshlane"
  expect_window "Error..." "Error while fetching the list of upgrade packages," "try with another mirror"
  "$drive" destroy "Error..." || fail "cannot destroy the error window"
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  "$drive" destroy "$W" || fail "cannot destroy the update window"
  finish 0
  [ -z "$(gtk_complaints "$T/err")" ] || fail "GTK complained after its windows were destroyed"
  ;;
change-mirror)
  mirrors "http://only.example/updates|the only one|Iceland"
  start "$freshlane"
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  mirrors "http://m1.example/updates|mirror one|France" "http://m2.example/updates|mirror two|Norway"
  updates "qnapp-1.0-1.noarch.rpm|qnapp|1.0"
  press "$W" "Change mirror"
  expect_window "$W" "Please choose a mirror in this list"
  expect_rows "$W" "  France	mirror one" "  Norway	mirror two"
  "$drive" dclick "$W" 0 || fail "double click"
  expect_rows "$W" "  $(row qnapp 1.0)"
  quit_window 0
  expect_log - "rpms http://only.example/updates" mirrors_norc 'save http://m1.example/updates\n' \
    "rpms2 qnlib-2.0-1.noarch.rpm qnapp-1.0-1.noarch.rpm"
  ;;
change-mirror-fails)
  mirrors "http://only.example/updates|the only one|Iceland"
  start "$freshlane"
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  : >"$S/mirrors"
  press "$W" "Change mirror"
  expect_window "Error..." "Fetching of mirror list failed :(" "Try again later"
  press "Error..." Quit
  # The update window stays; its end is the fatal status.
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  quit_window 2
  ;;
marking)
  preinstall "$P"/qnlib-1.0-1.noarch.rpm "$P"/qnfile-1.0-1.noarch.rpm "$P"/qnshared-1.0-1.noarch.rpm \
             "$P"/qnplug-1.0-1.noarch.rpm
  mirrors "http://only.example/updates|the only one|Iceland"
  updates "qnfile-1.1-1.noarch.rpm|qnfile|1.1" "qnlib-2.0-1.noarch.rpm|qnlib|2.0" \
          "qnplug-1.1-1.noarch.rpm|qnplug|1.1" "qnshared-1.1-1.noarch.rpm|qnshared|1.1" \
          "qnapp-1.0-1.noarch.rpm|qnapp|1.0"
  printf '%s\n' "qnapp-1.0-1.noarch.rpm|qnapp|1.0" >"$S/updates2"
  start "$freshlane"
  all_rows=("$(row qnfile 1.1 "$(summary qnfile)")" "$(row qnlib 2.0 "$(summary qnlib)")"
            "$(row qnplug 1.1 "$(summary qnplug)")" "$(row qnshared 1.1 "$(summary qnshared)")" "$(row qnapp 1.0)")
  expect_rows "$W" "${all_rows[@]/#/  }"
  # Go! with nothing selected does nothing.
  press "$W" Go!
  press "$W" "Select all"
  expect_rows "$W" "${all_rows[@]/#/* }"
  press "$W" "Unselect all"
  expect_rows "$W" "${all_rows[@]/#/  }"
  [ ! -e "$S/pakvane.log" ] || fail "pakvane ran with nothing selected"
  # qnfile needs a file of qnlib's; qnplug a .so that qnshared provides.
  select_rows 0 2
  press "$W" Go!
  expect_window Warning "Automatic dependencies selection:" \
    "2 packages have been added to the list of packages to install"
  shot marking-warning
  press Warning "Go back"
  marked=("${all_rows[@]:0:4}")
  expect_rows "$W" "${marked[@]/#/* }" "  ${all_rows[4]}"
  [ ! -e "$S/pakvane.log" ] || fail "pakvane ran after Go back"
  # Nothing more to add now: straight to pakvane, then the list refreshed.
  press "$W" Go!
  expect_rows "$W" "  $(row qnapp 1.0)"
  expect_pakvane http://only.example/updates/qnfile-1.1-1.noarch.rpm \
    http://only.example/updates/qnlib-2.0-1.noarch.rpm http://only.example/updates/qnplug-1.1-1.noarch.rpm \
    http://only.example/updates/qnshared-1.1-1.noarch.rpm --
  quit_window 0
  expect_log - "rpms http://only.example/updates" "rpms2 qnfile-1.1-1.noarch.rpm qnlib-2.0-1.noarch.rpm \
qnplug-1.1-1.noarch.rpm qnshared-1.1-1.noarch.rpm qnapp-1.0-1.noarch.rpm"
  grep -qx '>http://only.example/updates/qnshared-1.1-1.noarch.rpm' "$T/out" || fail "URLs shown: $(cat "$T/out")"
  grep -qx 'warning: failed dependencie libqnghost.so.9' "$T/err" || fail "no warning: $(cat "$T/err")"
  ;;
closed-descriptors)
  # Started with standard input, output and error closed: neither the X
  # connection nor the package database takes their numbers, so the ">URL"
  # lines for pakvane never go down the X connection, and Go! works.
  mirrors "http://only.example/updates|the only one|Iceland"
  start_closed "$freshlane"
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  expect_null_standard
  select_rows 1
  press "$W" Go!
  for _ in $(seq $((wait_s * 10))); do grep -q rpms2 "$S/log" && break; sleep 0.1; done
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  expect_pakvane http://only.example/updates/qnapp-1.0-1.noarch.rpm --
  expect_null_standard
  quit_window 0
  ;;
pakvane-status)
  # pakvane's own outcome is not looked at: the list is refreshed anyway.
  mirrors "http://only.example/updates|the only one|Iceland"
  PAKVANE_STANDIN_STATUS=1 start "$freshlane"
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  select_rows 1
  press "$W" Go!
  for _ in $(seq $((wait_s * 10))); do grep -q rpms2 "$S/log" && break; sleep 0.1; done
  expect_pakvane http://only.example/updates/qnapp-1.0-1.noarch.rpm --
  quit_window 0
  expect_log - "rpms http://only.example/updates" "rpms2 qnlib-2.0-1.noarch.rpm qnapp-1.0-1.noarch.rpm"
  ;;
pakvane-missing)
  mirrors "http://only.example/updates|the only one|Iceland"
  rm "$T/bin/pakvane"
  PATH=$T/bin:/usr/bin:/bin start "$freshlane"
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  select_rows 0
  press "$W" Go!
  expect_window "Error..." "Installation program not found :(" "Check your installation"
  press "Error..." Quit
  # The update window stays open, its list filled again; its end is the
  # fatal status.
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  quit_window 2
  grep -qx 'oops pakvane not found' "$T/err" || fail "message: $(cat "$T/err")"
  grep -qx '>http://only.example/updates/qnlib-2.0-1.noarch.rpm' "$T/out" || fail "URL shown: $(cat "$T/out")"
  ;;
pakvane-cannot-run)
  # pakvane is there, but the update server's file name of 200,000
  # characters is more than the system passes to a program: the window
  # says what failed, and the end is as fatal as a missing pakvane.
  mirrors "http://only.example/updates|the only one|Iceland"
  long=$(head -c 200000 /dev/zero | tr '\0' x).rpm
  updates "$long|qnlib|2.0"
  start "$freshlane"
  expect_rows "$W" "  $(row qnlib 2.0)"
  select_rows 0
  press "$W" Go!
  expect_window "Error..." "Installation program could not be run :(" "pakvane: Argument list too long"
  press "Error..." Quit
  expect_rows "$W" "  $(row qnlib 2.0)"
  quit_window 2
  grep -qx 'oops pakvane: Argument list too long' "$T/err" || fail "message: $(head -c 300 "$T/err")"
  [ ! -e "$S/pakvane.log" ] || fail "pakvane ran"
  ;;
pakvane-bad-interpreter)
  # A pakvane on the path that is executable but whose "#!" interpreter is
  # missing: the window says it could not be run and why, not that it is
  # missing; the end is as fatal.
  mirrors "http://only.example/updates|the only one|Iceland"
  rm "$T/bin/pakvane"
  printf '#!/nonexistent/qn-perl\nexit 0\n' >"$T/bin/pakvane"
  chmod 755 "$T/bin/pakvane"
  start "$freshlane"
  expect_rows "$W" "  $(row qnlib 2.0)" "  $(row qnapp 1.0)"
  select_rows 0
  press "$W" Go!
  why="pakvane: $T/bin/pakvane: interpreter \"/nonexistent/qn-perl\": No such file or directory"
  expect_window "Error..." "Installation program could not be run :(" "$why"
  press "Error..." Quit
  quit_window 2
  grep -qxF "oops $why" "$T/err" || fail "message: $(cat "$T/err")"
  ;;
real-pakvane)
  # The whole road: the real pakvane fetches the chosen updates over HTTP
  # from loopback and installs them into the test's database.
  preinstall "$P"/qnlib-1.0-1.noarch.rpm "$P"/qnfile-1.0-1.noarch.rpm
  serve "$P"
  ln -sf "$QN_BIN/pakvane" "$T/bin/pakvane"
  export PAKVANE_FETCH_SCRIPT=$here/../../installer/tests/fetch-standin.pl PAKVANE_FETCH_DIR=$T/fetched
  mirrors "$base|loopback|Here"
  updates "qnfile-1.1-1.noarch.rpm|qnfile|1.1" "qnlib-2.0-1.noarch.rpm|qnlib|2.0"
  : >"$S/updates2"
  start "$freshlane"
  expect_rows "$W" "  $(row qnfile 1.1 "$(summary qnfile)")" "  $(row qnlib 2.0 "$(summary qnlib)")"
  select_rows 0
  press "$W" Go!
  expect_window Warning "Automatic dependencies selection:" \
    "1 packages have been added to the list of packages to install"
  press Warning Ok
  expect_rows "$W"
  quit_window 0
  [ "$(installed qnfile)" = qnfile-1.1-1 ] || fail "qnfile not upgraded: $(installed qnfile)"
  [ "$(installed qnlib)" = qnlib-2.0-1 ] || fail "qnlib not upgraded: $(installed qnlib)"
  [ "$(cat "$T/root/qnlib.txt")" = "qnlib 2.0" ] || fail "qnlib's file is not the new one"
  expect_log - "rpms $base" "rpms2 qnfile-1.1-1.noarch.rpm qnlib-2.0-1.noarch.rpm"
  ;;
*)
  echo "unknown case $case"; exit 2 ;;
esac
echo "freshlane $case: passed"
