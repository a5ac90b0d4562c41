#!/bin/sh
# The harness's check mode is what the module tests stand on: a wrong, a
# missing and an unexpected output line each fail the run, a broken script
# is an error of its own, a crash another, and a script that matches passes.
# A script or transcript that cannot be read or written (standard
# descriptors closed, a reader gone) fails the run too; and the README's
# table of script actions writes each action as the harness's usage does.
set -u
harness=${1:?usage: harness-check.sh <wsx-harness> <README.md>}
readme=${2:?usage: harness-check.sh <wsx-harness> <README.md>}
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
click f button="OK"
click f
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
create g wsx-border
> created g PFrame widget=QFrame parent=none owns=1
deletewidget g
> deleted widget of g
deletewidget g
> not deleted: g has no widget
SCRIPT
expect_status 2 actions
# The two clicks at what is no button are the script's only faults.
grep -q 'actions.wsx:9: f has no button labelled OK$' "$dir/actions.err" &&
    grep -q 'actions.wsx:10: f is no button' "$dir/actions.err" &&
    [ "$(grep -c 'actions.wsx:' "$dir/actions.err")" -eq 2 ] ||
    { echo "FAIL: actions:"; cat "$dir/actions.err"; faults=$((faults + 1)); }
# A crash is no mismatch, with or without a sanitizer watching.
printf 'echo before\n> before\ncrash segv\n' >"$dir/segv.wsx"
expect_status 3 segv
printf 'crash abort\n' >"$dir/abort.wsx"
expect_status 3 abort
grep -q 'stopped by a crash' "$dir/abort.err" || { echo "FAIL: no word of the crash"; faults=$((faults + 1)); }
grep -q 'expected: two' "$dir/wrong.err" || { echo "FAIL: no report of the wrong line"; faults=$((faults + 1)); }

# Standard descriptors closed: nothing the harness opens (Qt's event
# descriptor first) takes their numbers and receives the transcript; a
# transcript or script that cannot be written or read is a failed run. The
# line is 8 bytes with its newline, what an event descriptor takes.
printf 'echo 1234567\n> 1234567\n' >"$dir/fds.wsx"
for name in closed-output closed-input directory-script; do
    case $name in
    closed-output)
        message='cannot write the transcript: Bad file descriptor'
        "$harness" -n -c "$dir/fds.wsx" >&- 2>"$dir/$name.err" ;;
    closed-input)
        message='cannot read -: Bad file descriptor'
        "$harness" -n -c - <&- 2>"$dir/$name.err" ;;
    directory-script)
        message="cannot read $dir: Is a directory"
        "$harness" -n -c "$dir" 2>"$dir/$name.err" ;;
    esac
    got=$?
    if [ "$got" -ne 2 ] || ! grep -q "$message" "$dir/$name.err"; then
        echo "FAIL: $name: status $got, expected 2 with \"$message\":"
        cat "$dir/$name.err"
        faults=$((faults + 1))
    fi
done
"$harness" -n -c "$dir/fds.wsx" >"$dir/closed-error.out" 2>&-
got=$?
[ "$got" -eq 0 ] && [ "$(cat "$dir/closed-error.out")" = 1234567 ] ||
    { echo "FAIL: closed error output: status $got"; faults=$((faults + 1)); }
# A reader that goes away: the harness is not killed mid-script, it says
# that the rest of the transcript was lost.
{ echo 'echo first'; seq 20000 | sed 's/^/echo line /'; } >"$dir/long.wsx"
{ "$harness" -n "$dir/long.wsx" 2>"$dir/long.err"; echo $? >"$dir/long.status"; } | head -1 >"$dir/long.out"
[ "$(cat "$dir/long.out")" = first ] && [ "$(cat "$dir/long.status")" -eq 2 ] &&
    grep -q 'cannot write the transcript: Broken pipe' "$dir/long.err" ||
    { echo "FAIL: reader gone: status $(cat "$dir/long.status")"; cat "$dir/long.err"; faults=$((faults + 1)); }

# The README's action table against the usage each action prints when it
# is given no words (actions that need none run instead, and are skipped).
sed -n '/^### Script actions/,/^## /{ s/^| \(\(\\.\|[^|\\]\)*\) |.*/\1/p }' "$readme" | grep -o '`[^`]*`' |
    tr -d '`' | sed 's/\\|/|/g' >"$dir/synopses"
[ -s "$dir/synopses" ] || { echo "FAIL: no action table in $readme"; faults=$((faults + 1)); }
cut -d' ' -f1 "$dir/synopses" | "$harness" -n - >/dev/null 2>"$dir/usage.err"
line=0
while IFS= read -r synopsis; do
    line=$((line + 1))
    usage=$(sed -n "s/^-:$line: usage: //p" "$dir/usage.err")
    [ -z "$usage" ] || [ "$usage" = "$synopsis" ] ||
        { echo "FAIL: README: $synopsis; harness: $usage"; faults=$((faults + 1)); }
done <"$dir/synopses"

[ "$faults" -eq 0 ] && echo "check mode holds"
exit $((faults != 0))
