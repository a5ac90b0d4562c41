#!/usr/bin/env bash
# The tree's own kernel drivers (build/modules) loaded by the installer's
# loader into a simulated kernel that exports the drivers' kernel layer
# (platform/linux22/ksymtab.txt), at the release and with the symbol
# versions each module was built for, then removed again: the installer's
# module names, the builds for the boot kernels (boot/), and the test card
# driver ne (tests/ne.o), which needs nsether's exports. Skipped when no
# driver module has been built.
#   drivers.sh <install> <simkernel22> <module dir> <ksymtab>
set -u
. "$(dirname "$0")/lib.sh"
install=$1 kernel=$2 modules=$3 ksymtab=$4
links "$install"
[ -f "$ksymtab" ] || skip "no kernel export table"

# The order a driver needing another's exports must come in.
order="8390 usbstack apricot padstick dummy boot/8390 boot/apricot tests/ne"
found=0
for path in $order; do
    module=$modules/$path.o
    name=${path##*/}
    [ -f "$module" ] || continue
    found=$((found + 1))
    objcopy -O binary --only-section=.modinfo "$module" "$work/modinfo"
    release=$(tr '\0' '\n' <"$work/modinfo" | sed -n 's/^kernel_version=//p')
    [ -n "$release" ] || fail "$name: no kernel_version in .modinfo"
    versions=()
    tr '\0' '\n' <"$work/modinfo" | grep -qx 'using_checksums=1' && versions=(--versions)
    k=$work/kernel-$release-${#versions[@]}
    [ -S "$k/socket" ] || start_kernel "$k" "$kernel" --release "$release" "${versions[@]}" \
        --ksymtab "$ksymtab"
    QN_MODCALLS=sim:$k run "$work/bin/insmod" "$module"
    expect_status 0
    expect_loaded "$k" "$name"
    echo "$path: loaded (kernel $release${versions:+, symbol versions})"
done
[ "$found" -gt 0 ] || skip "no driver modules in $modules"

for k in "$work"/kernel-*; do
    loaded=$(awk '{print $1}' "$k/proc/modules")
    QN_MODCALLS=sim:$k run "$work/bin/rmmod" $loaded
    expect_status 0
    [ -s "$k/proc/modules" ] && fail "left loaded: $(cat "$k/proc/modules")"
done
echo "PASS"
