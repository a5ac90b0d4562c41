#!/usr/bin/env python3
"""cradlewait and signals, on a pseudo-terminal of the test's own in its
default (canonical) settings. SIGHUP, SIGUSR1 and SIGUSR2 end the wait with
status 0; every other signal that ends a process by default still does.
Either way the port has its settings back afterwards, and a signal is never
lost: not when it comes just before the wait begins (a preloaded library
raises it at the first poll/ppoll/select/pselect, where a lost signal would
be lost), nor while the port is being opened (a FIFO without a writer)."""
import os
import signal
import subprocess
import sys
import tempfile
import time

from ptyport import CRADLEWAIT, LIMIT, ended, open_port, settings, until_port_changed

PRELOAD = sys.argv[1] if len(sys.argv) > 1 else sys.exit("usage: cradlewait_signals.py RAISE-BEFORE-WAIT-LIBRARY")
failures = []

ENDS_WAIT = [signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2]
# Signals whose default action ends the process without a core file (the
# ones that leave a core take the same path and would litter the machine).
KILLS = [signal.SIGTERM, signal.SIGINT, signal.SIGALRM, signal.SIGPIPE, signal.SIGVTALRM, signal.SIGPROF,
         signal.SIGIO, signal.SIGPWR, signal.SIGSTKFLT, signal.SIGRTMIN, signal.SIGRTMAX]


def want_status(sig):
    return 0 if sig in ENDS_WAIT else -sig


def signalled(sig, before_wait):
    """The parent's signal while cradlewait waits, or (`before_wait`) one
    that arrives after the handlers are set and the port changed, just
    before the wait begins."""
    name = f"{signal.Signals(sig).name} {'just before the wait' if before_wait else 'while waiting'}"
    master, slave, path = open_port()
    try:
        original = settings(slave)
        env = dict(os.environ, LD_PRELOAD=PRELOAD, QN_RAISE_BEFORE_WAIT=str(int(sig))) if before_wait else None
        proc = subprocess.Popen([CRADLEWAIT, path], stdin=subprocess.DEVNULL, env=env)
        if not before_wait:
            if not until_port_changed(slave, original, proc):
                failures.append(f"{name}: never set the port up")
                proc.kill()
                proc.wait()
                return
            proc.send_signal(sig)
        status = ended(proc)
        if status is None:
            failures.append(f"{name}: lost, still waiting after {LIMIT} s")
        elif status != want_status(sig):
            failures.append(f"{name}: status {status}, want {want_status(sig)}")
        if settings(slave) != original:
            failures.append(f"{name}: port settings not restored")
    finally:
        os.close(master)
        os.close(slave)


def caught(pid, sig):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigCgt:"):
                return (int(line.split()[1], 16) >> (int(sig) - 1)) & 1 == 1
    return False


def until_caught(proc, sig):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline and proc.poll() is None:
        if caught(proc.pid, sig):
            return True
        time.sleep(0.01)
    return False


def fifo_port():
    """A FIFO nobody writes yet: opening it must not hold the program where
    the wait's signals cannot end it; a byte from a writer ends the wait."""
    work = tempfile.mkdtemp(prefix="qn-cradlewait-")
    fifo = os.path.join(work, "port")
    os.mkfifo(fifo)
    try:
        for how in ("SIGUSR1", "a byte"):
            name = f"FIFO port, {how}"
            proc = subprocess.Popen([CRADLEWAIT, fifo], stdin=subprocess.DEVNULL)
            if not until_caught(proc, signal.SIGUSR1):
                failures.append(f"{name}: never reached its wait (status {proc.poll()})")
                proc.kill()
                proc.wait()
                continue
            writer = None
            if how == "SIGUSR1":
                proc.send_signal(signal.SIGUSR1)
            else:
                # Not blocking: were the program gone, the open would wait
                # for a reader for ever instead of failing.
                try:
                    writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                    os.write(writer, b"x")
                except OSError as e:
                    failures.append(f"{name}: no longer reading the port ({e.strerror})")
            status = ended(proc)
            if writer is not None:
                os.close(writer)
            if status != 0:
                failures.append(f"{name}: status {status}, want 0")
    finally:
        os.unlink(fifo)
        os.rmdir(work)


for sig in ENDS_WAIT + KILLS:
    signalled(sig, before_wait=False)
for sig in ENDS_WAIT + [signal.SIGPIPE, signal.SIGVTALRM, signal.SIGTERM]:
    signalled(sig, before_wait=True)
fifo_port()

for f in failures:
    print("FAIL:", f)
print(f"cradlewait signals: {len(failures)} failed")
sys.exit(1 if failures else 0)
