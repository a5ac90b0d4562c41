#!/bin/sh
# Stands in for /bin/insmod and /bin/rmmod inside the private root: records
# its command line in /tmp/modtool.record and fails for the modules named in
# QN_INSMOD_FAIL.
echo "$0 $*" >> /tmp/modtool.record
for word in $QN_INSMOD_FAIL; do
    case "$1" in
    /modules/"$word".o | "$word") exit 1 ;;
    esac
done
exit 0
