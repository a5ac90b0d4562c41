#!/bin/sh
# wsx_bench started with its standard output closed: the report goes nowhere,
# so the run fails with a word on standard error instead of passing, and no
# descriptor the program opens (Qt's event descriptor) receives the report.
set -u
bench=${1:?usage: closed-output.sh <wsx_bench>}
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$bench" --benchmark_min_time=0.001 --benchmark_filter=frameCommand >&- 2>"$err"
status=$?
if [ "$status" -ne 1 ] || ! grep -q 'cannot write the report' "$err"; then
    echo "FAIL: status $status, standard error:"
    cat "$err"
    exit 1
fi
echo "a closed output is a failed run"
