#!/bin/bash
# The end-to-end tests' filter of GTK's complaints: the accessibility
# bridge's bursts go, the program's own complaints stay, wherever they are.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/complaints.sh"
st=0
got=$(gtk_complaints "$here/fixtures/bridge-bursts.err")
[ -z "$got" ] || { echo "FAIL: bridge bursts were kept: $got"; st=1; }
got=$(gtk_complaints "$here/fixtures/own-complaints.err" | sed 's/.*\*\*: [0-9:.]*: //')
want="gtk_widget_destroy: assertion 'GTK_IS_WIDGET (widget)' failed
g_object_unref: assertion 'G_IS_OBJECT (object)' failed
gtk_window_resize: width 32767 too large
gtk_container_forall: assertion 'GTK_IS_CONTAINER (container)' failed
Invalid UTF-8 string passed to pango_layout_set_text()"
[ "$got" = "$want" ] || { echo "FAIL: own complaints: [$got]"; st=1; }
exit $st
