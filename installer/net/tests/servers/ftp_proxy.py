#!/usr/bin/env python3
"""A small FTP proxy of the "user@host" kind for the client's tests.

    ftp_proxy.py PORT LOG [TARGET_PORT]

Listens on 127.0.0.1:PORT (0: any free port) and prints "port N". A client
logs in with "USER name@host"; the proxy writes that line to LOG, connects to
host:TARGET_PORT (21 by default), logs in there as "name" and from then on
relays the control connection both ways. Data connections go straight to the
server, whose PASV address the client is given unchanged."""

import select
import socket
import sys
import threading

from listener import listen, open_log


def relay(client, server):
    sockets = [client, server]
    while True:
        readable, _, _ = select.select(sockets, [], [])
        for s in readable:
            data = s.recv(65536)
            if not data:
                return
            (server if s is client else client).sendall(data)


def read_line(stream):
    return stream.readline().decode("latin-1").rstrip("\r\n")


def read_reply(stream):
    """One FTP reply (possibly multi-line); its lines."""
    lines = [read_line(stream)]
    if len(lines[0]) > 3 and lines[0][3] == "-":
        while not (lines[-1][:3] == lines[0][:3] and lines[-1][3:4] == " "):
            lines.append(read_line(stream))
    return lines


def handle(client, log, target_port):
    try:
        serve(client, log, target_port)
    except OSError:
        pass  # a client that went away, like a wait for the port


def serve(client, log, target_port):
    with client:
        client.sendall(b"220 proxy ready\r\n")
        stream = client.makefile("rb")
        user = read_line(stream)
        if not user:
            return
        log.write(user + "\n")
        name, _, host = user.partition(" ")[2].rpartition("@")
        if not host:
            client.sendall(b"530 Say USER name@host.\r\n")
            return
        try:
            server = socket.create_connection((host, target_port))
        except OSError:
            client.sendall(b"421 Cannot reach " + host.encode() + b".\r\n")
            return
        with server:
            replies = server.makefile("rb")
            read_reply(replies)  # the server's greeting
            server.sendall(("USER %s\r\n" % name).encode("latin-1"))
            for line in read_reply(replies):
                client.sendall(line.encode("latin-1") + b"\r\n")
            relay(client, server)


def main():
    port, log_path = int(sys.argv[1]), sys.argv[2]
    target_port = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    listener = listen(port=port)
    log = open_log(log_path)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=handle, args=(client, log, target_port), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
