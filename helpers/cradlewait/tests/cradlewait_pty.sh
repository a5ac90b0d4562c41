#!/usr/bin/env bash
# cradlewait on pseudo-terminal pairs made by socat: one end is the cradle's
# port, the test writes into the other as the handheld would.
set -u
cradlewait="${QN_BIN:?QN_BIN is not set}/cradlewait"
command -v socat >/dev/null || { echo "socat is missing (scripts/deps/helpers.list)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# pty_pair NAME: $work/NAME.cradle and $work/NAME.handheld, linked by socat.
pty_pair() {
  socat pty,rawer,link="$work/$1.cradle" pty,rawer,link="$work/$1.handheld" 2>"$work/$1.socat" &
  pids+=($!)
  for _ in $(seq 200); do
    [ -e "$work/$1.cradle" ] && [ -e "$work/$1.handheld" ] && return 0
    sleep 0.05
  done
  fail "socat made no pty pair"; return 1
}

# Usage and open errors: one line on standard error, status 255.
out=$("$cradlewait" 2>&1); status=$?
[ "$status" = 255 ] && [ "$out" = "Usage: $cradlewait <cradlePort>" ] || fail "no argument: $status '$out'"
out=$("$cradlewait" "$work/none" 2>&1); status=$?
[ "$status" = 255 ] && [ "$out" = "Error opening $work/none" ] || fail "missing port: $status '$out'"
mkdir "$work/noread" && touch "$work/noread/port" && chmod 000 "$work/noread/port"
if [ "$(id -u)" != 0 ]; then
  out=$("$cradlewait" "$work/noread/port" 2>&1); status=$?
  [ "$status" = 255 ] && [ "$out" = "Error opening $work/noread/port" ] || fail "unreadable port: $status '$out'"
fi

# Data already waiting: back at once.
pty_pair waiting && {
  printf 'HotSync' > "$work/waiting.handheld"
  sleep 0.5  # for socat to carry it across
  out=$(timeout 5 "$cradlewait" "$work/waiting.cradle" 2>&1); status=$?
  [ "$status" = 0 ] && [ -z "$out" ] || fail "data waiting: status $status '$out'"
}

# Nothing there yet: it waits without using the processor, and returns when
# the handheld speaks.
pty_pair idle && {
  "$cradlewait" "$work/idle.cradle" &
  waiter=$!
  pids+=($waiter)
  # utime plus stime in clock ticks, from the fields after the command name.
  cpu_ticks() { sed 's/^.*) //' "/proc/$waiter/stat" | awk '{print $12 + $13}'; }
  sleep 0.5
  before=$(cpu_ticks 2>/dev/null); before=${before:-0}
  sleep 1
  if ! kill -0 "$waiter" 2>/dev/null; then
    fail "returned with nothing to read"
  else
    after=$(cpu_ticks)
    [ $((after - before)) -le 2 ] || fail "busy while waiting: $((after - before)) ticks in a second"
    printf 'x' > "$work/idle.handheld"
    for _ in $(seq 200); do kill -0 "$waiter" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$waiter" 2>/dev/null; then
      fail "still waiting after data arrived"
    else
      wait "$waiter"; status=$?
      [ "$status" = 0 ] || fail "after data: status $status"
    fi
  fi
}

echo "cradlewait: $failures failed"
[ "$failures" = 0 ]
