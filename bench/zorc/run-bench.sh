#!/usr/bin/env bash
# Benchmark of the compiler driver's own work, with no-op stand-ins (/bin/true
# under every program name) so that only the driver is measured:
#   1. `zorc -c a.c` against a shell script that runs the same three commands;
#   2. how time grows with the number of switches (up to 10k) and of inputs
#      (up to 5k linker inputs, and up to 5k sources compiled with -c).
# Per-item times that stay flat as the counts grow mean linear growth.
# Usage: run-bench.sh <path to zorc> [repetitions]
set -euo pipefail
zorc=$(realpath "${1:?usage: run-bench.sh <zorc> [repetitions]}")
reps=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tools tmp
for p in qprep qcomp as bindery; do ln -s /bin/true "tools/$p"; done
for f in crt1.o crti.o crtbegin.o crtend.o crtn.o; do : > "tools/$f"; done
echo 'int main(void) { return 0; }' > a.c
unset LIBRARY_PATH LPATH COMPILER_PATH ZORC_EXEC_PREFIX
export TMPDIR="$work/tmp"

# Times are read in microseconds from bash's own clock, ${EPOCHREALTIME/[.,]/}
# (no process started to read it; the separator follows the locale).
# timed <zorc arguments...>: milliseconds of one zorc run with the stand-ins
# (its own output goes to standard error, away from the number).
timed() {
    local start=${EPOCHREALTIME/[.,]/} end
    "$zorc" -B "$work/tools/" "$@" >&2
    end=${EPOCHREALTIME/[.,]/}
    echo "scale=3; ($end - $start) / 1000" | bc
}

# The three commands zorc runs for `-c a.c`, as a script would run them.
"$zorc" -v -B "$work/tools/" -c a.c 2>&1 | sed -n 's/^ //p' > commands
{
    echo '#!/bin/sh'
    awk -v q="'" '{ for (i = 1; i <= NF; i++) printf "%s%s%s ", q, $i, q; print "|| exit 1" }' commands
} > three.sh
chmod +x three.sh

# Blocks of ten runs of each, taken in turn, so that whatever else the
# machine does weighs on both alike.
zorc_us=0 script_us=0
for ((i = 0; i < reps; i += 10)); do
    start=${EPOCHREALTIME/[.,]/}
    for ((j = 0; j < 10; j++)); do "$zorc" -B "$work/tools/" -c a.c; done
    end=${EPOCHREALTIME/[.,]/}
    zorc_us=$((zorc_us + end - start))
    start=${EPOCHREALTIME/[.,]/}
    for ((j = 0; j < 10; j++)); do ./three.sh; done
    end=${EPOCHREALTIME/[.,]/}
    script_us=$((script_us + end - start))
done
reps=$(( (reps + 9) / 10 * 10 ))
zorc_ms=$(echo "scale=3; $zorc_us / 1000" | bc)
script_ms=$(echo "scale=3; $script_us / 1000" | bc)
echo "zorc -c a.c:            $(echo "scale=3; $zorc_ms / $reps" | bc) ms per run ($reps runs)"
echo "same three commands, sh: $(echo "scale=3; $script_ms / $reps" | bc) ms per run"
echo "driver overhead:         $(echo "scale=3; ($zorc_ms - $script_ms) / $reps" | bc) ms per run"
echo "zorc / script:           $(echo "scale=2; $zorc_ms / $script_ms" | bc) (aim: at most 1.2 in a Release build)"
echo

echo "switches  total ms  us per switch"
for n in 1000 2000 5000 10000; do
    args=()
    for ((i = 0; i < n; i++)); do args+=("-Wb$i"); done
    t=$(timed -c a.c "${args[@]}")
    printf '%8d  %8.1f  %8.2f\n' "$n" "$t" "$(echo "scale=3; $t * 1000 / $n" | bc)"
done
echo

echo "linker inputs  total ms  us per input"
for n in 1000 2000 5000; do
    args=()
    for ((i = 0; i < n; i++)); do : > "o$i.o"; args+=("o$i.o"); done
    t=$(timed "${args[@]}")
    printf '%13d  %8.1f  %8.2f\n' "$n" "$t" "$(echo "scale=3; $t * 1000 / $n" | bc)"
done
echo

echo "sources (-c)  total ms  ms per source"
for n in 200 500 1000; do
    args=()
    for ((i = 0; i < n; i++)); do echo "int x$i;" > "s$i.c"; args+=("s$i.c"); done
    t=$(timed -c "${args[@]}")
    printf '%12d  %8.1f  %8.3f\n' "$n" "$t" "$(echo "scale=3; $t / $n" | bc)"
done
