#!/bin/sh
# The harness's check mode is what the module tests stand on: a wrong, a
# missing and an unexpected output line each fail the run, a broken script
# is an error of its own, a crash another, and a script that matches passes.
set -u
harness=${1:?usage: harness-check.sh <wsx-harness>}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
faults=0

expect_status() {
    want=$1 name=$2
    "$harness" -n -c "$dir/$name.wsx" >"$dir/$name.out" 2>"$dir/$name.err"
    got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $name: status $got, expected $want"
        cat "$dir/$name.err"
        faults=$((faults + 1))
    fi
}

printf 'echo one two\n> one two\necho "q\\x01"\n>~ q*\n' >"$dir/match.wsx"
expect_status 0 match
printf 'echo one\n> two\n' >"$dir/wrong.wsx"
expect_status 1 wrong
printf 'echo one\n> one\n> two\n' >"$dir/missing.wsx"
expect_status 1 missing
printf 'echo one\necho two\n> two\n' >"$dir/extra.wsx"
expect_status 1 extra
printf 'frobnicate\n' >"$dir/unknown.wsx"
expect_status 2 unknown
printf 'echo "open\n' >"$dir/quote.wsx"
expect_status 2 quote
printf 'send nobody 1100\n' >"$dir/noobject.wsx"
expect_status 2 noobject
cat >"$dir/actions.wsx" <<'SCRIPT'
load wsx-border
> loaded wsx-border.so.0
create f wsx-border fd=3 win=9
> created f PFrame widget=QFrame parent=none owns=1
property f lineWidth int:4
property f objectName text:"na me"
property f noSuchProperty int:1
> property not set noSuchProperty
invoke f setDisabled bool:1
invoke f setDisabled int:1
> not invoked setDisabled(int)
invoke f noSuchMethod
> not invoked noSuchMethod()
inspect f
> inspect f PFrame id=3/9 controller=yes owns=1 widget=QFrame name="na me" parent=none visible=0 enabled=0 frameStyle=0x10 lineWidth=4
register QFrame name="reg"
send f 1105 int=1 size=-4 text="\x00\xff"
> msg fd=3 cmd=-1105 win=9 int=1 size=0 text=null
SCRIPT
expect_status 0 actions
# A crash is no mismatch, with or without a sanitizer watching.
printf 'echo before\n> before\ncrash segv\n' >"$dir/segv.wsx"
expect_status 3 segv
printf 'crash abort\n' >"$dir/abort.wsx"
expect_status 3 abort
grep -q 'stopped by a crash' "$dir/abort.err" || { echo "FAIL: no word of the crash"; faults=$((faults + 1)); }
grep -q 'expected: two' "$dir/wrong.err" || { echo "FAIL: no report of the wrong line"; faults=$((faults + 1)); }

[ "$faults" -eq 0 ] && echo "check mode holds"
exit $((faults != 0))
