"""What the cradlewait tests share: a pseudo-terminal port of the test's own
in the line discipline's default settings, and bounded waits on the program."""
import os
import pty
import subprocess
import sys
import termios
import time

BIN = os.environ.get("QN_BIN") or sys.exit("QN_BIN is not set")
CRADLEWAIT = os.path.join(BIN, "cradlewait")
# Generous: only a hang runs into it, and the machine may be busy.
LIMIT = 60


def open_port():
    """A pseudo-terminal pair with the line discipline's defaults: the test
    writes into the master as the handheld would; cradlewait opens the slave."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    if not attrs[3] & termios.ICANON:
        sys.exit("a new pseudo-terminal is not in canonical mode")
    return master, slave, os.ttyname(slave)


def settings(fd):
    return termios.tcgetattr(fd)


def ended(proc):
    """The exit status, or None when the program was still waiting after LIMIT."""
    try:
        return proc.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


def until_port_changed(slave, before, proc):
    """Waits until cradlewait has set the port up (its settings differ from
    the ones before), so what the test does next happens while it waits."""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        if settings(slave) != before:
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.01)
    return False
