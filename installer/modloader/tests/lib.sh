# Shared by the module loader's end-to-end scripts: simulated kernels started
# and stopped per script, the loader run through links named insmod and
# rmmod, and checks that say what differed.

work=$(mktemp -d "${ML_WORK_ROOT:-/tmp}/mltest.XXXXXX")
kernel_pids=()

cleanup() {
    for pid in "${kernel_pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}

# links <program>: $work/bin/insmod, modprobe and rmmod, all naming <program>.
links() {
    mkdir -p "$work/bin"
    for role in insmod modprobe rmmod; do
        ln -sf "$1" "$work/bin/$role"
    done
}

# start_kernel <state dir> <command...>: a simulated kernel; returns once it
# answers. Options for the kernel follow the command.
start_kernel() {
    local dir=$1
    shift
    "$@" --state "$dir" --lifetime 300 &
    kernel_pids+=($!)
    for _ in $(seq 1000); do
        [ -S "$dir/socket" ] && return 0
        kill -0 "${kernel_pids[-1]}" 2>/dev/null || fail "kernel at $dir did not start"
        sleep 0.02
    done
    fail "kernel at $dir did not start"
}

# run <command...>: runs it, keeping its status, standard output and error.
run() {
    "$@" >"$work/out" 2>"$work/err"
    status=$?
}

expect_status() {
    [ "$status" = "$1" ] || fail "status $status instead of $1 ($(cat "$work/err"))"
}

expect_err() {
    [ "$(cat "$work/err")" = "$1" ] || fail "standard error was [$(cat "$work/err")], expected [$1]"
}

expect_out() {
    [ "$(cat "$work/out")" = "$1" ] || fail "standard output was [$(cat "$work/out")], expected [$1]"
}

# expect_log <state dir> <text>: the kernel log has a line with <text>.
expect_log() {
    grep -qF -- "$2" "$1/kernel.log" || fail "kernel log lacks [$2]:
$(cat "$1/kernel.log")"
}

expect_no_log() {
    ! grep -qF -- "$2" "$1/kernel.log" || fail "kernel log has [$2]"
}

# expect_loaded <state dir> <module> / expect_gone <state dir> <module>
expect_loaded() {
    grep -q "^$2 " "$1/proc/modules" || fail "$2 not in the module list: $(cat "$1/proc/modules")"
}

expect_gone() {
    ! grep -q "^$2 " "$1/proc/modules" || fail "$2 still in the module list"
}

# ctl <request...>: a control request to the simulated kernel of QN_MODCALLS
# ($simkernelctl names the program), kept like run keeps a command's.
ctl() {
    run "$simkernelctl" "$@"
}

# log_mark <state dir>: the number of lines the kernel log has now, for
# expect_in_order to look only at what comes later.
log_mark() {
    wc -l <"$1/kernel.log"
}

# expect_in_order <state dir> <mark> <line>...: whole lines of the kernel log
# after <mark>, in this order (others may lie between). One pass of one
# process: the scripts check hundreds of these, and on a busy machine every
# process started costs.
expect_in_order() {
    local dir=$1 from=$2 missing
    shift 2
    missing=$(awk -v from="$from" '
        BEGIN {
            n = ARGC - 2
            for (i = 1; i <= n; i++) {
                want[i] = ARGV[i]
                delete ARGV[i]
            }
            k = 1
            at = from
        }
        k <= n && NR > from && ($0 "") == (want[k] "") { k++; at = NR }
        END { if (k <= n) print at " " want[k] }
    ' "$@" "$dir/kernel.log")
    [ -z "$missing" ] || fail "kernel log lacks [${missing#* }] after line ${missing%% *}:
$(tail -n +"$((from + 1))" "$dir/kernel.log")"
}
