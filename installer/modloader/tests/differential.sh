#!/usr/bin/env bash
# The loader against an independent linker: each test module is loaded into a
# simulated kernel with a load map ("-m"), then linked by ld at the addresses
# the map prints, kernel symbols given with --defsym. Every section of the
# object must be the same bytes in the loader's image as in ld's output.
#   differential.sh <install> <simkernel22> <fixture dir>
set -u
. "$(dirname "$0")/lib.sh"
install=$1 kernel=$2 fixtures=$3
command -v ld >/dev/null && command -v objcopy >/dev/null || skip "binutils missing"
links "$install"
k=$work/kernel
start_kernel "$k" "$kernel"
export QN_MODCALLS=sim:$k

compare() {
    local module=$1 name
    name=$(basename "$module" .o)
    run "$work/bin/insmod" -m "$module"
    expect_status 0
    cp "$work/out" "$work/$name.map"
    local image=$k/images/$name.img
    [ -s "$image" ] || fail "$name: no image"

    # The object's own sections, from the map: name, size, address.
    local own
    own=$(objdump -h "$module" | awk '$1 ~ /^[0-9]+$/ {print $2}')
    local base
    base=$(awk '$1 == ".this" {print $3}' "$work/$name.map")
    local script=$work/$name.ld
    echo "SECTIONS {" >"$script"
    local sections=()
    while read -r section size address _; do
        grep -qxF -- "$section" <<<"$own" || continue
        echo "  $section 0x$address : { *($section) }" >>"$script"
        sections+=("$section:$size:$address")
    done < <(sed -n '2,/^$/p' "$work/$name.map" | sed '/^$/d')
    echo "  /DISCARD/ : { *(*) }" >>"$script"
    echo "}" >>"$script"

    # Kernel symbols and the module structure at the kernel's addresses.
    local defs=()
    while read -r symbol; do
        local value
        value=$(awk -v s="$symbol" '$2 == s {print $1; exit}' "$k/proc/ksyms")
        [ -n "$value" ] && defs+=(--defsym "$symbol=0x$value")
    done < <(nm -u "$module" | awk '{print $2}')
    defs+=(--defsym "__this_module=0x$base")
    ld -m elf_i386 -e 0 -T "$script" "${defs[@]}" -o "$work/$name.elf" "$module" 2>"$work/ld.err" ||
        fail "$name: ld: $(cat "$work/ld.err")"

    local entry
    for entry in "${sections[@]}"; do
        IFS=: read -r section size address <<<"$entry"
        local offset=$((0x$address - 0x$base)) length=$((0x$size))
        objcopy -O binary --only-section="$section" "$work/$name.elf" "$work/ld.bin"
        # Uninitialised data has no bytes in ld's file: it must be zeros.
        if [ ! -s "$work/ld.bin" ]; then
            head -c "$length" /dev/zero >"$work/ld.bin"
        fi
        tail -c +$((offset + 1)) "$image" | head -c "$length" >"$work/ours.bin"
        cmp -s "$work/ld.bin" "$work/ours.bin" ||
            fail "$name: section $section differs from ld's: $(cmp "$work/ld.bin" "$work/ours.bin")"
    done
    echo "$name: ${#sections[@]} sections match"
}

compare "$fixtures/mlhello.o"
compare "$fixtures/mlprovider.o"
compare "$fixtures/mlconsumer.o"
compare "$fixtures/mltwostatic.o"
compare "$fixtures/mlweakref.o"
compare "$fixtures/mlpinned.o"
echo "PASS"
