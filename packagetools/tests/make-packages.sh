#!/bin/bash
# Builds the real test packages with rpmbuild into <out>:
#   qnlib-1.0-1 and qnlib-2.0-1  a library in two versions (Provides libqn)
#   qnlib-3.0-1                  no longer provides libqn
#   qnapp-1.0-1                  requires qnlib >= 2.0 and libqn
#   qnlib-2.0-1.src.rpm          a source package (not installable)
#   qnfile-1.0-1, qnfile-1.1-1   require qnlib's file <root>/qnlib.txt
#   qnshared-1.0-1               Provides libqnshared.so.1
#   qnplug-1.0-1                 requires libqnshared.so.1 and libqnghost.so.9,
#                                which nothing provides
#   qnwide-1.0-1                 requires a name of 1,500 characters and 59
#                                more names, none of which anything provides
#   qnhang-1.0-1                 a %pre script (it provides the /bin/sh the
#                                script needs) that says it has started
#                                (<root>/qnhang.started) and then waits until
#                                <root>/qnhang.release is there (or <root>
#                                has gone, or 10 minutes have passed)
# Their files land under <root> (the test's own directory), owned by the
# user who runs the test, so installing them never touches the machine.
# Usage: make-packages.sh <out> <root>
set -eu
out=$1 root=$2
work=$out/rpmbuild
mkdir -p "$work/SPECS" "$work/SOURCES" "$out"
owner=$(id -un) group=$(id -gn)

spec() { # name version requires [scripts]
  cat > "$work/SPECS/$1-$2.spec" <<SPEC
Name: $1
Version: $2
Release: 1
Summary: Quenrith test package $1
License: Public Domain
BuildArch: noarch
$3
%description
A package built by the package tools' tests.
%prep
%build
%install
mkdir -p %{buildroot}$root
echo "$1 $2" > %{buildroot}$root/$1.txt
${4:-}
%files
%defattr(-,$owner,$group,-)
$root/$1.txt
SPEC
}
spec qnlib 1.0 "Provides: libqn = 1.0"
spec qnlib 2.0 "Provides: libqn = 2.0"
spec qnlib 3.0 ""
spec qnapp 1.0 "Requires: qnlib >= 2.0, libqn"
spec qnfile 1.0 "Requires: $root/qnlib.txt"
spec qnfile 1.1 "Requires: $root/qnlib.txt"
spec qnshared 1.0 "Provides: libqnshared.so.1"
spec qnplug 1.0 "Requires: libqnshared.so.1, libqnghost.so.9"
wide="Requires: qnwide-$(head -c 1493 /dev/zero | tr '\0' w)"
for i in $(seq -w 1 59); do wide="$wide
Requires: qnwide-missing-$i"; done
spec qnwide 1.0 "$wide"
spec qnhang 1.0 "Provides: /bin/sh" "%pre
touch $root/qnhang.started
for i in \$(seq 6000); do
  [ -e $root/qnhang.release ] || [ ! -d $root ] && exit 0
  sleep 0.1
done"

build() { # spec, mode; each in a tree of its own, as they run side by side
  # HOME points into the work tree so no personal macros file changes the build.
  HOME=$work rpmbuild "$2" --quiet \
    --define "_topdir $work/$1" --define "_tmppath $work/$1/tmp" \
    --define "debug_package %{nil}" --define "_build_id_links none" \
    --define "_binary_payload w6.gzdio" --define "_source_payload w6.gzdio" \
    "$work/SPECS/$1.spec" >"$work/$1.log" 2>&1 || { cat "$work/$1.log" >&2; return 1; }
}
jobs=()
for p in qnlib-1.0 qnlib-3.0 qnapp-1.0 qnfile-1.0 qnfile-1.1 qnshared-1.0 qnplug-1.0 qnwide-1.0 qnhang-1.0; do
  build $p -bb & jobs+=($!)
done
build qnlib-2.0 -ba & jobs+=($!)
for j in "${jobs[@]}"; do wait $j || exit 1; done
cp "$work"/*/RPMS/noarch/*.rpm "$work"/*/SRPMS/*.rpm "$out/"
