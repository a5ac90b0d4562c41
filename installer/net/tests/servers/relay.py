#!/usr/bin/env python3
"""A TCP relay whose accept queue is full at first, so that a client's
connect through it takes time (see listener.py; the clients are in another
network); every connection is then passed on to the target.

    relay.py ADDRESS PORT TARGET-ADDRESS TARGET-PORT [--full-queue SECONDS]

Prints "port N" once it listens."""

import argparse
import socket
import threading

from listener import empty_queue_later, listen, listen_full


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("port", type=int)
    parser.add_argument("target_address")
    parser.add_argument("target_port", type=int)
    parser.add_argument("--full-queue", type=float)
    args = parser.parse_args()
    if args.full_queue is None:
        listener = listen(args.address, args.port)
    else:
        listener, filler = listen_full(args.address, args.port)
        # Its clients connect from another network (namespace).
        empty_queue_later(listener, filler, args.full_queue, client_elsewhere=True)
    while True:
        client, _ = listener.accept()
        target = socket.create_connection((args.target_address, args.target_port))
        threading.Thread(target=pump, args=(client, target), daemon=True).start()
        threading.Thread(target=pump, args=(target, client), daemon=True).start()


if __name__ == "__main__":
    main()
