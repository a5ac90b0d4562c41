#!/usr/bin/env python3
"""A scripted FTP server on loopback for the client's tests: it serves the
files below a directory in passive mode and can misbehave on request.

    ftp_server.py ROOT LOG [--greeting TEXT] [--pasv TEXT] [--long-reply N]
                           [--stall-greeting] [--stall-data] [--retr-code CODE]
                           [--close-after-226] [--cut-first] [--abort-first]
                           [--short-first] [--state-size] [--address A]
                           [--port N] [--trickle-greeting] [--full-queue SECONDS]
                           [--full-data-queue SECONDS]

It prints "port N" on standard output once it listens and writes every
command line it receives to LOG. --greeting replaces the greeting (use \\n
between its lines; each line is sent with CR LF); --pasv replaces the text
of the PASV reply, where {h} and {p} stand for the data address and port in
the comma form; --long-reply sends a reply line of N characters before the
greeting's last line; --stall-greeting sends nothing after accepting;
--stall-data sends part of a file and then nothing; --retr-code answers RETR
with that code; --close-after-226 hangs up the control connection right
after a whole file; --cut-first sends half of the first file only, then
"421" and hangs up both connections (later files are whole);
--abort-first sends half of the first file, closes the data connection and
answers "426" on the control connection, which stays (later files are whole);
--short-first sends half of the first file and then "226" as if it were
whole; --state-size names the file's size in the "150" reply, as
"(N bytes)";
--trickle-greeting sends a "220-" line every second and never the last one.
--full-queue and --full-data-queue keep the accept queue of the control
listener, or of each data listener, full until a client's connection request
has waited SECONDS (a negative number: for ever), so that its connect takes
that long. --address and --port choose where it listens (127.0.0.1, any
free port); the PASV reply names the address of the control connection. One
client at a time, until killed."""

import argparse
import os
import socket
import sys
import time

from listener import empty_queue_later, fill_queue, listen, listen_full, open_log


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("log")
    parser.add_argument("--greeting", default="220 scripted server ready")
    parser.add_argument("--pasv", default="227 Entering Passive Mode ({h},{p}).")
    parser.add_argument("--long-reply", type=int, default=0)
    parser.add_argument("--stall-greeting", action="store_true")
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--retr-code", default="")
    parser.add_argument("--close-after-226", action="store_true")
    parser.add_argument("--cut-first", action="store_true")
    parser.add_argument("--abort-first", action="store_true")
    parser.add_argument("--short-first", action="store_true")
    parser.add_argument("--state-size", action="store_true")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--trickle-greeting", action="store_true")
    parser.add_argument("--full-queue", type=float)
    parser.add_argument("--full-data-queue", type=float)
    args = parser.parse_args()
    args.cuts_left = 1 if args.cut_first else 0
    args.halves_left = 1 if args.abort_first or args.short_first else 0

    if args.full_queue is None:
        listener = listen(args.address, args.port)
    else:
        listener, filler = listen_full(args.address, args.port)
        empty_queue_later(listener, filler, args.full_queue)
    log = open_log(args.log)
    while True:
        control, _ = listener.accept()
        log.write("CONNECT\n")
        try:
            serve(control, args, log)
        except (BrokenPipeError, ConnectionResetError):
            pass
        control.close()


def send(sock, text):
    sock.sendall(text.encode("latin-1") + b"\r\n")


def serve(control, args, log):
    if args.stall_greeting:
        control.recv(1)  # until the client gives up
        return
    if args.trickle_greeting:
        while True:
            send(control, "220-still greeting you")
            time.sleep(1)
    lines = args.greeting.split("\\n")
    for line in lines[:-1]:
        send(control, line)
    if args.long_reply:
        send(control, "x" * args.long_reply)
    send(control, lines[-1])
    data_listener = None
    stream = control.makefile("rb")
    while True:
        raw = stream.readline()
        if not raw:
            return
        line = raw.rstrip(b"\r\n").decode("latin-1")
        # The abort arrives as telnet bytes before the command word.
        command = line.lstrip("\xff\xf4\xf2")
        log.write(command + "\n")
        word, _, argument = command.partition(" ")
        word = word.upper()
        if word == "USER":
            send(control, "331 Please specify the password.")
        elif word == "PASS":
            send(control, "230 Login successful.")
        elif word == "TYPE":
            send(control, "200 Switching to Binary mode.")
        elif word == "PASV":
            here = control.getsockname()[0]
            data_listener = socket.socket()
            data_listener.bind((here, 0))
            if args.full_data_queue is None:
                data_listener.listen(1)
            else:
                filler = fill_queue(data_listener)
            port = data_listener.getsockname()[1]
            send(control, args.pasv.format(h=here.replace(".", ","),
                                           p="%d,%d" % (port // 256, port % 256)))
            if args.full_data_queue is not None:
                empty_queue_later(data_listener, filler, args.full_data_queue)
        elif word == "RETR":
            if args.retr_code:
                send(control, args.retr_code + " scripted answer")
                continue
            path = os.path.join(args.root, argument.lstrip("/"))
            if not os.path.isfile(path) or data_listener is None:
                send(control, "550 Failed to open file.")
                continue
            data, _ = data_listener.accept()
            data_listener.close()
            data_listener = None
            with open(path, "rb") as f:
                content = f.read()
            size = " for %s (%d bytes)" % (argument, len(content)) if args.state_size else ""
            send(control, "150 Opening BINARY mode data connection%s." % size)
            if args.stall_data:
                data.sendall(content[: len(content) // 2])
                data.recv(1)  # until the client gives up
            elif args.cuts_left:
                args.cuts_left -= 1
                data.sendall(content[: len(content) // 2])
                send(control, "421 Timeout.")
                data.close()
                return
            elif args.halves_left:
                args.halves_left -= 1
                data.sendall(content[: len(content) // 2])
                data.close()
                if args.abort_first:
                    send(control, "426 Connection closed; transfer aborted.")
                    continue
            else:
                data.sendall(content)
            data.close()
            send(control, "226 Transfer complete.")
            if args.close_after_226:
                return
        elif word == "ABOR":
            send(control, "225 No transfer to ABOR.")
        elif word == "QUIT":
            send(control, "221 Goodbye.")
            return
        else:
            send(control, "500 Unknown command.")


if __name__ == "__main__":
    sys.exit(main())
