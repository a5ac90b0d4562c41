# gtk_complaints FILE [PATTERN]: the lines of a program's standard error that
# match PATTERN (by default GDK's, GTK's and Pango's messages and every
# CRITICAL), less the accessibility bridge's complaints.
# The bridge (at-spi2-atk) keeps the accessible of a window destroyed a
# moment ago alive for a while and still hands it to a client that reads the
# program's tree, as pkgtest-drive does on every command. GTK gives the
# state set of such a window or label as none, and the bridge then complains
# in one burst: "atk_state_set_contains_state" for the missing set, then,
# for a window, "gtk_container_forall" as it counts the children, and the
# "g_object_unref" of the set. Those bursts come from the driver reading the
# tree, not from anything the program did; every other complaint, and the
# same two GTK and GLib messages anywhere else, are kept.
gtk_complaints() {
  awk -v pattern="${2:-Gdk-|Gtk-|Pango-|CRITICAL}" '
    /^[[:space:]]*$/ { next }
    /Atk-CRITICAL \*\*: .*atk_state_set_contains_state: assertion .ATK_IS_STATE_SET \(set\). failed/ {
      burst = 1; next
    }
    burst && /Gtk-CRITICAL \*\*: .*gtk_container_forall: assertion .GTK_IS_CONTAINER \(container\). failed/ { next }
    burst && /GLib-GObject-CRITICAL \*\*: .*g_object_unref: assertion .G_IS_OBJECT \(object\). failed/ { next }
    { burst = 0 }
    $0 ~ pattern { print }
  ' "$1"
}
