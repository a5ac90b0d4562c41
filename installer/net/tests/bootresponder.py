#!/usr/bin/env python3
"""A BOOTP/DHCP server that answers the way a scenario says, for what a
real server will not send: replies without the server identifier or the
lease time, replies for someone else, damaged and short datagrams, floods,
odd options. It hears requests on UDP port 67 of its interface and sends
every reply as a whole IP datagram through a packet socket, so that it can
make each header as wrong as the scenario wants.

  bootresponder.py --interface srv0 --log FILE --ready FILE SCENARIO

Each request is logged as "request <type> xid=<hex>" (type: discover,
request, bootp).
"""
import argparse
import socket
import struct
import threading
import time

SERVER = bytes([10, 77, 0, 1])
OFFERED = bytes([10, 77, 0, 7])
COOKIE = bytes([99, 130, 83, 99])
ETH_P_IP = 0x0800


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def ip_udp(payload, proto=17, sport=67, dport=68, bad_checksum=False, claim=None):
    """An IPv4 datagram around a UDP datagram; `claim` overrides the IP
    total length."""
    udp = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    total = claim if claim is not None else 20 + len(udp)
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, total, 0, 0, 64, proto, 0, SERVER,
                         b"\xff\xff\xff\xff")
    value = checksum(header)
    if bad_checksum:
        value ^= 0x5A5A
    header = header[:10] + struct.pack("!H", value) + header[12:]
    return header + udp


def option(code, data):
    return bytes([code, len(data)]) + data


def reply(request, options, xid=None, chaddr=None, file=b"", siaddr=b"\0\0\0\0", end=True,
          size=576):
    """A reply packet, padded to `size` bytes (None: as long as its options)."""
    xid = request["xid"] if xid is None else xid
    chaddr = request["chaddr"] if chaddr is None else chaddr
    head = struct.pack("!BBBBIHH4s4s4s4s16s64s128s", 2, 1, 6, 0, xid, 0, 0, b"\0" * 4, OFFERED,
                       siaddr, b"\0" * 4, chaddr, b"", file)
    body = COOKIE + b"".join(options) + (b"\xff" if end else b"")
    packet = head + body
    if size is not None and len(packet) < size:
        packet += b"\0" * (size - len(packet))
    return packet


def standard(kind, lease=True, server_id=True):
    opts = [option(53, bytes([kind]))]
    if server_id:
        opts.append(option(54, SERVER))
    if lease:
        opts.append(option(51, struct.pack("!I", 3600)))
    opts += [option(1, bytes([255, 255, 255, 0])), option(3, SERVER),
             option(6, SERVER + bytes([10, 77, 0, 2]))]
    return opts


def answer_for(request):
    """The good answer to a request: OFFER, ACK, or a plain BOOTP reply."""
    if request["type"] == "discover":
        return standard(2)
    if request["type"] == "request":
        return standard(5)
    return [option(1, bytes([255, 255, 255, 0])), option(3, SERVER)]


def junk(request):
    """Datagrams the client must read and drop."""
    good = reply(request, answer_for(request))
    other = bytearray(good)
    other[4] ^= 0xFF
    wrong_xid = bytes(other)
    stranger = reply(request, answer_for(request), chaddr=b"\x02\x99\x99\x99\x99\x99")
    wrong_type = reply(request, [option(53, bytes([6]))] + standard(5)[1:])
    not_reply = bytearray(good)
    not_reply[0] = 1
    bad_cookie = bytearray(good)
    bad_cookie[236] = 0
    return [
        ip_udp(wrong_xid),
        ip_udp(stranger),
        ip_udp(wrong_type) if request["type"] != "bootp" else ip_udp(wrong_xid),
        ip_udp(bytes(not_reply)),
        ip_udp(bytes(bad_cookie)),
        ip_udp(good, bad_checksum=True),
        ip_udp(good, proto=6),
        ip_udp(good, sport=68, dport=67),
        ip_udp(good, dport=69),
        ip_udp(good, claim=20 + 8 + len(good) + 100),
        ip_udp(b"")[:27],
        ip_udp(b"")[:20],
        b"\x45",
    ]


class Responder:
    def __init__(self, interface, log):
        self.interface = interface
        self.log = log
        self.sender = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_IP))
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE,
                                 interface.encode())
        self.listener.bind(("0.0.0.0", 67))

    def send(self, datagram, mac):
        self.await_link()
        self.sender.sendto(datagram, (self.interface, ETH_P_IP, 0, 0, mac))

    def await_link(self):
        """The client takes its interface down and up before each run; until
        the kernel has seen the link come back on this end too, what it sends
        here is dropped. Up to 3 s (a ready link ends the wait at once)."""
        path = "/sys/class/net/%s/operstate" % self.interface
        for _ in range(300):
            with open(path) as f:
                if f.read().strip() == "up":
                    return
            time.sleep(0.01)

    def requests(self):
        while True:
            data, _ = self.listener.recvfrom(2048)
            if len(data) < 240:
                continue
            xid, = struct.unpack("!I", data[4:8])
            chaddr = data[28:44]
            kind = "bootp"
            at = 240
            while at < len(data) and data[at] != 255:
                if data[at] == 0:
                    at += 1
                    continue
                if at + 1 >= len(data):
                    break
                if data[at] == 53 and data[at + 1] >= 1 and at + 2 < len(data):
                    kind = {1: "discover", 3: "request"}.get(data[at + 2], "other")
                at += 2 + data[at + 1]
            with open(self.log, "a") as f:
                f.write("request %s xid=%08x\n" % (kind, xid))
            yield {"xid": xid, "chaddr": chaddr, "mac": chaddr[:6], "type": kind}


def run(scenario, responder):
    flooding = threading.Event()

    def flood(request, seconds):
        end = time.monotonic() + seconds
        datagrams = junk(request)
        while time.monotonic() < end and flooding.is_set():
            for d in datagrams:
                responder.send(d, request["mac"])
            time.sleep(0.001)

    for request in responder.requests():
        mac = request["mac"]
        good = answer_for(request)
        if scenario == "silent":
            continue
        if scenario == "no-server-id" and request["type"] == "discover":
            responder.send(ip_udp(reply(request, standard(2, server_id=False))), mac)
        elif scenario == "no-lease" and request["type"] == "request":
            responder.send(ip_udp(reply(request, standard(5, lease=False))), mac)
        elif scenario == "noise-then-good":
            for d in junk(request):
                responder.send(d, mac)
            responder.send(ip_udp(reply(request, good)), mac)
        elif scenario == "flood":
            flooding.set()
            threading.Thread(target=flood, args=(request, 20), daemon=True).start()
        elif scenario == "flood-then-good":
            flooding.set()
            flood(request, 1.5)
            flooding.clear()
            responder.send(ip_udp(reply(request, good)), mac)
        elif scenario == "bootp-typed-first":
            # A BOOTP client takes no reply that names a DHCP message type.
            responder.send(ip_udp(reply(request, standard(2))), mac)
            responder.send(ip_udp(reply(request, good)), mac)
        elif scenario == "stale-bytes":
            # A long datagram for someone else, then a short answer whose
            # options run to its end without an end marker.
            stale = [option(0, b"")[:1] * 60, option(12, b"stale-host"),
                     option(6, bytes([10, 9, 9, 9]))]
            responder.send(ip_udp(reply(request, good + stale, xid=request["xid"] ^ 1)), mac)
            short = reply(request, good, end=False, size=None)
            responder.send(ip_udp(short), mac)
        elif scenario == "odd-options":
            options = [option(53, bytes([5 if request["type"] == "request" else 2])),
                       option(54, SERVER), option(51, struct.pack("!I", 3600)),
                       option(1, bytes([255, 255])),          # short: ignored
                       option(3, bytes([10, 77, 0])),         # short: ignored
                       option(28, bytes([10, 77])),           # short: ignored
                       option(6, b"".join(bytes([10, 77, 0, n]) for n in (1, 2, 3, 4))),
                       option(12, b"evil\nGATEWAY=6.6.6.6"),
                       option(15, b"lab.test\0junk"),
                       option(52, bytes([1]))]
            responder.send(ip_udp(reply(request, options, file=b"k" * 128,
                                        siaddr=bytes([10, 77, 0, 3]))), mac)
        elif scenario == "empty-type-first":
            # A message type of no length (before the real one, unless BOOTP).
            responder.send(ip_udp(reply(request, [option(53, b"")] + good)), mac)
        elif scenario == "router-outside":
            # A router the leased network cannot reach.
            options = [o for o in good if o[0] != 3] + [option(3, bytes([10, 99, 0, 1]))]
            responder.send(ip_udp(reply(request, options)), mac)
        elif scenario == "no-netmask":
            options = [o for o in good if o[0] != 1]
            responder.send(ip_udp(reply(request, options)), mac)
        else:
            responder.send(ip_udp(reply(request, good)), mac)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interface", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("scenario")
    args = parser.parse_args()
    responder = Responder(args.interface, args.log)
    open(args.ready, "w").close()
    run(args.scenario, responder)


if __name__ == "__main__":
    main()
