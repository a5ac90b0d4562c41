#!/usr/bin/env bash
# The installer program run as insmod, modprobe and rmmod (through links of
# those names) against a simulated kernel: loading, listing and removing, and
# a bad object, a bad parameter and a kernel version mismatch, each with its
# exact text and status; objects whose relocations write into their own
# tables load as they say, and the modules after them load too; output
# that cannot be written never stops a clean-up, and is told.
#   e2e.sh <install> <simkernel22> <fixture dir>
# QN_INSTALL names another install program to run (the static build's).
set -u
. "$(dirname "$0")/lib.sh"
install=${QN_INSTALL:-$1} kernel=$2 fixtures=$3
links "$install"
k=$work/kernel
start_kernel "$k" "$kernel" --release 2.2.14
export QN_MODCALLS=sim:$k

run "$work/bin/insmod" "$fixtures/mlhello.o" irq=3
expect_status 0
expect_out ""
expect_err ""
expect_loaded "$k" mlhello

run "$work/bin/modprobe" "$fixtures/mlprovider.o"
expect_status 0
run "$work/bin/insmod" "$fixtures/mlconsumer.o"
expect_status 0
run "$work/bin/rmmod" mlprovider
expect_status 1
expect_err "rmmod: mlprovider is in use"

# A bad object.
printf 'not a module\n' >"$work/bad.o"
run "$work/bin/insmod" "$work/bad.o"
expect_status 1
expect_err "$work/bad.o: not an ELF file"

# A bad parameter.
run "$work/bin/insmod" -o other "$fixtures/mlhello.o" js_as=0x201
expect_status 1
expect_err "$fixtures/mlhello.o: too few values for js_as (min 2)"
expect_gone "$k" other

# A kernel version mismatch, then forced.
run "$work/bin/insmod" "$fixtures/mlhello_229.o"
expect_status 1
expect_err "$fixtures/mlhello_229.o: kernel-module version mismatch
	$fixtures/mlhello_229.o was compiled for kernel version 2.2.9
	while this kernel is version 2.2.14."
run "$work/bin/insmod" -f "$fixtures/mlhello_229.o"
expect_status 0
expect_out "Warning: kernel-module version mismatch
	$fixtures/mlhello_229.o was compiled for kernel version 2.2.9
	while this kernel is version 2.2.14"

# Relocations that write into the symbol table or into their own section,
# and a parameter stored over the declarations the next one is looked up in.
for object in mltabsym mlselfrel; do
    run "$work/bin/insmod" "$fixtures/$object.o"
    expect_status 0
    expect_err ""
    expect_loaded "$k" "$object"
done
run "$work/bin/insmod" "$fixtures/mlmodinfoparm.o" tail=0x41414141 nosuch=1
expect_status 1
expect_err "$fixtures/mlmodinfoparm.o: invalid parameter nosuch"
expect_gone "$k" mlmodinfoparm

# A bare name along MODPATH.
mkdir -p "$work/lib/2.2.14/net"
cp "$fixtures/mlweakref.o" "$work/lib/2.2.14/net/"
MODPATH="$work/lib/%s/net" run "$work/bin/insmod" mlweakref
expect_status 0
expect_loaded "$k" mlweakref

# Output nobody reads: a reader that went away (a FIFO whose reading end
# is closed, as after `| head -1`) makes the messages fail, never the
# clean-up, so no module stays reserved and rmmod goes on with the others;
# a closed standard output is an error told on standard error (the module
# loaded stays); with every standard descriptor closed the loader works.
mkfifo "$work/gone"
exec 3<>"$work/gone" 4>"$work/gone" 3<&-
"$work/bin/insmod" "$fixtures/mlbadrelocs.o" >&4 2>&4
status=$?
expect_status 1
expect_gone "$k" mlbadrelocs
"$work/bin/insmod" -m -o mapped "$fixtures/mlhello.o" >&4 2>&4
status=$?
expect_status 1
expect_loaded "$k" mapped
# mlprovider, in use, comes before the older mlhello: its error is written
# first.
"$work/bin/rmmod" mlprovider mlhello >&4 2>&4
status=$?
expect_status 1
expect_gone "$k" mlhello
expect_loaded "$k" mlprovider
exec 4>&-
"$work/bin/insmod" -m -o mapped2 "$fixtures/mlhello.o" >&- 2>"$work/err"
status=$?
expect_status 1
expect_err "$fixtures/mlhello.o: standard output: Bad file descriptor"
expect_loaded "$k" mapped2
"$work/bin/insmod" -o quiet "$fixtures/mlhello.o" <&- >&- 2>&-
status=$?
expect_status 0
expect_loaded "$k" quiet
"$work/bin/insmod" "$fixtures/mlbadrelocs.o" <&- >&- 2>&-
status=$?
expect_status 1
expect_gone "$k" mlbadrelocs
"$work/bin/rmmod" quiet mapped mapped2 <&- >&- 2>&-
status=$?
expect_status 0
expect_gone "$k" quiet
expect_gone "$k" mapped

run "$work/bin/rmmod" mlconsumer mlprovider mlhello_229 mlweakref mltabsym mlselfrel
expect_status 0
[ -s "$k/proc/modules" ] && fail "modules left: $(cat "$k/proc/modules")"
echo "PASS"
