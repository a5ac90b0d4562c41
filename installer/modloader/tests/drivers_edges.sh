#!/usr/bin/env bash
# The network and joystick drivers as shipped (build/modules), loaded by our
# insmod into the i386 simulated kernel under qemu-i386, on the edges where
# hardware set up by hand meets them: interrupt lines a 2.2 kernel refuses,
# a board left with events nobody acknowledged on a level-triggered line,
# the padding of short frames, an analog joystick whose throttle is centred
# on the stick, and joysticks closed more often than they were opened.
#   drivers_edges.sh <install> <simkernel22 i386> <simkernelctl> <module dir>
set -u
. "$(dirname "$0")/lib.sh"
install=$1 kernel=$2 simkernelctl=$3 modules=$4
command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed"
for m in 8390 tests/ne apricot padstick; do
    [ -f "$modules/$m.o" ] || skip "$m.o has not been built"
done
links "$install"
insmod() { run "$work/bin/insmod" "$@"; }
rmmod() { run "$work/bin/rmmod" "$@"; }

pad60() { printf '%s' "$1"; printf '0%.0s' $(seq $((120 - ${#1}))); }

# nothing_left: no module, nothing allocated or registered, no Oops.
nothing_left() {
    [ -s "$k/proc/modules" ] && fail "left loaded: $(cat "$k/proc/modules")"
    for listing in allocated devices; do
        ctl $listing
        expect_out ""
    done
    expect_no_log "$k" "left behind"
    expect_no_log "$k" "Oops"
}

k=$work/kernel
start_kernel "$k" qemu-i386 "$kernel" --release 2.2.9-19qnr --versions \
    --hw "i82596 io=0x300 irq=5" --hw "ne io=0x280 irq=3" --hw "gameport io=0x209 pad=1"
export QN_MODCALLS=sim:$k

# ------------------------------------------------ lines a kernel refuses
# Beyond the 16 lines (-EINVAL) or the timer's line 0 (-EBUSY): the open
# fails as apricnet fails it when the line cannot be had, and no handler
# is left registered on a line that is not there.
for irq in -1 0 16 255; do
    insmod "$modules/apricot.o" irq=$irq
    expect_status 0
    ctl ifup eth0
    expect_status 1
    expect_err "simkernelctl: ifup: eth0: open failed: Resource temporarily unavailable"
    ctl devices
    expect_out "net eth0"
    rmmod apricot
    expect_status 0
done
nothing_left

# ------------------------------------------------------ an interrupt storm
# Brought up on the wrong line, the board's events are never acknowledged
# and its level-triggered line 5 stays asserted after the driver is gone.
insmod "$modules/apricot.o" irq=9
expect_status 0
ctl ifup eth0
expect_status 0
ctl advance 5
ctl ifdown eth0
expect_status 0
rmmod apricot
expect_status 0
# On the right line the handler runs before the chip is reset and cannot
# quiet it: the kernel disables the line and says so, the open goes on
# (the reset silences the board) and the interface stays quiet; ifdown and
# rmmod release everything. The quiet board keeps the events of that
# session, and the line, requested afresh, meets them again.
for session in 1 2; do
    insmod "$modules/apricot.o" irq=5
    expect_status 0
    ctl ifup eth0
    expect_status 0
    [ "$(grep -cx "<0>Disabling IRQ #5" "$k/kernel.log")" = $session ] ||
        fail "line 5 after session $session: $(cat "$k/kernel.log")"
    ctl ifdown eth0
    expect_status 0
    rmmod apricot
    expect_status 0
    nothing_left
done

# ------------------------------------------------- padding of short frames
# Two long frames fill the transmit buffer with 0x5a; a short one after
# them goes out padded to 60 bytes with zeros, not with what they left.
insmod "$modules/8390.o"
expect_status 0
insmod "$modules/tests/ne.o" io=0x280 irq=3
expect_status 0
ctl ifup eth0
expect_status 0
long=$(printf '5a%.0s' $(seq 100))
short=ffffffffffff02000000000108aa
for frame in $long $long $short; do
    ctl send eth0 $frame
    expect_status 0
    ctl advance 2
done
ctl sent 0x280
expect_out "$long
$long
$(pad60 $short)"
ctl ifdown eth0
rmmod ne 8390
expect_status 0
nothing_left

# ------------------------------------------------------ analog corrections
# Presence and option mask 0x0F: four axes, the throttle (axis 2) and the
# fourth axis centred on the mean of the stick's axes, not on themselves.
ctl pad 0x209 a0=50 a1=60 a2=80 a3=80
insmod "$modules/padstick.o" js_as=0x209,0x0F
expect_status 0
ctl joysticks
expect_out "js0 2 axes 3 buttons FP-Gaming Assasin 3D
js1 4 axes 0 buttons Analog 4-axis 0-button joystick"
ctl js-open 1
expect_out "0"
ctl js-poll 1
expect_out "result 0 axes 50 60 80 80 corrected 0 0 14478 14478 buttons 0x0"

# ---------------------------------------------- closing what is not open
# Refused with the reason, and the driver's use count stays as it was.
ctl js-close 1
expect_status 0
for n in 1 0; do
    ctl js-close $n
    expect_status 1
    expect_err "simkernelctl: js-close: joystick $n is not open"
done
grep -q "^padstick  *[0-9]*   0$" "$k/proc/modules" || fail "use count: $(cat "$k/proc/modules")"
rmmod padstick
expect_status 0
nothing_left
echo "PASS"
