#!/usr/bin/env python3
"""dnsask with a long search list, against a name server of the test's own
on the loopback device of a network namespace of the test's own (resolver
files replaced by bind mounts in a private mount namespace). Needs root.

The resolver tries every name of its search list, however many there are;
dnsask's bound on the lookup must count them all. The server answers each
question after half the resolver's time-out, so a lookup that reaches the
last of 24 search names takes longer than a bound that counted only the six
names the resolver's state holds, and well within one that counts all. The
list comes from resolv.conf ("file") or from LOCALDOMAIN ("localdomain")."""
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nameserver_box import enter, question_name, reply, use_resolver  # noqa: E402

HERE = os.path.abspath(__file__)
DOMAINS = [f"d{i}.test" for i in range(1, 25)]
FOUND = "host." + DOMAINS[-1]
# Half the resolver's time-out of 1 s: late enough that 24 answers outlast
# the six-name bound (8 s), early enough that a loaded machine still
# answers within the time-out.
DELAY = 0.5
# Only a hang runs into it.
LIMIT = 300


def serve():
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 53))
    log = open(sys.argv[3], "a", buffering=1)

    def answer(query, peer):
        time.sleep(DELAY)
        name = question_name(query)
        log.write(name + "\n")
        udp.sendto(reply(query, address="10.8.8.8") if name == FOUND else reply(query, rcode=3), peer)

    print("ready", flush=True)
    while True:
        query, peer = udp.recvfrom(4096)
        threading.Thread(target=answer, args=(query, peer), daemon=True).start()


def inside(source):
    dnsask = os.path.join(os.environ.get("QN_BIN") or sys.exit("QN_BIN is not set"), "dnsask")
    env = dict(os.environ)
    conf = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"
    if source == "file":
        conf += "search " + " ".join(DOMAINS) + "\n"
        env.pop("LOCALDOMAIN", None)
    else:
        conf += "search other.test\n"
        env["LOCALDOMAIN"] = " ".join(DOMAINS)
    work = use_resolver(conf)
    log = os.path.join(work, "questions")
    want = f"DNS:host:{FOUND}:10.8.8.8:none:none\n"
    server = subprocess.Popen([sys.executable, HERE, "--serve", source, log], stdout=subprocess.PIPE, text=True)
    failure = None
    try:
        if server.stdout.readline().strip() != "ready":
            failure = "the name server did not start"
        else:
            try:
                got = subprocess.run([dnsask, "host"], capture_output=True, text=True, timeout=LIMIT, env=env)
                if (got.returncode, got.stdout) != (0, want):
                    failure = f"status {got.returncode}, {got.stdout!r} {got.stderr!r}, want {want!r}"
            except subprocess.TimeoutExpired:
                failure = f"dnsask still waiting after {LIMIT} s"
    finally:
        server.kill()
        server.wait()
    if failure:
        print(f"FAIL: {source}: {failure}")
        with open(log) as f:
            print("--- questions the server answered\n" + f.read())
    subprocess.run(["rm", "-rf", work])
    print(f"dnsask with {len(DOMAINS)} search names from {source}: {'failed' if failure else 'passed'}")
    sys.exit(1 if failure else 0)


if len(sys.argv) > 3 and sys.argv[1] == "--serve":
    serve()
elif len(sys.argv) > 2 and sys.argv[1] == "--inside":
    inside(sys.argv[2])
elif len(sys.argv) > 1 and sys.argv[1] in ("file", "localdomain"):
    enter(HERE, [sys.argv[1]])
else:
    sys.exit("usage: dnsask_search.py file|localdomain")
