#!/bin/sh
# Stand-in for "/usr/X11R6/bin/elevix": records its arguments, one a line,
# in $PKGTEST_ELEVIX_LOG and answers nothing else.
for a in "$0" "$@"; do printf '%s\n' "$a"; done > "$PKGTEST_ELEVIX_LOG"
exit 0
