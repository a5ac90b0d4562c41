#!/bin/bash
# pakvane and freshlane where no display can be opened: each must end at
# once with one line saying so and status 1, whatever its arguments (GTK
# takes the display before the program reads them).
#   no-display.sh <freshlane> <pakvane>
set -u
freshlane=${1:?usage: no-display.sh <freshlane> <pakvane>}
pakvane=${2:?usage: no-display.sh <freshlane> <pakvane>}

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# pakvane opens its package database before the display: keep it here.
export HOME=$T/home
mkdir -p "$HOME" "$T/db"
printf '%%_dbpath %s/db\n' "$T" >"$HOME/.rpmmacros"
# No display number anybody serves: the abstract and file sockets of :65000.
nowhere=:65000

# display ("unset", "empty" or a DISPLAY value) | program | arguments
cases=(
  "unset|$freshlane|--bogus"
  "unset|$freshlane|"
  "empty|$freshlane|--local"
  "$nowhere|$freshlane|"
  "unset|$pakvane|x.rpm"
  "empty|$pakvane|"
  "$nowhere|$pakvane|x.rpm"
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r display program args <<<"$row"
  name=$(basename "$program")
  case $display in
    unset) env=(env -u WAYLAND_DISPLAY -u DISPLAY) ;;
    empty) env=(env -u WAYLAND_DISPLAY DISPLAY=) ;;
    *) env=(env -u WAYLAND_DISPLAY DISPLAY="$display") ;;
  esac
  # A program stuck on its threads would never end: 300 s is ample for one
  # that ends at once, even sanitizer-built on a busy machine.
  # shellcheck disable=SC2086
  timeout -k 5 300 "${env[@]}" "$program" $args >"$T/out" 2>"$T/err" </dev/null
  status=$?
  what="$name $args (DISPLAY $display)"
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "FAIL: $what did not end"
    failures=$((failures + 1))
    continue
  fi
  expected="$program: cannot open the display"
  if [ "$status" != 1 ] || [ "$(cat "$T/err")" != "$expected" ] || [ -s "$T/out" ]; then
    echo "FAIL: $what: status $status, expected 1 and only the line: $expected"
    sed 's/^/  stderr: /' "$T/err"
    sed 's/^/  stdout: /' "$T/out"
    failures=$((failures + 1))
    continue
  fi
  echo "ok: $what"
done
# Started with standard error closed, pakvane's package database must not
# take its number: the line saying that there is no display would land in
# the database's files.
env -u WAYLAND_DISPLAY -u DISPLAY timeout -k 5 300 "$pakvane" x.rpm >"$T/out" 2>&- </dev/null
status=$?
if [ "$status" != 1 ] || grep -rlq 'cannot open the display' "$T/db"; then
  echo "FAIL: pakvane x.rpm with standard error closed: status $status, files it wrote to:"
  grep -rl 'cannot open the display' "$T/db" | sed 's/^/  /'
  failures=$((failures + 1))
else
  echo "ok: pakvane x.rpm with standard error closed"
fi
[ "$failures" = 0 ]
