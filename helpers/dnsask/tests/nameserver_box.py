"""What the dnsask tests with a name server of their own share: network and
mount namespaces of the test's own, the resolver files replaced by bind
mounts inside them, and the pieces of a DNS answer."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile


def enter(script, args):
    """Runs `script` again with "--inside" and `args` in network and mount
    namespaces of its own; skips the test (status 77) where it cannot."""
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
                          sys.executable, os.path.abspath(script), "--inside"] + list(args))


def use_resolver(resolv_conf):
    """Inside the namespaces: the loopback device up, only DNS for host names
    and `resolv_conf` as the resolver's file. Returns the directory that
    holds the files; the caller removes it."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="qn-dnsask-")
    files = {
        "resolv.conf": resolv_conf,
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
    return work


def question_end(query):
    at = 12
    while query[at]:
        at += 1 + query[at]
    return at + 5


def question_name(query):
    labels, at = [], 12
    while query[at]:
        labels.append(query[at + 1:at + 1 + query[at]].decode("ascii", "replace"))
        at += 1 + query[at]
    return ".".join(labels)


def reply(query, truncated=False, address=None, rcode=0):
    """The answer to `query`: one A record of `address`, or none (with the
    response code `rcode`, 3 for a name that does not exist)."""
    end = question_end(query)
    flags = 0x8180 | (0x0200 if truncated else 0) | rcode
    count = 1 if address else 0
    head = query[:2] + struct.pack(">HHHHH", flags, 1, count, 0, 0)
    body = query[12:end]
    if address:
        body += struct.pack(">HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton(address)
    return head + body
