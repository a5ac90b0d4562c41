#!/usr/bin/env bash
# The READMEs' example blocks that run this tree's own programs, run as a
# newcomer runs them: from the top of the tree after scripts/test-all, in a
# shell without the test environment (no sanitizer options, no QN_*
# variables). Each block is read from its README; the fixed places under /tmp
# that the examples name move into a directory of this test's own, so that
# parallel runs share nothing. A block whose programs this build lacks is
# left out.
#
# Usage: examples.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=${1:?usage: examples.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: examples.sh SOURCE_DIR BUILD_DIR}
set -m  # every block in a process group of its own, ended with what it left

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
mkdir "$work/tmp" "$work/top"
# The top of the tree, with every build directory a README names being this
# build.
for entry in "$source_dir"/*; do
  name=$(basename "$entry")
  case $name in build*) continue ;; esac
  ln -s "$entry" "$work/top/$name"
done
for name in build build-zorc build-helpers build-wsx build-installer; do
  ln -s "$build_dir" "$work/top/$name"
done

failures=0 ran=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# block README FIRST-LINE-PREFIX [N]: the example lines (indented, up to a
# blank line) whose first line begins with the prefix, dedented (N: the Nth
# block after them instead, 0 is the block itself), with /tmp/ moved into
# this test's directory.
block() {
  python3 - "$source_dir/$1" "$2" "${3:-0}" "$work/tmp/" <<'EOF'
import sys
path, prefix, after, tmp = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
blocks, current = [], []
for line in open(path, encoding="utf-8").read().split("\n"):
    # A blank line ends a block here (Markdown would go on with the next
    # indented lines, such as a command's output shown after it).
    if line.startswith("    ") and line.strip():
        current.append(line)
    elif current:
        blocks.append(current)
        current = []
if current:
    blocks.append(current)
for i, b in enumerate(blocks):
    indent = min(len(l) - len(l.lstrip()) for l in b if l.strip())
    text = "\n".join(l[indent:] for l in b).strip() + "\n"
    if text.startswith(prefix):
        chosen = blocks[i + after]
        indent = min(len(l) - len(l.lstrip()) for l in chosen if l.strip())
        text = "\n".join(l[indent:] for l in chosen).strip() + "\n"
        sys.stdout.write(text.replace("/tmp/", tmp))
        sys.exit(0)
sys.exit(f"{path}: no example block begins with {prefix!r}")
EOF
}

# run NAME SCRIPT: runs the script with bash from the tree's top, standard
# input /dev/null; its status in $status, its output in $work/NAME.out and
# $work/NAME.err. What the block left running (a simulated kernel) is ended.
run() {
  local name=$1 script=$2
  ran=$((ran + 1))
  printf '%s' "$script" > "$work/$name.sh"
  (cd "$work/top" && exec env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS -u QN_LIB -u QN_BIN \
     -u QN_BUILD_DIR -u QN_SOURCE_DIR -u QN_MODULES -u QN_SANITIZE \
     timeout 600 bash "$work/$name.sh") </dev/null >"$work/$name.out" 2>"$work/$name.err" &
  local group=$!
  wait "$group"
  status=$?
  kill -- -"$group" 2>/dev/null
  if [ "$status" = 124 ]; then fail "$name: still running after 600 s"; fi
}

# example NAME README PREFIX: runs the block that begins with PREFIX.
example() {
  local script
  if ! script=$(block "$2" "$3"); then
    fail "$1: $2 shows no example beginning with '$3'"
    : >"$work/$1.out"
    : >"$work/$1.err"
    status=none
    return 1
  fi
  run "$1" "$script"
}

have() { for f in "$@"; do [ -e "$build_dir/$f" ] || return 1; done; }
shows() { grep -qF -- "$2" "$work/$1.out" "$work/$1.err"; }

# The widget modules' harness prints exactly the transcript the README shows,
# and the sanitizer build adds no report of Qt's own leaks.
if have bin/wsx-harness lib/wsx-border.so.0; then
  expected=$(block widgetserver/README.md "printf 'create f wsx-border" 1)
  example wsx widgetserver/README.md "printf 'create f wsx-border"
  [ "$status" = 0 ] || fail "wsx-harness example: status $status: $(head -c 300 "$work/wsx.err")"
  [ "$(cat "$work/wsx.out")" = "$expected" ] || fail "wsx-harness example printed: $(cat "$work/wsx.out")"
  ! grep -q 'Sanitizer' "$work/wsx.err" || fail "wsx-harness example: $(grep -m1 Sanitizer "$work/wsx.err")"
fi

# The hardware harness with --screen but no terminal says what it needs.
if have tools/hw-harness; then
  example hw installer/hardware/README.md "build/tools/hw-harness"
  [ "$status" = 2 ] || fail "hw-harness without a terminal: status $status"
  shows hw "hw-harness: --screen draws the dialogs on a terminal" ||
    fail "hw-harness without a terminal said: $(cat "$work/hw.err")"
fi

# The module loader against the host build of the simulated kernel.
if have bin/install bin/simkernel22 installer/modloader/fixtures/mlhello.o; then
  example modloader installer/modloader/README.md "rm -rf /tmp/k; build/bin/simkernel22"
  [ "$status" = 0 ] || fail "module loader example: status $status: $(tail -c 300 "$work/modloader.err")"
  shows modloader "init_module" || fail "module loader example: no load map"
fi

# The same against the i386 kernel that runs the modules, and usbstack with
# a mouse.
if command -v qemu-i386 >/dev/null && have bin/install platform/modcalls/i386/simkernel22; then
  if have modules/8390.o modules/tests/ne.o; then
    example ne installer/modloader/README.md "rm -rf /tmp/k; qemu-i386"
    [ "$status" = 0 ] || fail "NE2000 example: status $status: $(tail -c 300 "$work/ne.err")"
    shows ne "NE2000 at 0x280" || fail "NE2000 example: the card was not found"
  fi
  if have modules/usbstack.o bin/simkernelctl; then
    example usb platform/modcalls/README.md "rm -rf /tmp/k; qemu-i386"
    [ "$status" = 0 ] || fail "usbstack example: status $status: $(tail -c 300 "$work/usb.err")"
    shows usb "31 fb fd" || fail "usbstack example: the mouse report was not read"
    # The stop and rmmod go through, and nothing is left: after the report,
    # only the time the last advance reached is printed.
    ! shows usb "rmmod:" || fail "usbstack example: $(grep -h "rmmod:" "$work/usb.err")"
    grep -qx "simkernel: module usbstack removed" "$work/tmp/k/kernel.log" ||
      fail "usbstack example: usbstack was not removed"
    sed '1,/^31 fb fd$/d' "$work/usb.out" | grep -vqx '[0-9]*' &&
      fail "usbstack example: left behind: $(sed '1,/^31 fb fd$/d' "$work/usb.out" | grep -vx '[0-9]*')"
  fi
fi

# The compiler driver with the recording stand-in as its passes.
if have bin/zorc compilerdriver/tests/zorc-recorder; then
  example zorc compilerdriver/README.md "mkdir -p /tmp/zorc-passes"
  [ "$status" = 0 ] || fail "zorc example: status $status: $(cat "$work/zorc.err")"
  for pass in qprep qcomp as; do
    grep -q "^ $work/tmp/zorc-passes/$pass " "$work/zorc.err" || fail "zorc example: no $pass command"
  done
fi

# test and [, and a message over voxlink.
if have bin/test; then
  example test helpers/README.md "build/bin/test -f /etc/passwd"
  [ "$status" = 0 ] || fail "test example: status $status"
  [ "$(head -n 1 "$work/test.out")" = 0 ] || fail "test example: $(head -n 1 "$work/test.out")"
  shows test "Usage: build/bin/test EXPRESSION" || fail "test example: no help"
fi
if have bin/voxlink && command -v sox >/dev/null; then
  example voxlink helpers/README.md "rm -f /tmp/listener.log"
  [ "$status" = 0 ] || fail "voxlink example: status $status: $(cat "$work/voxlink.err")"
  [ -s "$work/tmp/heard.wav" ] || fail "voxlink example: nothing heard"
fi

if [ "$ran" = 0 ]; then
  echo "skip: this build has none of the programs the examples run"
  exit 77
fi
echo "README examples: $ran run, $failures failed checks"
[ "$failures" = 0 ]
