#!/usr/bin/env bash
# usbstack as shipped (build/modules/usbstack.o), loaded by our insmod (the
# 64-bit install in its loader role) into the i386 simulated kernel under
# qemu-i386, where it runs on the kernel layer against the OHCI controller
# model: the controller starts and the root hub is enumerated, a mouse is
# read through the misc device, a keyboard's keys arrive as scancodes with
# their repeat, a hub with a keyboard behind it is plugged in and pulled
# out, and the real stop (the root-hub thread's signal, then rmmod) leaves
# nothing allocated or registered; a keyboard and a mouse plugged in
# through an APM suspend and resume are found again, and so are a hub and
# the keyboard behind it when the resume comes at any jiffy of their
# enumeration; a mouse that refuses its address is switched off, so a
# keyboard plugged in afterwards works; a mouse handle open
# through the stop holds the module until it is closed; on a bus with more
# devices than numbers, a device that got none is switched off, so the next
# device is set up as itself. Kernel log lines are compared whole.
#   usbstack.sh <install> <simkernel22 i386> <simkernelctl> <module dir> <part>
#   usbstack.sh ... resume_during_enumeration <first jiffy> <last jiffy>
# Each part (life, resume, resume_during_enumeration, no_address, numbers)
# has kernels of its own, so ctest runs them side by side as tests of their
# own, and the sweep of resume times comes in pieces.
set -u
. "$(dirname "$0")/lib.sh"
install=$1 kernel=$2 simkernelctl=$3 modules=$4 part=$5
shift 5
command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed"
[ -f "$modules/usbstack.o" ] || skip "usbstack.o has not been built"
links "$install"

# usbstack_kernel <state dir> [kernel option...]: an i386 kernel with a
# two-port OHCI controller, the one the control requests go to from now on.
usbstack_kernel() {
    k=$1
    shift
    start_kernel "$k" qemu-i386 "$kernel" --release 2.2.9-19qnr --versions --hw "ohci ports=2" "$@"
    export QN_MODCALLS=sim:$k
}

# expect_key <usb path> <what>: the keyboard there presses A and lets it go,
# and the console gets A's scancode first.
expect_key() {
    ctl scancodes clear
    ctl keys "$1" 0 4
    ctl advance 10
    ctl scancodes
    [ "$(head -1 "$work/out" | cut -d' ' -f2-)" = "1e down" ] || fail "$2: $(cat "$work/out")"
    ctl keys "$1" 0
}

# expect_nothing_left: nothing allocated or registered, no leftovers
# reported by a removal, no fault.
expect_nothing_left() {
    for listing in allocated devices; do
        ctl "$listing"
        expect_out ""
    done
    expect_no_log "$k" "left behind"
    expect_no_log "$k" "Oops"
}

# expect_clean_stop: the root-hub thread's signal, then rmmod; nothing is left.
expect_clean_stop() {
    ctl signal root-hub INT
    ctl advance 100
    run "$work/bin/rmmod" usbstack
    expect_status 0
    expect_nothing_left
}

# ------------------------------------------------ start and the root hub
# The controller starts, the root hub, a mouse, a keyboard and a hub with a
# keyboard behind it are found, and the real stop leaves nothing.
part_life() {
    usbstack_kernel "$work/kernel"

    # ------------------------------------------------ start and the root hub
    run "$work/bin/insmod" "$modules/usbstack.o"
    expect_status 0
    expect_err ""
    expect_loaded "$k" usbstack
    expect_log "$k" "<6>USB HID boot protocol mouse registered."
    mark=$(log_mark "$k")
    ctl advance 100
    expect_status 0
    expect_in_order "$k" "$mark" \
        "USB new device connect, assigned device number 1" \
        "USB root hub: adr:        0 cmd(       8): ffffff80 6 0 1 0 0 8 0 ; " \
        "queue_reply ep: c0 len: 8" \
        "USB root hub: adr:        0 cmd(       8):  0 5 1 0 0 0 0 0 ; " \
        "queue_reply ep: 140 len: 0" \
        "USB hub found" \
        "hub: 2-ports detected" \
        "hub: ganged power switching" \
        "hub: standalone hub" \
        "hub: global over current protection" \
        "hub: power on to power good time: 2ms" \
        "hub: hub controller current requirement: 0mA" \
        "hub:  port 1 is removable" \
        "hub:  port 2 is removable" \
        "hub: local power source is good" \
        "hub: no over current condition exists" \
        "enabling power on all ports"
    ctl tasks
    grep -q " root-hub " "$work/out" && grep -q " khubd " "$work/out" || fail "threads: $(cat "$work/out")"
    ctl devices
    grep -qx "misc 32 USB mouse" "$work/out" || fail "devices: $(cat "$work/out")"
    grep -qx "irq 11 ohci-usb" "$work/out" || fail "devices: $(cat "$work/out")"
    # The root-hub thread holds the module.
    run "$work/bin/rmmod" usbstack
    expect_status 1
    expect_err "rmmod: usbstack: Device or resource busy"

    # ------------------------------------------------------------ the mouse
    ctl open 32
    expect_status 1
    expect_err "simkernelctl: open: open of minor 32 failed: Invalid argument"
    mark=$(log_mark "$k")
    ctl plug 1 mouse
    expect_status 0
    ctl advance 150
    expect_in_order "$k" "$mark" \
        "hub: port 1 connection change" \
        "USB new device connect, assigned device number 2" \
        "Found 02:09" "Found 04:09" \
        "Expected descriptor 05/07, got 21/09 - skipping" "   0 09" "   1 21" \
        "Found 05:07" "USB mouse found"
    ctl open 32
    expect_status 0
    mouse=$(cat "$work/out")
    ctl poll "$mouse"
    expect_out "nothing to read"
    ctl move 1 1 -5 3
    ctl advance 10
    ctl poll "$mouse"
    expect_out "readable"
    ctl read "$mouse" 3
    expect_out "31 fb fd"
    ctl move 1 4 7 -2
    ctl advance 10
    ctl read "$mouse" 1
    expect_out "04"
    ctl read "$mouse" 5
    expect_out "07 02"
    ctl read "$mouse" 3
    expect_out "00 00 00"
    ctl write "$mouse" 01 02 03
    expect_status 1
    expect_err "simkernelctl: write: write: Invalid argument"
    ctl close "$mouse"
    expect_status 0

    # --------------------------------------------------------- the keyboard
    mark=$(log_mark "$k")
    ctl plug 2 keyboard
    ctl advance 150
    expect_in_order "$k" "$mark" "hub: port 2 connection change" \
        "USB new device connect, assigned device number 3" \
        "<6>USB HID boot protocol keyboard detected."
    ctl scancodes clear
    ctl keys 2 0 4
    ctl advance 40
    ctl keys 2 0
    ctl advance 20
    ctl scancodes
    # A down at t, repeats 25, 30 and 35 jiffies later, the release last.
    awk 'NR == 1 { t = $1 } { printf "%d %s %s\n", $1 - t, $2, $3 }' "$work/out" >"$work/codes"
    head -4 "$work/codes" | tr '\n' ';' | grep -qx "0 1e down;25 1e down;30 1e down;35 1e down;" ||
        fail "scancodes: $(cat "$work/out")"
    [ "$(tail -1 "$work/codes" | cut -d' ' -f2-)" = "1e up" ] || fail "scancodes: $(cat "$work/out")"
    # Right arrow, left shift and right alt, each pressed and let go.
    for keys in "0 0x4f|e0 down;4d down;" "0|e0 down;4d up;" "2|2a down;" "0|2a up;" \
        "0x40|e0 down;38 down;" "0|e0 down;38 up;" "0 1 1 1 1 1 1|"; do
        ctl scancodes clear
        ctl keys 2 ${keys%%|*}
        ctl advance 15
        ctl scancodes
        got=$(cut -d' ' -f2- "$work/out" | tr '\n' ';')
        [ "$got" = "${keys#*|}" ] || fail "keys ${keys%%|*}: [$got]"
    done

    # ----------------------------------------- a hub with a keyboard behind it
    mark=$(log_mark "$k")
    ctl unplug 1
    ctl advance 150
    expect_in_order "$k" "$mark" "hub: port 1 connection change" "USB disconnect on device 2"
    ctl open 32
    expect_status 1
    mark=$(log_mark "$k")
    ctl plug 1 hub 4
    ctl plug 1.3 keyboard
    expect_status 0
    ctl advance 400
    expect_in_order "$k" "$mark" \
        "USB new device connect, assigned device number 2" \
        "USB hub found" \
        "hub: 4-ports detected" \
        "enabling power on all ports" \
        "hub: port 3 connection change" \
        "USB new device connect, assigned device number 4" \
        "<6>USB HID boot protocol keyboard detected."
    ctl scancodes clear
    ctl keys 1.3 0 0x1e
    ctl advance 20
    ctl scancodes
    [ "$(head -1 "$work/out" | cut -d' ' -f2-)" = "02 down" ] || fail "keyboard behind the hub: $(cat "$work/out")"
    mark=$(log_mark "$k")
    ctl unplug 1
    ctl advance 200
    expect_in_order "$k" "$mark" "USB disconnect on device 2" "USB disconnect on device 4" \
        "<6>USB HID boot protocol keyboard removed."

    # -------------------------------------------------------------- the stop
    mark=$(log_mark "$k")
    ctl signal root-hub INT
    expect_status 0
    ctl advance 20
    expect_in_order "$k" "$mark" "usb_hub_thread exiting" "USB disconnect on device 1" \
        "USB disconnect on device 3" "<6>USB HID boot protocol keyboard removed." \
        "ohci_control_thread exiting"
    run "$work/bin/rmmod" usbstack
    expect_status 0
    expect_err ""
    expect_gone "$k" usbstack
    expect_log "$k" "simkernel: module usbstack removed"
    expect_no_log "$k" "left behind"
    for listing in allocated devices; do
        ctl "$listing"
        expect_out ""
    done
    ctl tasks
    expect_out "1 insmod running"
    expect_no_log "$k" "Oops"
}

# ------------------------------------------------- suspend and resume
# The controller starts over after the resume; the devices that stayed
# plugged in are reported connected again and found anew.
part_resume() {
    usbstack_kernel "$work/apm" --plug "1 keyboard" --plug "2 mouse"
    run "$work/bin/insmod" "$modules/usbstack.o"
    expect_status 0
    ctl advance 300
    ctl open 32
    expect_status 0
    ctl close "$(cat "$work/out")"
    mark=$(log_mark "$k")
    ctl apm suspend
    ctl apm resume
    ctl advance 400
    expect_in_order "$k" "$mark" "USB disconnect on device 2" "USB disconnect on device 3" \
        "USB new device connect, assigned device number 1" "USB hub found" \
        "hub: port 1 connection change" "<6>USB HID boot protocol keyboard detected." \
        "hub: port 2 connection change" "USB mouse found"
    ctl open 32
    expect_status 0
    mouse=$(cat "$work/out")
    ctl move 2 0 3 4
    ctl advance 10
    ctl read "$mouse" 3
    expect_out "20 03 fc"
    ctl close "$mouse"
    expect_key 1 "keyboard after the resume"

    # ------------------------------------- a mouse handle open through the stop
    # An open handle holds the module: rmmod is refused until it is closed, and
    # the handle keeps working (it reads nothing now that the mouse is gone).
    ctl open 32
    expect_status 0
    mouse=$(cat "$work/out")
    ctl move 2 1 2 3
    ctl advance 10
    mark=$(log_mark "$k")
    ctl signal root-hub INT
    ctl advance 20
    expect_in_order "$k" "$mark" "USB disconnect on device 3" "ohci_control_thread exiting"
    grep -q "^usbstack .* 1 *$" "$k/proc/modules" || fail "use count: $(cat "$k/proc/modules")"
    run "$work/bin/rmmod" usbstack
    expect_status 1
    expect_err "rmmod: usbstack: Device or resource busy"
    expect_loaded "$k" usbstack
    ctl poll "$mouse"
    expect_status 0
    expect_out "readable"
    ctl read "$mouse" 3
    expect_status 0
    expect_out "21 02 fd"
    ctl read "$mouse" 3
    expect_out "00 00 00"
    ctl close "$mouse"
    expect_status 0
    run "$work/bin/rmmod" usbstack
    expect_status 0
    expect_gone "$k" usbstack
    expect_nothing_left
}

# ------------------------------ suspend and resume while khubd enumerates
# At every jiffy from the first to the last given of a hub's and its
# keyboard's enumeration: the resume's new start waits for khubd, which must
# never find a device freed under it; the hub and the keyboard are found
# again and work, and the stop leaves nothing.
part_resume_during_enumeration() {
    usbstack_kernel "$work/apm-busy"
    run "$work/bin/insmod" "$modules/usbstack.o"
    expect_status 0
    ctl advance 200
    for delay in $(seq "$1" "$2"); do
        ctl plug 1 hub 4
        ctl plug 1.3 keyboard
        ctl advance "$delay"
        mark=$(log_mark "$k")
        ctl apm suspend
        ctl apm resume
        ctl advance 400
        expect_no_log "$k" "Oops"
        expect_in_order "$k" "$mark" "USB disconnect on device 1" \
            "USB new device connect, assigned device number 1" "hub: port 1 connection change" \
            "hub: 4-ports detected" "hub: port 3 connection change" \
            "<6>USB HID boot protocol keyboard detected."
        ctl hardware
        grep -q "^usb 1 hub address " "$work/out" && grep -q "^usb 1.3 keyboard address " "$work/out" ||
            fail "after a resume $delay jiffies into the enumeration: $(cat "$work/out")"
        expect_key 1.3 "keyboard after a resume $delay jiffies into the enumeration"
        ctl unplug 1
        ctl advance 200
    done
    mark=$(log_mark "$k")
    expect_clean_stop
    expect_in_order "$k" "$mark" "usb_hub_thread exiting" "ohci_control_thread exiting"
}

# ------------------------------------------ a device that refuses its address
# A mouse that stalls SET_ADDRESS still answers at the default address: its
# port is switched off and its number goes back, so a keyboard plugged in
# afterwards on the other port gets that number and works.
part_no_address() {
    usbstack_kernel "$work/noaddress"
    run "$work/bin/insmod" "$modules/usbstack.o"
    expect_status 0
    ctl advance 200
    mark=$(log_mark "$k")
    ctl plug 1 mouse
    ctl stall 1 0x0500
    expect_status 0
    ctl advance 200
    expect_in_order "$k" "$mark" "USB new device connect, assigned device number 2" \
        "Unable to set address" \
        "USB root hub: adr:        1 cmd(       8): 23 1 1 0 1 0 0 0 ; "
    mark=$(log_mark "$k")
    ctl plug 2 keyboard
    ctl advance 200
    expect_in_order "$k" "$mark" "USB new device connect, assigned device number 2" \
        "<6>USB HID boot protocol keyboard detected."
    ctl hardware
    grep -qx "usb 1 mouse" "$work/out" && grep -qx "usb 2 keyboard address 2" "$work/out" ||
        fail "hardware: $(cat "$work/out")"
    expect_key 2 "the keyboard"
    mark=$(log_mark "$k")
    ctl unplug 1
    ctl advance 100
    expect_in_order "$k" "$mark" "USB disconnect on device 0"
    expect_clean_stop
}

# ------------------------------------------ more devices than numbers
# Two levels of 8-port hubs with a mouse on every port: 147 devices for 127
# numbers. The 20 left without one must not stay at the default address,
# where the next device to be set up would be mistaken for one of them.
part_numbers() {
    plugs=()
    for root in 1 2; do
        plugs+=(--plug "$root hub 8")
        for hub in 1 2 3 4 5 6 7 8; do
            plugs+=(--plug "$root.$hub hub 8")
            for port in 1 2 3 4 5 6 7 8; do
                plugs+=(--plug "$root.$hub.$port mouse")
            done
        done
    done
    usbstack_kernel "$work/full" "${plugs[@]}"
    run "$work/bin/insmod" "$modules/usbstack.o"
    expect_status 0
    ctl advance 3000
    [ "$(grep -cFx "<4>usb: no free device number." "$k/kernel.log")" = 20 ] ||
        fail "devices without a number: $(grep -cFx "<4>usb: no free device number." "$k/kernel.log")"
    ctl hardware
    cp "$work/out" "$work/before"
    [ "$(grep -c " address " "$work/before")" = 126 ] || fail "addresses: $(cat "$work/before")"
    # A numbered mouse gives its number back; a numberless one makes room for
    # a keyboard, which must get that number and work.
    numbered=$(awk '$3 == "mouse" && $4 == "address" { print $2, $5; exit }' "$work/before")
    numberless=$(awk '$1 == "usb" && $3 == "mouse" && NF == 3 { p = $2 } END { print p }' "$work/before")
    [ -n "$numberless" ] || fail "no mouse without a number: $(cat "$work/before")"
    mark=$(log_mark "$k")
    ctl unplug "${numbered% *}"
    ctl advance 100
    expect_in_order "$k" "$mark" "USB disconnect on device ${numbered#* }"
    ctl unplug "$numberless"
    ctl plug "$numberless" keyboard
    expect_status 0
    ctl advance 300
    expect_in_order "$k" "$mark" "USB disconnect on device 0" \
        "USB new device connect, assigned device number ${numbered#* }" \
        "<6>USB HID boot protocol keyboard detected."
    ! tail -n +"$((mark + 1))" "$k/kernel.log" | grep -qFx "USB mouse found" ||
        fail "a stale mouse was set up in the keyboard's place"
    ctl hardware
    grep -qx "usb $numberless keyboard address ${numbered#* }" "$work/out" || fail "hardware: $(cat "$work/out")"
    # Nothing else changed its address.
    grep -v -e "^usb ${numbered% *} " -e "^usb $numberless " "$work/before" >"$work/others"
    grep -v -e "^usb $numberless " "$work/out" | diff "$work/others" - >&2 || fail "another device moved"
    expect_key "$numberless" "the new keyboard"
    expect_clean_stop
}

case "$part" in
life | resume | no_address | numbers) "part_$part" ;;
resume_during_enumeration) part_resume_during_enumeration "$@" ;;
*) fail "no part named [$part]" ;;
esac
echo "PASS"
