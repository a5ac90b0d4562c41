"""What the tests' servers share: a listening socket that reports its port
on standard output (the tests read it from the first line), an append-only
log written line by line, and a listener whose accept queue is full, so
that a client's connect really takes time (its connection requests are
dropped and sent again, a second later and then after longer pauses)."""

import select
import socket
import time


def listen(address="127.0.0.1", port=0):
    """A listening TCP socket; "port N" is printed once it listens."""
    listener = bound(address, port)
    listener.listen(8)
    print("port", listener.getsockname()[1], flush=True)
    return listener


def listen_full(address="127.0.0.1", port=0):
    """listen(), with the accept queue already full when the port is printed
    (see fill_queue): the listener and the connection that fills it."""
    listener = bound(address, port)
    filler = fill_queue(listener)
    print("port", listener.getsockname()[1], flush=True)
    return listener, filler


def bound(address, port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    return listener


def fill_queue(listener):
    """Makes the bound `listener` listen with room for one connection and
    fills that room with one of its own; the connection is given back. The
    kernel then drops every other client's connection request."""
    listener.listen(0)
    filler = socket.create_connection(listener.getsockname())
    select.select([listener], [], [])  # until the kernel has queued it
    return filler


def listen_overflows():
    """How many connection requests this network's listeners dropped for a
    full accept queue."""
    try:
        with open("/proc/net/netstat") as f:
            rows = [line.split() for line in f]
    except OSError:
        return 0
    for names, values in zip(rows, rows[1:]):
        if names[0] == "TcpExt:" and values[0] == "TcpExt:" and "ListenOverflows" in names:
            return int(values[names.index("ListenOverflows")])
    return 0


def waiting_clients(port):
    """How many connections to `port` wait for the server's answer (their
    connection requests were dropped): sockets in SYN-SENT in this network."""
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] == "02" and int(fields[2].rsplit(":", 1)[1], 16) == port:
                count += 1
    return count


def empty_queue_later(listener, filler, seconds, client_elsewhere=False):
    """Waits until a client's connection request was dropped, keeps the
    queue full `seconds` longer (negative: for ever), then takes the filler
    out of it, so that the client's next request gets through. The client's
    waiting socket is seen in this network; with `client_elsewhere` (it is in
    another one) the dropped request is seen in this network's counters."""
    if seconds < 0:
        while True:
            time.sleep(3600)
    port = listener.getsockname()[1]
    dropped = listen_overflows()
    while (listen_overflows() == dropped if client_elsewhere
           else waiting_clients(port) == 0):
        time.sleep(0.01)
    time.sleep(seconds)
    connection, _ = listener.accept()
    connection.close()
    filler.close()
    listener.listen(8)


def open_log(path):
    return open(path, "a", buffering=1)
