#!/usr/bin/env python3
"""cradlewait on a pseudo-terminal left as a terminal starts out: in canonical
mode, where the line discipline holds bytes until a line end. A cradle sends
binary, not lines, so one byte without a line end (or a byte a terminal would
take for a signal or for flow control) must wake it, whether it was waiting
before the start or arrives later. Afterwards the port has its settings back
and the byte is still there for the program that reads the port.

Started with standard descriptors closed, as a daemon may start it, the port
must not take their numbers."""
import os
import subprocess
import sys

from ptyport import CRADLEWAIT, LIMIT, ended, open_port, settings, until_port_changed

failures = []


def still_readable(slave, byte, name):
    """The byte is still queued for a canonical reader (cradlewait reads
    nothing and flushes nothing): put a line end after it, then read."""
    os.set_blocking(slave, False)
    try:
        got = os.read(slave, 64)
    except BlockingIOError:
        got = b""
    if not got.startswith(byte):
        failures.append(f"{name}: the port held {got!r} afterwards, want {byte!r} first")


def port_as_standard_descriptor(proc, path):
    """The standard descriptors of the waiting program that lead to the port."""
    taken = []
    for fd in range(3):
        try:
            if os.readlink(f"/proc/{proc.pid}/fd/{fd}") == path:
                taken.append(fd)
        except OSError:
            pass
    return taken


def case(name, byte, before_start, closed=()):
    master, slave, path = open_port()
    try:
        original = settings(slave)
        if before_start:
            os.write(master, byte)

        def close_standard():
            for fd in closed:
                os.close(fd)
        proc = subprocess.Popen([CRADLEWAIT, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=close_standard)
        if not before_start:
            if not until_port_changed(slave, original, proc):
                if proc.poll() is not None:
                    failures.append(f"{name}: ended before the byte came (status {proc.returncode})")
                else:
                    failures.append(f"{name}: never set the port up for single bytes")
                proc.kill()
                proc.wait()
                return
            taken = port_as_standard_descriptor(proc, path)
            if taken:
                failures.append(f"{name}: the port took standard descriptor(s) {taken}")
            os.write(master, byte)
        status = ended(proc)
        out, err = proc.communicate()
        if status is None:
            failures.append(f"{name}: still waiting {LIMIT} s after a lone byte")
            return
        if (status, out, err) != (0, b"", b""):
            failures.append(f"{name}: status {status}, out {out!r}, err {err!r}")
        if settings(slave) != original:
            failures.append(f"{name}: port settings not restored: {settings(slave)} != {original}")
        if byte == b"x":
            os.write(master, b"\n")
            still_readable(slave, byte, name)
    finally:
        os.close(master)
        os.close(slave)


# A plain byte waiting before the start and arriving later; later, also the
# bytes a terminal's defaults would swallow before anyone could read them:
# interrupt (^C), flow control (^S, ^Q).
case("letter before the start", b"x", True)
for label, byte in (("letter", b"x"), ("interrupt", b"\x03"), ("stop", b"\x13"), ("start", b"\x11")):
    case(f"{label} after the start", byte, False)
for closed in ((0,), (1,), (2,), (0, 1, 2)):
    case(f"letter after the start, {closed} closed", b"x", False, closed)

for f in failures:
    print("FAIL:", f)
print(f"cradlewait lone byte: {len(failures)} failed")
sys.exit(1 if failures else 0)
