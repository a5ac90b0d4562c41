#!/bin/sh
# Stand-in for pakvane, found through PATH: records its arguments, one a
# line, in $FRESHLANE_TEST_DIR/pakvane.log, then a line "--" after them.
for a in "$@"; do printf '%s\n' "$a"; done >>"$FRESHLANE_TEST_DIR/pakvane.log"
echo -- >>"$FRESHLANE_TEST_DIR/pakvane.log"
exit "${PAKVANE_STANDIN_STATUS:-0}"
