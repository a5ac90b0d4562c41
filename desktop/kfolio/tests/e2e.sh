#!/bin/bash
# kfolio end to end, as a user runs it: on an Xvfb display of the test's
# own, with the stand-in player and mixer first on PATH, driven by keys
# sent with xdotool. A relative file on the command line starts tunelo with
# the connection's id and the absolute name; Options/Mixer starts the mixer;
# Ctrl+N opens a second window, whose Ctrl+Q closes it alone; Ctrl+Q in the
# last window stops its player and ends the program with status 0.
# Usage: e2e.sh <kfolio> <stand-in>
set -u
program=$1 standin=$2
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/kfolio-e2e.XXXXXX)
pids=()
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  sed 's/^/  log: /' "$work/log" 2>/dev/null
  sed 's/^/  kfolio: /' "$work/app.err" 2>/dev/null | tail -20
  exit 1
}
# Waits (a generous bound, for loaded machines) until the command succeeds.
await() { # what, command...
  local what=$1; shift
  for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
logged() { grep -q -- "$1" "$work/log" 2>/dev/null; }

mkdir -p "$work/bin" "$work/music" "$work/home" "$work/config" "$work/run"
chmod 700 "$work/run"
for name in sonvex tunelo loopkeel qnmixer; do ln -s "$standin" "$work/bin/$name"; done
printf 'MixerCommand=qnmixer\n' >"$work/config/kfoliorc"

. "$(dirname "$0")/../../../tests/support/xdisplay.sh"
start_display "$work" xdotool getmouselocation || fail "the display did not start"
pids+=($xvfb)

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb \
       QT_ACCESSIBILITY=0 KFOLIO_STANDIN_LOG=$work/log PATH=$work/bin:$PATH
unset KDESK_ICON_PATH QN_MEDIATOOL_FAIL
relax_string_checks_for_xkb
(cd "$work/music" && exec "$program" song.mid >"$work/app.out" 2>"$work/app.err") &
app=$!

await "the player's start" logged ' start tunelo -m [0-9]'
await "the file name" logged " fnam $work/music/song.mid\$"
echo "ok: song.mid started tunelo with the connection's id and the absolute name"

windows() { xdotool search --onlyvisible --name '^kfolio$' 2>/dev/null; }
count() { windows | wc -l; }
# The count is taken on each try of an await, not once before it.
windows_are() { test "$(count)" = "$1"; }
first=
find_first() { first=$(windows | head -n1); [ -n "$first" ]; }
await "the window" find_first
keys() { xdotool key --clearmodifiers "$@"; }
shown() { xdotool search --onlyvisible --classname kfolio 2>/dev/null | wc -l; }
more_than() { [ "$(shown)" -gt "$1" ]; }
# Gives the window the keyboard: Qt takes its keys once it counts the
# window active, a moment after the focus; the File menu opening on Alt+F
# says it has.
activate() {
  local base
  xdotool mousemove --window "$1" 30 10 windowfocus --sync "$1" 2>/dev/null
  base=$(shown)
  for _ in $(seq 60); do
    keys alt+f
    for _ in $(seq 5); do
      if more_than "$base"; then keys Escape; sleep 0.2; keys Escape; return 0; fi
      sleep 0.1
    done
  done
  fail "the window takes no keys"
}
activate "$first"

# Options/Mixer: the mixer of the configuration, started as argument 0 alone.
# The item's key goes to the menu once it shows.
base=$(shown)
keys alt+o
await "the Options menu" more_than "$base"
keys m
await "the mixer" logged ' mixer qnmixer$'
echo "ok: Options/Mixer started the configured mixer"

# File/New Window: a second window with its own connection. The window
# takes keys again once the menu has gone.
activate "$first"
keys ctrl+n
await "the second window" windows_are 2
second=$(windows | grep -v -x "$first" | head -n1)
[ -n "$second" ] || fail "no second window"
activate "$second"
keys ctrl+q
await "the second window to go" windows_are 1
kill -0 "$app" 2>/dev/null || fail "the program ended with its second window"
echo "ok: Ctrl+N opened a second window; its Ctrl+Q closed it alone"

# Ctrl+Q in the last window: the player is told to quit, the program ends with 0.
activate "$first"
keys ctrl+q
ended() { ! kill -0 "$app" 2>/dev/null; }
await "the program to end" ended
wait "$app"
status=$?
app=
[ "$status" = 0 ] || fail "kfolio ended with status $status"
logged ' exit$' || fail "the player was not told to quit"
echo "kfolio end to end: passed"
