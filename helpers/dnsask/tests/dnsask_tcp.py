#!/usr/bin/env python3
"""dnsask against a name server of the test's own whose UDP answer is
truncated, so the resolver asks again over TCP, on the loopback device of a
network namespace of the test's own (resolver files replaced by bind mounts
in a private mount namespace). Needs root.

A TCP side that accepts and never answers, one that answers a byte at a
time, and one whose connect never completes must each end with an "ERR:"
line within the resolver's own time-out, as a silent server over UDP does; a
TCP side that answers still gives the "DNS:" line.

Started with standard output closed, dnsask must not write its line into one
of the resolver's sockets, which would then have taken descriptor 1 (the
lookup it gave up on still holds its connection): the write fails and is
told, with status 1."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nameserver_box import enter, reply, use_resolver  # noqa: E402

HERE = os.path.abspath(__file__)
# Only a hang runs into it; the resolver's time-out below is 2 s.
LIMIT = 300


# --- the name server: run as a child, one behaviour of its TCP side each

def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            return None
        data += part
    return data


def serve_tcp_connection(conn, mode):
    with conn:
        size = read_exactly(conn, 2)
        query = size and read_exactly(conn, struct.unpack(">H", size)[0])
        if not query:
            return
        message = reply(query, address="10.7.7.7")
        framed = struct.pack(">H", len(message)) + message
        if mode == "answers":
            conn.sendall(framed)
            conn.recv(1)
        elif mode == "trickles":
            for i in range(len(framed)):
                conn.sendall(framed[i:i + 1])
                time.sleep(1)
        else:  # silent: keeps the connection open and says nothing
            conn.recv(1)


def serve(mode):
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 53))
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind(("127.0.0.1", 53))
    fillers = []
    if mode == "never connects":
        # An accept queue of one that is full: every further SYN is dropped.
        tcp.listen(0)
        first = socket.create_connection(("127.0.0.1", 53))
        second = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        second.setblocking(False)
        second.connect_ex(("127.0.0.1", 53))
        fillers = [first, second]
    else:
        tcp.listen(8)

        def accepting():
            while True:
                conn, _ = tcp.accept()
                threading.Thread(target=serve_tcp_connection, args=(conn, mode), daemon=True).start()
        threading.Thread(target=accepting, daemon=True).start()
    print("ready", flush=True)
    while True:
        query, peer = udp.recvfrom(4096)
        udp.sendto(reply(query, truncated=True), peer)


# --- the test, inside the namespaces

def inside():
    dnsask = os.path.join(os.environ.get("QN_BIN") or sys.exit("QN_BIN is not set"), "dnsask")
    work = use_resolver("nameserver 127.0.0.1\noptions timeout:2 attempts:1\n")

    failures = []
    unwritten = (1, "", "dnsask: cannot write the answer: Bad file descriptor\n")
    cases = [
        ("answers", (0, "DNS:big.test:big.test:10.7.7.7:none:none\n", ""), ()),
        ("silent", (0, "ERR:big.test:DNS temporaneous fault,try again\n", ""), ()),
        ("trickles", (0, "ERR:big.test:DNS temporaneous fault,try again\n", ""), ()),
        ("never connects", (0, "ERR:big.test:DNS temporaneous fault,try again\n", ""), ()),
        ("answers", unwritten, (1,)),
        ("silent", unwritten, (1,)),
        ("silent", (0, "ERR:big.test:DNS temporaneous fault,try again\n", ""), (0, 2)),
        ("silent", (1, "", ""), (0, 1, 2)),
    ]
    for mode, want, closed in cases:
        def close_standard():
            for fd in closed:
                os.close(fd)
        mode_closed = f"{mode}, {closed} closed" if closed else mode
        server = subprocess.Popen([sys.executable, HERE, "--serve", mode], stdout=subprocess.PIPE, text=True)
        try:
            if server.stdout.readline().strip() != "ready":
                failures.append(f"{mode_closed}: the name server did not start")
                continue
            try:
                got = subprocess.run([dnsask, "big.test"], capture_output=True, text=True, timeout=LIMIT,
                                     preexec_fn=close_standard)
            except subprocess.TimeoutExpired:
                failures.append(f"{mode_closed}: dnsask still waiting after {LIMIT} s")
                continue
            if (got.returncode, got.stdout, got.stderr) != want:
                failures.append(f"{mode_closed}: got {(got.returncode, got.stdout, got.stderr)!r}, want {want!r}")
        finally:
            server.kill()
            server.wait()
    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print(f"dnsask over TCP: {len(failures)} failed")
    sys.exit(1 if failures else 0)


if len(sys.argv) > 2 and sys.argv[1] == "--serve":
    serve(sys.argv[2])
elif len(sys.argv) > 1 and sys.argv[1] == "--inside":
    inside()
else:
    enter(HERE, [])
