#!/usr/bin/env python3
"""dnsask against a name server of the test's own whose UDP answer is
truncated, so the resolver asks again over TCP, on the loopback device of a
network namespace of the test's own (resolver files replaced by bind mounts
in a private mount namespace). Needs root.

A TCP side that accepts and never answers, one that answers a byte at a
time, and one whose connect never completes must each end with an "ERR:"
line within the resolver's own time-out, as a silent server over UDP does; a
TCP side that answers still gives the "DNS:" line."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.abspath(__file__)
# Only a hang runs into it; the resolver's time-out below is 2 s.
LIMIT = 300


def outside():
    if os.geteuid() != 0:
        print("SKIP: needs root")
        sys.exit(77)
    if not shutil.which("unshare") or not shutil.which("ip"):
        print("SKIP: unshare or ip missing")
        sys.exit(77)
    if subprocess.run(["unshare", "--net", "--mount", "--propagation", "private", "true"],
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("SKIP: cannot make network and mount namespaces")
        sys.exit(77)
    os.execvp("unshare", ["unshare", "--net", "--mount", "--propagation", "private",
                          sys.executable, HERE, "--inside"])


# --- the name server: run as a child, one behaviour of its TCP side each

def question_end(query):
    at = 12
    while query[at]:
        at += 1 + query[at]
    return at + 5


def reply(query, truncated=False, answer=True):
    end = question_end(query)
    flags = 0x8180 | (0x0200 if truncated else 0)
    count = 1 if answer else 0
    head = query[:2] + struct.pack(">HHHHH", flags, 1, count, 0, 0)
    body = query[12:end]
    if answer:
        body += struct.pack(">HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton("10.7.7.7")
    return head + body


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
        message = reply(query)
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
        udp.sendto(reply(query, truncated=True, answer=False), peer)


# --- the test, inside the namespaces

def inside():
    dnsask = os.path.join(os.environ.get("QN_BIN") or sys.exit("QN_BIN is not set"), "dnsask")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="qn-dnsask-")
    files = {
        "resolv.conf": "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n",
        "hosts": "127.0.0.1 localhost\n",
        "nsswitch.conf": "hosts: dns\n",
    }
    for name, text in files.items():
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
        target = os.path.realpath(os.path.join("/etc", name))
        if not os.path.exists(target):
            print(f"SKIP: /etc/{name} leads nowhere")
            sys.exit(77)
        subprocess.run(["mount", "--bind", os.path.join(work, name), target], check=True)

    failures = []
    cases = [
        ("answers", "DNS:big.test:big.test:10.7.7.7:none:none"),
        ("silent", "ERR:big.test:DNS temporaneous fault,try again"),
        ("trickles", "ERR:big.test:DNS temporaneous fault,try again"),
        ("never connects", "ERR:big.test:DNS temporaneous fault,try again"),
    ]
    for mode, want in cases:
        server = subprocess.Popen([sys.executable, HERE, "--serve", mode], stdout=subprocess.PIPE, text=True)
        try:
            if server.stdout.readline().strip() != "ready":
                failures.append(f"{mode}: the name server did not start")
                continue
            try:
                got = subprocess.run([dnsask, "big.test"], capture_output=True, text=True, timeout=LIMIT)
            except subprocess.TimeoutExpired:
                failures.append(f"{mode}: dnsask still waiting after {LIMIT} s")
                continue
            if (got.returncode, got.stdout) != (0, want + "\n"):
                failures.append(f"{mode}: status {got.returncode}, {got.stdout!r} {got.stderr!r}, want {want!r}")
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
    outside()
