#!/usr/bin/env bash
# The loader's fixed paths, inside a private root (privroot) as root: a
# module missing from "/modules" is taken from "/modules/modules.cgz" into a
# private directory under "/tmp" that is gone afterwards, and "-s" sends the
# messages to the system log ("/dev/log", here a socket this test reads).
#   sandbox.sh <privroot> <install> <simkernel22> <fixture dir>
set -u
privroot=$1 install=$2 kernel=$3 fixtures=$4
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root"; exit 77; }
# The private root sees the build tree, not the host's /tmp: work there.
export ML_WORK_ROOT=${QN_BUILD_DIR:?}
. "$(dirname "$0")/lib.sh"
command -v cpio >/dev/null && command -v socat >/dev/null || skip "cpio or socat missing"
links "$install"
k=$work/kernel
start_kernel "$k" "$kernel"

inside() {
    "$privroot" --state "$work/root" "$@"
}

# ------------------------------------------------------------ module archive
mkdir "$work/archive"
cp "$fixtures/mlhello.o" "$fixtures/mlprovider.o" "$work/archive/"
(cd "$work/archive" && printf 'mlhello.o\nmlprovider.o\n' | cpio -o -H newc --quiet | gzip) \
    >"$work/modules.cgz"

run inside --copy "$work/modules.cgz:/modules/modules.cgz" -- \
    env QN_MODCALLS="sim:$k" "$work/bin/insmod" /modules/mlhello.o irq=5
[ "$status" = 77 ] && skip "no private root here: $(cat "$work/err")"
expect_status 0
expect_loaded "$k" mlhello
# The private root binds the build and source trees in at their own paths: on
# a machine that keeps them under /tmp their (empty) mount points are no
# leftovers.
leftovers=$(find "$work/root/tmp" -mindepth 1 2>/dev/null | while read -r path; do
    inside_path=/tmp${path#"$work/root/tmp"}
    case "${QN_BUILD_DIR:-}/" in "$inside_path"/*) continue ;; esac
    case "${QN_SOURCE_DIR:-}/" in "$inside_path"/*) continue ;; esac
    echo "$path"
done)
[ -z "$leftovers" ] || fail "left in /tmp: $leftovers"

run inside --copy "$work/modules.cgz:/modules/modules.cgz" -- \
    env QN_MODCALLS="sim:$k" "$work/bin/insmod" /modules/ne.o
expect_status 1
expect_out "Cannot find archive member ne.o: file does not exist in archive"

run inside -- env QN_MODCALLS="sim:$k" "$work/bin/insmod" /modules/ne.o
expect_status 1
expect_err "insmod: /modules/ne.o: No such file or directory"

# ----------------------------------------------------------------- system log
socat -u "UNIX-RECV:$work/log.sock,mode=666" "OPEN:$work/syslog,creat,append" &
kernel_pids+=($!)
for _ in $(seq 1000); do [ -S "$work/log.sock" ] && break; sleep 0.02; done
[ -S "$work/log.sock" ] || fail "socat made no socket at $work/log.sock"
printf 'junk\n' >"$work/bad.o"

syslog_has() {
    for _ in $(seq 400); do
        grep -qF -- "$1" "$work/syslog" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "system log lacks [$1]: $(cat "$work/syslog" 2>/dev/null)"
}

run inside --bind "$work/log.sock:/dev/log" -- \
    env QN_MODCALLS="sim:$k" "$work/bin/insmod" -s "$work/bad.o"
expect_status 1
expect_err ""
syslog_has "<27>"
syslog_has "insmod: $work/bad.o: not an ELF file"

run inside --bind "$work/log.sock:/dev/log" -- \
    env QN_MODCALLS="sim:$k" "$work/bin/insmod" -s -f -o forced "$fixtures/mlhello_229.o"
expect_status 0
expect_out ""
syslog_has "<30>"
syslog_has "Warning: kernel-module version mismatch"

run inside --bind "$work/log.sock:/dev/log" -- \
    env QN_MODCALLS="sim:$k" "$work/bin/rmmod" -s ghost
expect_status 1
expect_err ""
syslog_has "rmmod: rmmod: module ghost not loaded"
echo "PASS"
