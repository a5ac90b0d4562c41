#!/usr/bin/env bash
# Modules run for real: the 32-bit loader and the 32-bit simulated kernel
# under qemu-i386. init_module runs when insmod loads a module (its printk
# lines reach the kernel log), rmmod in a later process runs cleanup_module,
# and a module in use is not removed; both kernel interfaces. Modules whose
# code faults are reported as an Oops and the kernel goes on serving.
#   qemu.sh <loader-i386> <simkernel-i386> <fixture dir> <simkernelctl>
set -u
. "$(dirname "$0")/lib.sh"
loader=$1 kernel=$2 fixtures=$3 simkernelctl=$4
command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed"
links "$loader"

insmod() { QN_MODCALLS=sim:$k qemu-i386 "$work/bin/insmod" "$@"; }
modprobe() { QN_MODCALLS=sim:$k qemu-i386 "$work/bin/modprobe" "$@"; }
rmmod() { QN_MODCALLS=sim:$k qemu-i386 "$work/bin/rmmod" "$@"; }

# ---------------------------------------------------------- newer interface
k=$work/newer
start_kernel "$k" qemu-i386 "$kernel"

run insmod "$fixtures/mlhello.o" irq=9 io=0x280,0x2a0 name=eth0 'label="a b"' js_as=1,2
expect_status 0
expect_log "$k" "hello: init_module irq=9 io=0x280,0x2a0 mode=1 debug=0 name=eth0 label=a b js_as=0x1,0x2 jiffies=100"
expect_loaded "$k" mlhello

run insmod "$fixtures/mlprovider.o"
expect_status 0
run insmod "$fixtures/mlconsumer.o"
expect_status 0
expect_log "$k" "provider: hello consumer (call 1)"
expect_log "$k" "consumer: init_module got 1"
grep -q "^mlprovider .*\[mlconsumer\]" "$k/proc/modules" || fail "no reference recorded"

run rmmod mlprovider
expect_status 1
expect_err "rmmod: mlprovider is in use"
expect_no_log "$k" "provider: cleanup_module"

run rmmod mlconsumer
expect_status 0
expect_log "$k" "provider: hello consumer leaving (call 2)"
expect_log "$k" "consumer: cleanup_module"
run rmmod mlprovider
expect_status 0
expect_log "$k" "provider: cleanup_module after 2 calls"
expect_gone "$k" mlprovider

# Position-independent code through the GOT.
run insmod "$fixtures/mlpic.o"
expect_status 0
expect_log "$k" "pic: init_module counter=42 glob_dat=1 jmp_slot=1"
run rmmod mlpic
expect_status 0
expect_log "$k" "pic: cleanup_module counter=42"
# The same from C built with -fPIC, its thunk in a section group; two of
# them, each with a thunk of its own.
run insmod -o hellopic "$fixtures/mlhello_pic.o" irq=3 name=pic 'label="p i c"' js_as=5,6
expect_status 0
expect_err ""
expect_log "$k" "hello: init_module irq=3 io=0x300,0x0 mode=1 debug=0 name=pic label=p i c js_as=0x5,0x6 jiffies=100"
run insmod -o hellopic2 "$fixtures/mlhello_pic.o" irq=4
expect_status 0
expect_err ""
expect_log "$k" "hello: init_module irq=4 io=0x300,0x0 mode=1 debug=0 name=none label=default js_as=0x0,0x0 jiffies=100"
grep -q "^hellopic .*\[hellopic2\]" "$k/proc/modules" && fail "hellopic2 uses hellopic: $(cat "$k/proc/modules")"
run rmmod hellopic hellopic2
expect_status 0
expect_log "$k" "simkernel: module hellopic removed"
expect_log "$k" "simkernel: module hellopic2 removed"

# A static and a global of one name in two source files stay two variables.
run insmod "$fixtures/mltwostatic.o" debug=5
expect_status 0
expect_log "$k" "twostatic: a debug=1 count=11"
expect_log "$k" "twostatic: b debug=5 count=21"

# Common symbols placed by the loader; a module run under another name.
run modprobe -o commons2 "$fixtures/mlcommons.o" common_word=7
expect_status 0
expect_log "$k" "commons: word=7 buffer=x short=3"
expect_loaded "$k" commons2

# A start routine that refuses: reported, and the module is gone again.
run insmod "$fixtures/mlfailing.o"
expect_status 1
expect_err "$fixtures/mlfailing.o: init_module: Device or resource busy"
expect_log "$k" "failing: init_module refuses"
expect_no_log "$k" "cleanup_module must not run"
expect_gone "$k" mlfailing

# A module holding its own use count cannot be removed.
run insmod "$fixtures/mlpinned.o"
expect_status 0
run rmmod mlpinned
expect_status 1
expect_err "rmmod: mlpinned: Device or resource busy"
expect_no_log "$k" "pinned: cleanup_module"

# An optional kernel function the kernel lacks stays at 0 (the kernel's own
# formatter prints a pointer as eight hexadecimal digits).
run insmod "$fixtures/mlweakref.o"
expect_status 0
expect_log "$k" "weakref: optional_hook at 00000000"

run rmmod mlhello mltwostatic commons2 mlweakref
expect_status 0
expect_log "$k" "hello: cleanup_module"

# A module needing functions no kernel exports is refused by the loader.
run insmod "$fixtures/mlunresolved.o"
expect_status 1
grep -qx "$fixtures/mlunresolved.o: unresolved symbol missing_function" "$work/err" ||
    fail "no unresolved missing_function: $(cat "$work/err")"
grep -qx "$fixtures/mlunresolved.o: unresolved symbol missing_data" "$work/err" ||
    fail "no unresolved missing_data: $(cat "$work/err")"
expect_gone "$k" mlunresolved

# Faulting module code is an Oops in the log, and the kernel goes on: a
# start routine that faults leaves its module listed (uninitialized; the
# loader's delete is refused), a stop routine that faults leaves its module
# listed as deleted, a faulting timer ends its control request, a faulting
# kernel thread ends.
run insmod -o crash1 "$fixtures/mlcrash.o" where=1
expect_status 1
expect_err "$fixtures/mlcrash.o: init_module: Bad address"
expect_log "$k" "simkernel: Oops: Segmentation fault at address 0x00000010, eip 0x"
expect_log "$k" " in crash1, in init_module of crash1"
grep -q "^crash1 .*(uninitialized)$" "$k/proc/modules" || fail "crash1: $(cat "$k/proc/modules")"
run insmod -o crash2 "$fixtures/mlcrash.o" where=2
expect_status 0
run rmmod crash2
expect_status 1
expect_err "rmmod: crash2: Bad address"
expect_log "$k" " in crash2, in cleanup_module of crash2"
grep -q "^crash2 .*(deleted)$" "$k/proc/modules" || fail "crash2: $(cat "$k/proc/modules")"
run rmmod crash2
expect_status 1
expect_err "rmmod: crash2: Device or resource busy"
run insmod -o crash3 "$fixtures/mlcrash.o" where=3
expect_status 0
QN_MODCALLS=sim:$k run "$simkernelctl" advance 10
expect_status 1
expect_log "$k" " in crash3, during the control request \"advance 10\""
run insmod -o crash4 "$fixtures/mlcrash.o" where=4
expect_status 0
expect_log "$k" " in crash4, in kernel thread insmod (pid "
# Every Oops gives its addresses one way, address 0 too.
run insmod -o crash5 "$fixtures/mlcrash.o" where=5
expect_status 1
expect_log "$k" "simkernel: Oops: Segmentation fault at address 0x00000000, eip 0x00000000, in init_module of crash5"
# A use count dropped below zero is listed as the negative count it is.
run insmod -o crash6 "$fixtures/mlcrash.o" where=6
expect_status 0
grep -q "^crash6  *[0-9]*  -1$" "$k/proc/modules" || fail "crash6: $(cat "$k/proc/modules")"
run rmmod crash6
expect_status 1
expect_err "rmmod: crash6: Device or resource busy"
# ...and still serves: the working modules load and go.
run insmod "$fixtures/mlhello.o"
expect_status 0
run rmmod mlhello crash3 crash4
expect_status 0
expect_log "$k" "simkernel: module crash4 removed"

# ----------------------------------- symbol checksums and an export table
printf 'optional_hook 12345678\n' >"$work/ksymtab"
k=$work/versions
start_kernel "$k" qemu-i386 "$kernel" --versions --ksymtab "$work/ksymtab"
run insmod "$fixtures/mlhello_v.o" irq=4
expect_status 0
expect_log "$k" "hello: init_module irq=4"
run insmod -o plain "$fixtures/mlhello.o"
expect_status 0
run insmod "$fixtures/mlweakref.o"
expect_status 0
expect_log "$k" "unimplemented kernel function optional_hook called"

# ---------------------------------------------------------- older interface
k=$work/older
start_kernel "$k" qemu-i386 "$kernel" --interface old
run insmod "$fixtures/mloldstyle.o" io=0x300,0x310 names=eth0,eth1
expect_status 0
expect_log "$k" "oldstyle: init_module io=0x300,0x310 names=eth0,eth1"
run insmod "$fixtures/mlprovider.o"
expect_status 0
run insmod "$fixtures/mlconsumer.o"
expect_status 0
expect_log "$k" "consumer: init_module got 1"
run rmmod mlprovider
expect_status 1
expect_err "rmmod: mlprovider is in use"
run rmmod mlconsumer mlprovider mloldstyle
expect_status 0
expect_log "$k" "provider: cleanup_module after 2 calls"
expect_log "$k" "oldstyle: cleanup_module"
[ -s "$k/proc/modules" ] && fail "modules left: $(cat "$k/proc/modules")"

echo "PASS"
