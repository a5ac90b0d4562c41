"""What the tests' servers share: a listening socket that reports its port
on standard output (the tests read it from the first line) and an
append-only log written line by line."""

import socket


def listen(address="127.0.0.1", port=0):
    """A listening TCP socket; "port N" is printed once it listens."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(8)
    print("port", listener.getsockname()[1], flush=True)
    return listener


def open_log(path):
    return open(path, "a", buffering=1)
