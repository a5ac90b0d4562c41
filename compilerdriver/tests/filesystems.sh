#!/usr/bin/env bash
# zorc where files cannot be written: its answers on a full filesystem, and
# a TMPDIR that takes no file (a read-only mount, a missing directory, a
# plain file). Runs in a private mount namespace of its own, so nothing on
# this machine is mounted or changed; needs the superuser.
set -u
zorc=${1:?usage: filesystems.sh ZORC}
recorder=${ZORC_RECORDER:?}

# Only the superuser gets a mount namespace; elsewhere the test is skipped.
unshare --mount --propagation private true 2>/dev/null || {
  echo "skipped: no private mount namespace here (it needs the superuser)"
  exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The script is an argument, not standard input: the passes read theirs.
sandbox=$(cat <<'SANDBOX'
set -u
zorc=$1 recorder=$2 work=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"
mkdir tools tmp full ro
for tool in qprep qcomp as ld bindery; do ln -s "$recorder" "tools/$tool"; done
printf 'int main(void) { return 0; }\n' > a.c
unset LIBRARY_PATH LPATH COMPILER_PATH ZORC_EXEC_PREFIX TMP TEMP

# A filesystem without a free block: every informational answer fails to
# arrive, and zorc says so instead of ending with status 0.
mount -t tmpfs -o size=16k tmpfs full
dd if=/dev/zero of=full/filler bs=4k count=64 2>/dev/null
for option in -dumpspecs -dumpversion -dumpmachine --help -print-search-dirs -print-file-name=crt1.o \
              -print-prog-name=as -print-libzorc-file-name -print-multi-lib -print-multi-directory; do
  err=$("$zorc" "$option" 2>&1 >full/answer)
  status=$?
  [ "$status" = 1 ] || fail "$option on a full filesystem: status $status"
  [ "$err" = "zorc: write error on standard output: No space left on device" ] ||
    fail "$option on a full filesystem: said '$err'"
  rm -f full/answer
done

# A TMPDIR that takes no file is passed over, as libiberty chooses the
# temporary directory: the next variable (here TMP) names the one used, and
# nothing is left in either.
mount -t tmpfs -o size=64k,ro tmpfs ro
touch plain
for tmpdir in "$work/ro" "$work/missing" "$work/plain"; do
  rm -f log a.o
  err=$(TMPDIR=$tmpdir TMP=$work/tmp ZORC_RECORD_LOG=$work/log "$zorc" -B"$work/tools/" -c a.c 2>&1)
  status=$?
  [ "$status" = 0 ] && [ -z "$err" ] || fail "TMPDIR=$tmpdir: status $status, said '$err'"
  grep -q "^arg $work/tmp/cc......\.i$" log || fail "TMPDIR=$tmpdir: no temporary file in TMP: $(grep '\.i$' log)"
  [ -e a.o ] || fail "TMPDIR=$tmpdir: no a.o"
  [ -z "$(ls -A tmp)" ] || fail "TMPDIR=$tmpdir: left in TMP: $(ls -A tmp)"
done
[ -z "$(ls -A ro)" ] || fail "files in the read-only TMPDIR"

echo "filesystems: $failures failed"
[ "$failures" = 0 ]
SANDBOX
)
unshare --mount --propagation private bash -c "$sandbox" sandbox "$zorc" "$recorder" "$work" </dev/null
