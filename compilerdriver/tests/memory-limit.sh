#!/usr/bin/env bash
# The driver (a release build: $1) under a limit on its address space: when
# an allocation fails it says "virtual memory exhausted", ends with status 1
# and leaves no temporary file behind, wherever the failure comes.
#   memory-limit.sh ZORC link            the link beyond the limit
#   memory-limit.sh ZORC sweep FROM TO   every limit from FROM to TO KiB
# (parts that ctest runs side by side; without a part, all of them).
set -uo pipefail

zorc=${1:?usage: memory-limit.sh ZORC [link | sweep FROM TO]}
part=${2:-all}
sweep_from=${3:-1024}
sweep_to=${4:-8192}
recorder=${ZORC_RECORDER:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tools tmp
for tool in qprep qcomp as ld bindery; do ln -s "$recorder" "tools/$tool"; done
printf 'int main(void) { return 0; }\n' > a.c
export TMPDIR="$work/tmp" ZORC_RECORD_LOG="$work/log"
unset LIBRARY_PATH LPATH COMPILER_PATH ZORC_EXEC_PREFIX
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A link command of 2^13 copies of the output list: with 2000 linker inputs
# beside a.c that is 16 million words, far beyond the limit, while a.c itself
# compiles in a few hundred kilobytes.
{
    printf '*w0:\n%%o\n\n'
    for i in $(seq 1 13); do printf '*w%d:\n%%(w%d) %%(w%d)\n\n' "$i" $((i - 1)) $((i - 1)); done
    printf '*link_command:\nld %%(w13)\n'
} > huge-link.specs
linker_inputs=()
for i in $(seq 2000); do linker_inputs+=("-Wl,-x"); done

# limited KIB NAME ARGS...: runs the driver as "zorc" under a limit of KIB
# kilobytes of address space; its status in $status, its error text in $err.
limited() {
    local kib=$1 name=$2
    shift 2
    rm -f "$work/log" a.o
    err=$( (ulimit -v "$kib" && exec -a zorc "$zorc" "$@") 2>&1 >/dev/null)
    status=$?
    local left
    left=$(ls -A tmp)
    [ -z "$left" ] || fail "$name: temporary files left: $left"
    rm -f tmp/*
}

if [ "$part" != sweep ]; then
    # The failure comes at the link, after a.c went through the compiler passes
    # and their .i, .s and .o files were made.
    limited 65536 "link" -B"$work/tools/" -specs=huge-link.specs a.c "${linker_inputs[@]}"
    [ "$status" = 1 ] || fail "link: status $status, want 1"
    [ "$err" = "zorc: virtual memory exhausted" ] || fail "link: said '$err'"
    grep -q '^run as$' log || fail "link: a.c was not compiled before the link"
    [ ! -e a.out ] || fail "link: a.out made"

    # The same command without the limit's pressure at the compile: the specs
    # alone are fine (a link of a.c only is 8192 words), so the message above
    # came from the allocation, not from the specs.
    limited 65536 "small link" -B"$work/tools/" -specs=huge-link.specs a.c
    [ "$status" = 0 ] && [ -z "$err" ] || fail "small link: status $status, said '$err'"
fi

# From a limit too small for the program to be loaded at all up to one that
# is enough, every step of 16 KiB: wherever the memory runs out, start-up
# included, the driver either never starts (the loader says so), or ends
# with its own message and status 1, or does its work; it is never aborted.
# The compile's passes run under the same limit: one that cannot start or
# dies there is a failed command to the driver, status 1 with whatever the
# pass or its loader said.
swept=0
[ "$part" = link ] || for kib in $(seq "$sweep_from" 16 "$sweep_to"); do
    for command in "-dumpspecs" "-B$work/tools/ -c a.c"; do
        # shellcheck disable=SC2086 # the command's words
        limited "$kib" "$command at $kib KiB" $command
        swept=$((swept + 1))
        case $command:$status:$err in
        *:0:*) ;;
        *:1:"zorc: virtual memory exhausted") ;;
        -B*:1:*) ;;
        *:127:*) ;; # the loader gave up before any of the driver ran
        *) fail "$command at $kib KiB: status $status, said '$err'" ;;
        esac
    done
done
echo "memory limit: $swept runs swept"

echo "memory limit: $failures failed"
[ "$failures" = 0 ]
