#!/bin/sh
# The load rule of the widget modules, checked on the built files: each is a
# shared object named and sonamed as the server loads it, needs nothing at
# load but the C++ run-time, the maths library and libc (Qt, the server's
# classes and its base modules resolve from the loading process), exports
# its createWidget unmangled and its own classes for the modules built on
# it, and keeps the shared module code to itself; the loader is a
# relocatable object.
set -u
lib=${QN_LIB:?QN_LIB names the directory of the modules}
allowed='libstdc++.so.6 libm.so.6 libc.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2'
faults=0
fault() { echo "FAIL: $*"; faults=$((faults + 1)); }

check() {
    module=$1 own=$2 base=$3
    file=$lib/$module
    [ -f "$file" ] || { fault "$module: missing"; return; }
    file -L "$file" | grep -q 'ELF 64-bit LSB shared object' || fault "$module: not a shared object"
    soname=$(readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "$module" ] || fault "$module: soname is '$soname'"
    for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case " $allowed " in
        *" $needed "*) ;;
        *) fault "$module: needs $needed at load" ;;
        esac
    done
    defined=$(nm -D --defined-only "$file")
    echo "$defined" | grep -q ' T createWidget$' || fault "$module: no unmangled createWidget"
    if [ "$own" = PObjFinder ]; then
        # The server's class: the module carries its members' code, the
        # server its virtual table and its meta object with the signal.
        for member in C1EP7PObject D1Ev D0Ev 14messageHandlerEiP11TevoMessage 9setWidgetEP7QObject \
            6widgetEv 9newObjectEP7QObject; do
            echo "$defined" | grep -q " T _ZN10PObjFinder$member\$" || fault "$module: no PObjFinder $member"
        done
        echo "$defined" | grep -q '_ZN10PObjFinder16staticMetaObjectE\|_ZTV10PObjFinder' &&
            fault "$module: defines the server's part of PObjFinder"
        for server in _ZTV10PObjFinder _ZN10PObjFinder13outputMessageEiP11TevoMessage; do
            nm -D --undefined-only "$file" | grep -q " $server\$" || fault "$module: does not take $server from the server"
        done
    else
        echo "$defined" | grep -q "_ZN${#own}${own}16staticMetaObjectE" || fault "$module: $own not exported"
    fi
    if [ -n "$base" ]; then
        echo "$defined" | grep -q "_ZN${#base}${base}" && fault "$module: defines $base's symbols itself"
        nm -D --undefined-only "$file" | grep -q "_ZN${#base}${base}16staticMetaObjectE" ||
            fault "$module: does not take $base from the loading process"
    fi
    echo "$defined" | grep -q 'wsxText\|wsxInherits\|TevoOutgoing' && fault "$module: exports the shared module code"
}

# The loader is no plug-in: a relocatable object the server links in.
loader=$lib/wsx-modloader.o
if file "$loader" | grep -q 'ELF 64-bit LSB relocatable'; then
    for op in loadLibrary getSymbol unloadLibrary last_error; do
        nm --defined-only "$loader" | grep -q "KDynamicLibrary${#op}$op" || fault "wsx-modloader.o: no KDynamicLibrary::$op"
    done
else
    fault "wsx-modloader.o: missing or not a relocatable object"
fi

check wsx-border.so.0 PFrame PWidget
check wsx-gridview.so.0 PTableView PFrame
check wsx-clickkey.so.0 PPushButton PButton
check wsx-rowpicker.so.0 PListBox PTableView
check wsx-nickpicker.so.0 PAListBox PListBox
check wsx-chatroster.so.0 PKRavikListBox PListBox
check wsx-textfield.so.0 PLineEdit PWidget
check wsx-meter.so.0 PProgress PWidget
check wsx-pagebook.so.0 PTabDialog PWidget
check wsx-ctxchoice.so.0 PPopupMenu PTableView
check wsx-pathpick.so.0 PKFileDialog PWidget
check wsx-seeker.so.0 PObjFinder ""

[ "$faults" -eq 0 ] && echo "load rule holds"
exit $((faults != 0))
