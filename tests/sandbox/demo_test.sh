#!/usr/bin/env bash
# The sandbox and the demo from wherever the tree lies:
#  - privroot keeps the build tree it lies in visible when that tree is under
#    the host's /tmp (which the sandbox covers with its own);
#  - the demo, answered in kickstart mode, runs the installer to its end;
#  - a demo whose installer cannot start says why and clears nothing away.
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

exit $((failures > 0))
