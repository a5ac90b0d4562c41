#!/usr/bin/env bash
# The sandbox and the demo from wherever the tree lies:
#  - privroot keeps the build tree it lies in visible when that tree is under
#    the host's /tmp (which the sandbox covers with its own);
#  - the demo, answered in kickstart mode, runs the installer to its end;
#  - a demo whose installer cannot start says why and clears nothing away,
#    also when the installer ran but could not open its screen (its message
#    then ends its own line);
#  - a demo that installs waits while another program holds the package
#    manager's lock, says so, and goes on once it is free (in a stand-in
#    checkout whose install-deps and build only note that they ran, with a
#    lock file of the test's own).
# Needs root (privroot) and tmux (demo-run's terminal); exits 77 without
# them. The demos leave their logs in this test's own directory (TMPDIR).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QN_BUILD_DIR:?}
source_dir=${QN_SOURCE_DIR:?}
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root for the private root: skipped"
  exit 77
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi
work=$(mktemp -d /tmp/qn-sandbox-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check NAME CONDITION-STATUS [DETAIL]
  if [ "$2" -eq 0 ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1${3:+: $3}"
    failures=$((failures + 1))
  fi
}

# A tree of its own under /tmp, with no test environment pointing at it.
tree=$work/tree
mkdir -p "$tree/tools" "$tree/bin" "$work/state"
cp "$build/tools/privroot" "$tree/tools/privroot"
printf '#!/bin/sh\necho "seen from inside"\n' >"$tree/bin/hello"
chmod +x "$tree/bin/hello"
out=$(env -u QN_BUILD_DIR -u QN_SOURCE_DIR "$tree/tools/privroot" --state "$work/state" -- \
  "$tree/bin/hello" 2>&1)
status=$?
[ "$status" -eq 77 ] && { echo "no namespaces here: skipped ($out)"; exit 77; }
[ "$status" -eq 0 ] && [ "$out" = "seen from inside" ]
check "privroot sees its own tree under /tmp" $? "status $status, said: $out"

# The demo on this build's installer, to its end.
out=$(TMPDIR=$work QN_DEMO_BUILD=$build "$here/demo-run" "$source_dir" 300 2>&1)
status=$?
[ "$status" -eq 0 ] && grep -q "The installer ended with status 0." <<<"$out" &&
  grep -q "state saved to /tmp" <<<"$out"
check "the kickstart demo runs to the hand-over" $? "status $status, screen: $out"

# An installer that is not there: the demo says so, on the screen it leaves.
broken=$work/broken
mkdir -p "$broken/tools" "$broken/share/installer"
cp "$build/tools/privroot" "$broken/tools/"
cp "$build/share/installer/"* "$broken/share/installer/"
out=$(TMPDIR=$work QN_DEMO_BUILD=$broken "$here/demo-run" "$source_dir" 300 2>/dev/null)
status=$?
[ "$status" -ne 0 ] && grep -q "The installer ended with status 127." <<<"$out" &&
  grep -q "$broken/bin/install.*No such file or directory" <<<"$out" &&
  grep -q "It wrote no log" <<<"$out"
check "a demo whose installer cannot start says why" $? "status $status, screen: $out"

# An installer without a terminal for its screen: it ran (and logged), but
# drew nothing, so nothing is cleared, and its message ends its line.
out=$(cd "$source_dir" && TMPDIR=$work QN_DEMO_BUILD=$build TERM=xterm setsid -w scripts/demo \
  </dev/null 2>&1)
status=$?
[ "$status" -ne 0 ] && grep -q "The installer ended with status 1." <<<"$out" &&
  grep -qx "Failed to open terminal." <<<"$out" && grep -q "cannot open the text screen" <<<"$out" &&
  ! grep -q $'\e\[' <<<"$out"
check "a demo whose installer could not open its screen clears nothing" $? \
  "status $status, output: $(cat -v <<<"$out")"

# The package lock, held as apt holds it (an fcntl lock) until the test
# releases it.
fake=$work/checkout
mkdir -p "$fake/scripts"
cp "$source_dir/scripts/demo" "$fake/scripts/demo"
for step in install-deps build; do
  printf '#!/bin/sh
echo "%s $*" >>"%s"
' "$step" "$work/steps" >"$fake/scripts/$step"
  chmod +x "$fake/scripts/$step"
done
ln -s "$build" "$fake/build-static"
ln -s "$source_dir/installer" "$fake/installer"
lock=$work/package.lock
: >"$lock"
python3 -c '
import fcntl, os, sys, time
with open(sys.argv[1], "w") as f:
    fcntl.lockf(f, fcntl.LOCK_EX)
    open(sys.argv[2], "w").close()
    while not os.path.exists(sys.argv[3]):
        time.sleep(0.05)
' "$lock" "$work/held" "$work/release" &
holder=$!
# Bounded waits for what the other side does: a minute each.
await() {  # await FILE [PATTERN]
  for _ in $(seq 1200); do
    if [ -e "$1" ] && { [ -z "${2:-}" ] || grep -q "$2" "$1"; }; then return 0; fi
    sleep 0.05
  done
  return 1
}
await "$work/held"
(cd "$fake" && TMPDIR=$work QN_DEMO_PACKAGE_LOCKS="$work/absent.lock $lock" TERM=dumb setsid -w \
  scripts/demo </dev/null >"$work/demo.out" 2>&1; echo $? >"$work/demo.status") &
await "$work/demo.out" "waiting for it to finish"
waited=$?
[ "$waited" -eq 0 ] && grep -q "(process $holder)" "$work/demo.out" && [ ! -e "$work/steps" ]
check "a demo that installs waits while the package lock is held" $? \
  "the demo said: $(cat "$work/demo.out" 2>/dev/null); steps: $(cat "$work/steps" 2>/dev/null)"
touch "$work/release"
wait "$holder"
await "$work/demo.status"
grep -q "The package manager is free: going on." "$work/demo.out" &&
  [ "$(cat "$work/steps" 2>/dev/null)" = "$(printf 'install-deps base installer\nbuild demo')" ] &&
  grep -q "The installer ended with status" "$work/demo.out"
check "and goes on once it is free" $? \
  "the demo said: $(cat "$work/demo.out" 2>/dev/null); steps: $(cat "$work/steps" 2>/dev/null)"

exit $((failures > 0))
