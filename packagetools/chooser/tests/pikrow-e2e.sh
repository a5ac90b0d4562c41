#!/bin/bash
# pikrow as a script runs it, under its own Xvfb and accessibility bus: the
# list is read and driven through the bus (a real double click included),
# and the answer is the exit status.
# Usage: pikrow-e2e.sh <driver> <case>
set -u
drive=$1 case=$2 app=pikrow needs=""
here=$(cd "$(dirname "$0")" && pwd)
pikrow=$QN_BIN/pikrow
. "$here/../../tests/session.sh"

# The rows of a fresh list: the first selected.
fresh_rows() { printf '* %s\n' "$1"; shift; [ $# -gt 0 ] && printf '  %s\n' "$@"; }
choose() { # expected status, then what to do: dclick ROW | ok ROW | cancel | close | destroy
  local want=$1 how=$2 row=${3:-}
  case $how in
  dclick) "$drive" dclick pikrow "$row" || fail "double click on row $row" ;;
  ok) "$drive" select pikrow "$row" || fail "select row $row"; press pikrow Ok ;;
  cancel) press pikrow Cancel ;;
  close) "$drive" close pikrow || fail "cannot close the window" ;;
  destroy) "$drive" destroy pikrow || fail "cannot destroy the window" ;;
  esac
  finish "$want"
  [ -z "$(gtk_complaints "$T/err")" ] || fail "GTK complained after $how"
}

case $case in
usage)
  "$pikrow" >"$T/out" 2>"$T/err"
  [ $? = 1 ] || fail "status without arguments"
  [ "$(cat "$T/err")" = "usage: pikrow message <list>" ] || fail "usage text: $(cat "$T/err")"
  ;;
no-display)
  # Without a display nothing can be chosen; 1 would read as the first item.
  env -u DISPLAY "$pikrow" "Pick one" a b >"$T/out" 2>"$T/err"
  st=$?
  [ $st = 0 ] || fail "status without a display: $st"
  grep -q 'pikrow: cannot open the display' "$T/err" || fail "message: $(cat "$T/err")"
  ;;
choices)
  # Each: status, action, row, then the message and items.
  while IFS='|' read -r want how row message items; do
    read -r -a list <<<"$items"
    start "$pikrow" "$message" "${list[@]}"
    expect_window pikrow "$message"
    [ "$how" = ok ] && [ "$row" = 0 ] && expect_rows pikrow "$(fresh_rows "${list[@]}")"
    [ "$how" = dclick ] && shot double-click
    choose "$want" "$how" "$row"
  done <<'CASES'
2|dclick|1|Two items, double click on the second|first second
1|ok|0|Ok without changing the selection|first second
3|ok|2|Ok on the third|a b c d
0|cancel||Cancel|first second
0|close||Closing the window|first second
0|destroy||Its X window destroyed from outside|first second
CASES
  ;;
closed-descriptors)
  # Started with standard input, output and error closed: the X connection
  # does not take their numbers (what GLib or GTK says would go down it).
  start_closed "$pikrow" "Pick one" first second
  expect_window pikrow "Pick one"
  expect_null_standard
  choose 2 dclick 1
  ;;
message-only)
  start "$pikrow" "Nothing to pick from"
  expect_window pikrow "Nothing to pick from"
  rows=$("$drive" rows pikrow) || fail "no list in the window"
  [ -z "$rows" ] || fail "rows in an empty list: $rows"
  press pikrow Ok
  finish 0
  ;;
many-items)
  # The status holds the number modulo 256: the 256th item reads as 0.
  items=()
  for i in $(seq 256); do items+=("item$i"); done
  for pick in 254:255 255:0; do
    start "$pikrow" "Many" "${items[@]}"
    expect_window pikrow "Many"
    choose "${pick#*:}" ok "${pick%:*}"
  done
  ;;
gtk-options)
  # gtk_init never sees the command line: these are the message and items.
  opts=(--display=:9999 --g-fatal-warnings --name=other --class=Other --gtk-module=nothing --sync)
  start "$pikrow" --gdk-debug=all "${opts[@]}"
  expect_window pikrow --gdk-debug=all
  expect_rows pikrow "$(fresh_rows "${opts[@]}")"
  choose 6 ok 5
  ;;
wide-texts)
  # Messages and items of any size and bytes from the calling script: the
  # window keeps to the 1024x768 screen with its list and both buttons on
  # it, GTK never complains (of a window too large, of text that is no
  # UTF-8), and real clicks on the buttons work. Each: what, message, first
  # item, button, status, and the first row as shown when it is checked.
  long=$(head -c 10000 /dev/zero | tr '\0' m)
  lines=$(seq -f 'line %g' 100)
  while IFS='|' read -r what message item button want shown; do
    eval "message=$message item=$item shown=\$'$shown'"
    start "$pikrow" "$message" "$item" second
    "$drive" wait pikrow >/dev/null || fail "$what: no window"
    shot "wide-${what// /-}"
    "$drive" fits pikrow >/dev/null || fail "$what: the window does not fit the screen"
    rows=$("$drive" rows pikrow) || fail "$what: no list"
    [ "$(tail -n1 <<<"$rows")" = "  second" ] || fail "$what: rows [$rows]"
    [ -z "$shown" ] || [ "$(head -n1 <<<"$rows")" = "* $shown" ] || fail "$what: rows [$rows]"
    "$drive" click pikrow "$button" || fail "$what: cannot click $button"
    finish "$want"
    [ -z "$(gtk_complaints "$T/err")" ] || fail "$what: GTK complained"
  done <<'CASES'
1,500 characters|${long:0:1500}|first|Cancel|0|
10,000 characters|$long|first|Ok|1|
60 lines|"$(head -n 60 <<<"$lines")"|first|Cancel|0|
100 lines|$lines|first|Ok|1|
an item of 10,000 characters|"Pick one"|$long|Ok|1|
an item of 100 lines|"Pick one"|$lines|Cancel|0|
texts that are no UTF-8|$'caf\xe9 \e[1m'|$'caf\xe9 item'|Ok|1|caf� item
CASES
  ;;
*)
  echo "unknown case $case"; exit 2 ;;
esac
echo "pikrow $case: passed"
