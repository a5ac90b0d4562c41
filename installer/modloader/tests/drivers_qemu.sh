#!/usr/bin/env bash
# The network and joystick drivers as shipped (build/modules), loaded by our
# insmod (the 64-bit install) into the i386 simulated kernel under
# qemu-i386, where they run against the kernel layer's card models: nsether
# (8390.o) with the test card driver ne on an NE-style NS8390 card, apricnet
# (apricot.o irq=5) on an 82596 board, padstick on a gameport with a pad,
# dummy. Each registers its device, carries frames or readings, and unloads
# leaving nothing behind; the builds for the boot kernels load into kernels
# of their release.
#   drivers_qemu.sh <install> <simkernel22 i386> <simkernelctl> <module dir>
set -u
. "$(dirname "$0")/lib.sh"
install=$1 kernel=$2 simkernelctl=$3 modules=$4
command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed"
for m in 8390 tests/ne apricot padstick dummy boot/8390 boot/apricot; do
    [ -f "$modules/$m.o" ] || skip "$m.o has not been built"
done
links "$install"
insmod() { run "$work/bin/insmod" "$@"; }
rmmod() { run "$work/bin/rmmod" "$@"; }

# A broadcast ARP request, and one addressed to each card's station.
arp=ffffffffffff0200000000010806000108000604000102000000000001
to_ne=0000c01234560200000000010800450000140000
to_apricot=020082596001020000000001080045000014000000
pad60() { printf '%s' "$1"; printf '0%.0s' $(seq $((120 - ${#1}))); }

k=$work/kernel
start_kernel "$k" qemu-i386 "$kernel" --release 2.2.9-19qnr --versions \
    --hw "ne io=0x280 irq=9" --hw "i82596 io=0x300 irq=5" --hw "gameport pad=1"
export QN_MODCALLS=sim:$k

# --------------------------------------------------------------- loading
# A card driver before the core it needs is refused.
insmod "$modules/tests/ne.o"
expect_status 1
grep -q "unresolved symbol ei_open_R" "$work/err" || fail "ne without 8390: $(cat "$work/err")"
insmod "$modules/8390.o"
expect_status 0
grep -q " ei_open_R[0-9a-f]*	\[8390\]$" "$k/proc/ksyms" || fail "no ei_open export: $(cat "$k/proc/ksyms")"
# No card at that address: the probe fails, nothing stays.
insmod "$modules/tests/ne.o" io=0x340
expect_status 1
expect_err "$modules/tests/ne.o: init_module: Device or resource busy"
ctl allocated
expect_out ""
insmod "$modules/tests/ne.o" io=0x280 irq=9
expect_status 0
expect_log "$k" "eth0: NE2000 at 0x280, IRQ 9, 00 00 c0 12 34 56."
grep -q "^8390 .*\[ne\]$" "$k/proc/modules" || fail "no reference: $(cat "$k/proc/modules")"
insmod "$modules/apricot.o" irq=5
expect_status 0
expect_log "$k" "eth1: 82596 at 0x300, 02 00 82 59 60 01 IRQ 5."
insmod "$modules/padstick.o"
expect_status 0
expect_log "$k" "<6>js0: FP-Gaming Assasin 3D at 0x201"
insmod "$modules/dummy.o"
expect_status 0
ctl netdevs
expect_out "eth0 down io 0x280 irq 9 address 00:00:c0:12:34:56
eth1 down io 0x300 irq 5 address 02:00:82:59:60:01
dummy0 down io 0 irq 0 address 00:00:00:00:00:00"
ctl devices
expect_out "net eth0
net eth1
net dummy0
joystick 0 FP-Gaming Assasin 3D"

# --------------------------------------------------------------- traffic
for dev in eth0 eth1 dummy0; do
    ctl ifup $dev
    expect_status 0
done
ctl devices
grep -qx "irq 9 ne" "$work/out" && grep -qx "irq 5 apricot" "$work/out" ||
    fail "interrupt lines while up: $(cat "$work/out")"
# An interface that is up keeps its module.
rmmod dummy
expect_status 1
expect_err "rmmod: dummy: Device or resource busy"
for dev in eth0 eth1 dummy0; do
    ctl send $dev $arp
    expect_status 0
done
ctl advance 5
for io in 0x280 0x300; do
    ctl sent $io
    expect_out "$(pad60 $arp)"
done
ctl feed 0x280 $to_ne
ctl feed 0x300 $to_apricot
ctl advance 5
ctl received eth0
expect_out "$(pad60 $to_ne)"
ctl received eth1
expect_out "$(pad60 $to_apricot)"
ctl stats eth0
expect_out "rx_packets 1 tx_packets 1 rx_bytes 60 tx_bytes 60 rx_errors 0 tx_errors 0 rx_dropped 0 tx_dropped 0"
ctl stats dummy0
expect_out "rx_packets 0 tx_packets 1 rx_bytes 0 tx_bytes $((${#arp} / 2)) rx_errors 0 tx_errors 0 rx_dropped 0 tx_dropped 0"
for dev in eth0 eth1 dummy0; do
    ctl ifdown $dev
    expect_status 0
done

# ------------------------------------------------------------- the pad
ctl js-open 0
expect_out "0"
ctl pad 0x201 x=-256 y=255 buttons=5
ctl js-poll 0
grep -q "^result 0 axes -256 255 corrected .* buttons 0x5$" "$work/out" || fail "pad: $(cat "$work/out")"
ctl js-close 0

# --------------------------------------------------------------- unload
rmmod ne 8390 apricot padstick dummy
expect_status 0
expect_err ""
[ -s "$k/proc/modules" ] && fail "left loaded: $(cat "$k/proc/modules")"
for listing in allocated devices netdevs joysticks; do
    ctl $listing
    expect_out ""
done
expect_no_log "$k" "left behind"
expect_no_log "$k" "Oops"

# ---------------------------------------------------- the boot kernels
k=$work/boot14
start_kernel "$k" qemu-i386 "$kernel" --release 2.2.5-14BOOT --versions --hw "ne io=0x300 irq=9"
export QN_MODCALLS=sim:$k
insmod "$modules/8390.o"
expect_status 1
grep -q "was compiled for kernel version 2.2.9-19qnr" "$work/err" || fail "$(cat "$work/err")"
insmod "$modules/boot/8390.o"
expect_status 0
# The card driver of the main release, forced, on the boot build's core.
insmod -f "$modules/tests/ne.o"
expect_status 0
ctl ifup eth0
for i in 1 2 3 4; do
    ctl send eth0 $arp
done
ctl advance 5
ctl sent 0x300
[ "$(wc -l <"$work/out")" = 4 ] || fail "frames sent: $(cat "$work/out")"
ctl ifdown eth0
rmmod ne 8390
expect_status 0
ctl allocated
expect_out ""

k=$work/boot4
start_kernel "$k" qemu-i386 "$kernel" --release 2.2.5-4BOOT --versions --hw "i82596 irq=5"
export QN_MODCALLS=sim:$k
insmod "$modules/boot/apricot.o" irq=5
expect_status 0
expect_log "$k" "eth0: 82596 at 0x300, 02 00 82 59 60 01 IRQ 5."
ctl ifup eth0
ctl send eth0 $arp
ctl advance 5
ctl sent 0x300
expect_out "$(pad60 $arp)"
ctl ifdown eth0
rmmod apricot
expect_status 0
ctl allocated
expect_out ""
expect_no_log "$k" "Oops"
echo "PASS"
