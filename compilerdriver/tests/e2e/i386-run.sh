#!/usr/bin/env bash
# End to end with real tools: a C source goes through the stand-in qprep and
# qcomp (which emit i386 assembly), the real binutils assembler (told --32
# through -Wa,--32) and linker, with the 32-bit C library start files and
# small assembled stand-ins for crtbegin.o, crtend.o and libzorc.a; the
# program then runs under qemu-i386 and must return what its source says.
set -uo pipefail

zorc=${QN_BIN:?}/zorc
recorder=${ZORC_RECORDER:?}
for tool in qemu-i386 as ld ar; do
    command -v "$tool" >/dev/null || { echo "skip: $tool is missing"; exit 77; }
done
for file in /usr/lib32/crt1.o /usr/lib32/crti.o /usr/lib32/libc.so /lib/ld-linux.so.2; do
    [ -e "$file" ] || { echo "skip: $file is missing (libc6-dev-i386)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tools tmp
ln -s "$recorder" tools/qprep
ln -s "$recorder" tools/qcomp

note='	.section .note.GNU-stack,"",@progbits'
printf '%s\n' "$note" > empty.s
printf '\t.text\n\t.globl __zorc_helper\n__zorc_helper:\n\tret\n%s\n' "$note" > helper.s
as --32 -o tools/crtbegin.o empty.s
as --32 -o tools/crtend.o empty.s
as --32 -o helper.o helper.s
ar rcs tools/libzorc.a helper.o

unset LIBRARY_PATH LPATH COMPILER_PATH ZORC_EXEC_PREFIX
export ZORC_STANDIN_I386=1 TMPDIR="$work/tmp"
failures=0

# build <expected status> <name> <zorc arguments...>: link and run one program.
build() {
    local expected=$1 name=$2
    shift 2
    printf 'int main(void) { return %d; }\n' "$expected" > "$name.c"
    if ! "$zorc" -B "$work/tools/" -Wa,--32 "$@" "$name.c" -o "$name"; then
        echo "FAIL $name: zorc failed"
        failures=$((failures + 1))
        return
    fi
    qemu-i386 "./$name"
    local status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL $name: status $status, expected $expected"
        failures=$((failures + 1))
    else
        echo "ok $name: returned $status"
    fi
}

LIBRARY_PATH=/usr/lib32 build 42 through-library-path
LIBRARY_PATH=/usr/lib32 build 7 with-pipe -pipe
build 3 through-B -B /usr/lib32/

if [ -n "$(ls -A tmp)" ]; then
    echo "FAIL: temporary files left: $(ls tmp)"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
