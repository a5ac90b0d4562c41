#!/usr/bin/env bash
# Saves an access file into places where saving must fail: a read-only
# mount, a full filesystem, and /dev/full over a file's name. Each save must report the failure
# and leave the old file as it was. Runs in a private mount namespace of its
# own, so nothing on this machine is mounted or changed; needs the superuser.
set -u
copy=${1:?usage: save_sandbox.sh PATH-TO-ftpaccess_copy}

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs the superuser for a private mount namespace"
  exit 77
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "skipped: cannot make a mount namespace here"
  exit 77
fi

work=$(mktemp -d /tmp/ftpaccess-sandbox.XXXXXX)
trap 'rm -rf "$work"' EXIT

unshare --mount --propagation private bash -s "$copy" "$work" <<'SANDBOX'
set -u
copy=$1 work=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# An access file with enough lines to need more than one filesystem block.
src=$work/src
{
  for i in $(seq 1 200); do echo "class c$i real,guest *.example.com"; done
  echo "banner /etc/banner"
} > "$src"
old="banner old"

expect_failure() {  # what, target, file that must keep its text, message
  local what=$1 target=$2 keep=$3 message=$4 err before=$failures
  if err=$("$copy" "$src" "$target" 2>&1); then
    fail "$what: the save reported success"
  elif ! grep -q "$message" <<<"$err"; then
    fail "$what: unexpected message: $err"
  fi
  if [ "$(cat "$keep")" != "$old" ]; then
    fail "$what: the old file changed"
  fi
  if [ "$failures" -eq "$before" ]; then
    echo "ok: $what: $err"
  fi
}

# A read-only mount.
mkdir "$work/ro"
mount -t tmpfs -o size=1m tmpfs "$work/ro"
echo "$old" > "$work/ro/ftpaccess"
mount -o remount,ro "$work/ro"
expect_failure "read-only mount" "$work/ro/ftpaccess" "$work/ro/ftpaccess" "Read-only file system"

# A full filesystem, replacing the file and (hard-linked) writing in place.
mkdir "$work/full"
mount -t tmpfs -o size=16k tmpfs "$work/full"
echo "$old" > "$work/full/ftpaccess"
dd if=/dev/zero of="$work/full/filler" bs=4k 2>/dev/null
expect_failure "full filesystem" "$work/full/ftpaccess" "$work/full/ftpaccess" "No space left"
[ "$(ls -A "$work/full" | wc -l)" -eq 2 ] || fail "full filesystem: a temporary file was left: $(ls -A "$work/full")"
ln "$work/full/ftpaccess" "$work/full/second-name"
expect_failure "full filesystem, in place" "$work/full/ftpaccess" "$work/full/second-name" "No space left"

# /dev/full, bound over a file of ours, directly and through a link: a
# device is no access file; it is refused, neither written nor replaced.
touch "$work/devfull"
mount --bind /dev/full "$work/devfull"
echo "$old" > "$work/keep"
expect_failure "/dev/full" "$work/devfull" "$work/keep" "not a regular file"
ln -s devfull "$work/link"
expect_failure "/dev/full through a link" "$work/link" "$work/keep" "not a regular file"
[ -L "$work/link" ] || fail "the link was replaced"
[ -c "$work/devfull" ] || fail "the device was replaced"

# And a save that can succeed still does, through the same link kind.
mkdir "$work/rw"
echo "$old" > "$work/rw/target"
ln -s target "$work/rw/ftpaccess"
"$copy" "$src" "$work/rw/ftpaccess" || fail "a save to a writable place failed"
[ -L "$work/rw/ftpaccess" ] || fail "a successful save replaced the link"
grep -q '^banner /etc/banner$' "$work/rw/target" || fail "the saved file lacks its text"

# A file mounted over its own name cannot be replaced: it is written in place.
echo "$old" > "$work/rw/bound"
touch "$work/rw/mounted"
mount --bind "$work/rw/bound" "$work/rw/mounted"
if "$copy" "$src" "$work/rw/mounted"; then
  grep -q '^banner /etc/banner$' "$work/rw/bound" || fail "a save over a mounted file did not reach it"
  echo "ok: a file mounted over its name is written in place"
else
  fail "a save over a mounted file failed"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures sandboxed saves misbehaved"
  exit 1
fi
echo "all sandboxed saves behaved"
SANDBOX
