#!/usr/bin/env python3
"""An HTTP server on loopback for the client's tests.

    http_server.py ROOT LOG [PORT [ADDRESS]] [--full-queue SECONDS]

Listens on ADDRESS (127.0.0.1) and PORT (any free one), prints "port N" once
it listens and writes each request line to LOG. With --full-queue its accept
queue is full until a client's connection request has waited SECONDS (a
negative number: for ever), so that the client's connect takes that long. Files below ROOT are served
with 200; "/moved/..." answers 302 with a Location;
"/close-early" closes the connection after half a status line;
"/short/PATH" and "/short-lower/PATH" state the length of the file below ROOT
but send only half of it (the second with the header name in lower case);
"/slow/PATH" sends the file in pieces with pauses between them; "/keep-open/PATH"
sends the whole file with its length and "/stall/PATH" the length and half the
file, and both then keep the connection open until the client closes it;
"/page/PATH" answers 200 with an HTML page (and its length); "/trickle"
answers 200 and then a header line every second, never the blank line that
ends them; any other path is 404. A request line holding a full URL (as a proxy gets it) is
served by its path."""

import argparse
import os
import sys
import threading
import time
import urllib.parse

from listener import empty_queue_later, listen, listen_full, open_log


def handle(connection, root, log):
    with connection:
        stream = connection.makefile("rb")
        request = stream.readline().decode("latin-1").rstrip("\r\n")
        while stream.readline() not in (b"\r\n", b"\n", b""):
            pass
        if not request:
            return  # a connection that only looked, like a wait for the port
        log.write(request + "\n")
        parts = request.split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        path = urllib.parse.urlsplit(target).path if "://" in target else target
        if path.startswith("/moved/"):
            connection.sendall(b"HTTP/1.0 302 Found\r\nLocation: /" +
                               path[len("/moved/"):].encode() + b"\r\n\r\n")
            return
        if path == "/close-early":
            connection.sendall(b"HTTP/1.0 2")
            return
        if path == "/trickle":
            connection.sendall(b"HTTP/1.0 200 OK\r\n")
            for line in range(1000000):
                time.sleep(1)
                connection.sendall(b"X-Line: %d\r\n" % line)
        if path.startswith("/page/"):
            page = b"<html><body><h1>Welcome</h1><p>Nothing to see here.</p></body></html>\n"
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                               b"Content-Length: %d\r\n\r\n%s" % (len(page), page))
            return
        kind = ""
        for prefix in ("/short/", "/short-lower/", "/slow/", "/keep-open/", "/stall/"):
            if path.startswith(prefix):
                kind, path = prefix.strip("/"), path[len(prefix) - 1:]
        file = os.path.join(root, path.lstrip("/"))
        if not os.path.isfile(file):
            connection.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nnot here\n")
            return
        with open(file, "rb") as f:
            content = f.read()
        name = b"content-length" if kind == "short-lower" else b"Content-Length"
        connection.sendall(b"HTTP/1.0 200 OK\r\nServer: test\r\n%s: %d\r\n\r\n" % (name, len(content)))
        if kind.startswith("short") or kind == "stall":
            connection.sendall(content[: len(content) // 2])
        elif kind == "slow":
            piece = max(1, len(content) // 20)
            for at in range(0, len(content), piece):
                connection.sendall(content[at:at + piece])
                time.sleep(0.02)
        else:
            connection.sendall(content)
        if kind in ("keep-open", "stall"):
            while connection.recv(4096):
                pass


def serve(connection, root, log):
    # A client that stops reading (a failed fetch, a full target) hangs up
    # mid-reply: that is the case under test, not a fault of the server.
    try:
        handle(connection, root, log)
    except (BrokenPipeError, ConnectionResetError):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("log")
    parser.add_argument("port", nargs="?", type=int, default=0)
    parser.add_argument("address", nargs="?", default="127.0.0.1")
    parser.add_argument("--full-queue", type=float)
    args = parser.parse_args()
    root = args.root
    if args.full_queue is None:
        listener = listen(args.address, args.port)
    else:
        listener, filler = listen_full(args.address, args.port)
        empty_queue_later(listener, filler, args.full_queue)
    log = open_log(args.log)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, root, log), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
