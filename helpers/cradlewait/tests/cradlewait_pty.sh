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
# A port this user may not read. Root may read anything, so as root the case
# runs as the unprivileged user nobody, on a copy of the program that nobody
# can reach wherever the build tree lies.
mkdir "$work/noread" && touch "$work/noread/port" && chmod 000 "$work/noread/port"
if [ "$(id -u)" != 0 ]; then
  out=$("$cradlewait" "$work/noread/port" 2>&1); status=$?
  [ "$status" = 255 ] && [ "$out" = "Error opening $work/noread/port" ] || fail "unreadable port: $status '$out'"
else
  chmod 755 "$work" "$work/noread"
  cp "$cradlewait" "$work/cradlewait" && chmod 755 "$work/cradlewait"
  out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$work/cradlewait" "$work/noread/port" 2>&1)
  status=$?
  [ "$status" = 255 ] && [ "$out" = "Error opening $work/noread/port" ] || fail "unreadable port as nobody: $status '$out'"
fi

# Data already waiting: back at once.
pty_pair waiting && {
  printf 'HotSync' > "$work/waiting.handheld"
  sleep 0.5  # for socat to carry it across
  out=$(timeout 60 "$cradlewait" "$work/waiting.cradle" 2>&1); status=$?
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

# signal_bits NAME PID: the SigCgt or SigIgn mask of PID, as a number.
signal_bits() { echo $((16#$(awk -v f="$1:" '$1 == f { print $2 }' "/proc/$2/status"))); }
caught() { (( ($(signal_bits SigCgt "$1") >> ($2 - 1)) & 1 )); }
ignored() { (( ($(signal_bits SigIgn "$1") >> ($2 - 1)) & 1 )); }
# end_of PID: waits until PID ends (at most 10 s); its status, or "running",
# in $status (run in this shell: only it can reap its child).
end_of() {
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$1" 2>/dev/null; then status=running; else wait "$1"; status=$?; fi
}
# until_caught PID SIGNAL: waits (at most 10 s) until PID has its handler.
until_caught() {
  for _ in $(seq 200); do caught "$1" "$2" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

# SIGHUP, SIGUSR1 and SIGUSR2 end the wait as a readable port does: status 0.
for signal in HUP USR1 USR2; do
  number=$(kill -l "$signal")
  pty_pair "sig$signal" || continue
  "$cradlewait" "$work/sig$signal.cradle" &
  waiter=$!
  pids+=($waiter)
  if ! until_caught "$waiter" "$number"; then
    fail "SIG$signal is not caught while waiting"
    continue
  fi
  kill -"$signal" "$waiter"
  end_of "$waiter"
  [ "$status" = 0 ] || fail "SIG$signal: status $status, want 0"
done

# A signal the parent ignores stays ignored: it does not end the wait, the
# handheld does.
pty_pair ignored && {
  (trap '' USR1; exec "$cradlewait" "$work/ignored.cradle") &
  waiter=$!
  pids+=($waiter)
  if until_caught "$waiter" "$(kill -l USR2)"; then
    ignored "$waiter" "$(kill -l USR1)" || fail "an ignored SIGUSR1 was caught"
    caught "$waiter" "$(kill -l HUP)" || fail "SIGHUP not caught beside an ignored SIGUSR1"
    printf 'x' > "$work/ignored.handheld"
    end_of "$waiter"
    [ "$status" = 0 ] || fail "with SIGUSR1 ignored, after data: status $status"
  else
    fail "SIGUSR2 is not caught while SIGUSR1 is ignored"
  fi
}

echo "cradlewait: $failures failed"
[ "$failures" = 0 ]
