#!/usr/bin/env python3
"""voxlink end to end: two instances linked over loopback and steered by
signals, speech through the stand-in sound device compared by signal-to-noise
ratio; scripted TCP peers for the stream rules and the failure paths."""
import array
import contextlib
import math
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.environ.get("QN_BIN") or sys.exit("QN_BIN is not set")
VOXLINK = os.path.join(BIN, "voxlink")
PACKET = 512
SAMPLES = 1024
MAX_RECEIVED = 32768
failures = []
work = tempfile.mkdtemp(prefix="qn-voxlink-")


def fail(text):
    failures.append(text)
    print("FAIL:", text, flush=True)


def expect(cond, text):
    if not cond:
        fail(text)
    return cond


class Voxlink:
    """One voxlink process on the stand-in device, its status lines collected."""

    def __init__(self, args, name, input_file=None, env_extra=None):
        self.name = name
        self.output = os.path.join(work, name + ".out.raw")
        env = dict(os.environ, QN_DSP_BACKEND="file", QN_DSP_OUTPUT=self.output)
        env.pop("QN_DSP_INPUT", None)
        env.pop("QN_DSP_REFUSE", None)
        if input_file:
            env["QN_DSP_INPUT"] = input_file
        env.update(env_extra or {})
        self.proc = subprocess.Popen([VOXLINK] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, env=env)
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.cond:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)  # end of output
            self.cond.notify_all()

    def wait_line(self, pred, timeout=10, start=0):
        """Index of the first line from `start` on that satisfies pred, or None."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if self.lines[i] is not None and pred(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0 or (self.lines and self.lines[-1] is None):
                    return None
                self.cond.wait(left)

    def count(self, text):
        with self.cond:
            return sum(1 for line in self.lines if line == text)

    def status_lines(self):
        with self.cond:
            return [line for line in self.lines if line is not None and not line.startswith("V")]

    def signal(self, sig):
        self.proc.send_signal(sig)

    def finish(self, timeout=15):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
            fail(f"{self.name}: did not exit; lines {self.status_lines()[-8:]}")
        self.reader.join(5)
        return code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.reader.join(5)

    def port(self):
        i = self.wait_line(lambda l: l.startswith("L"))
        if i is None:
            raise RuntimeError(f"{self.name}: no port line: {self.lines}")
        return int(self.lines[i][1:])


def read_samples(path):
    data = array.array("h")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    if sys.byteorder != "little":
        data.byteswap()
    return data


def write_samples(path, samples):
    data = array.array("h", samples)
    if sys.byteorder != "little":
        data.byteswap()
    with open(path, "wb") as f:
        f.write(data.tobytes())


# IMA ADPCM that restarts with every packet keeps about 15 to 20 dB of this
# speech; a lost, repeated or misplaced packet brings the ratio near 0 dB.
MIN_SNR_DB = 12


def snr_db(reference, received):
    signal_power = sum(x * x for x in reference)
    noise_power = sum((a - b) ** 2 for a, b in zip(reference, received))
    return 10 * math.log10(signal_power / max(noise_power, 1))


def make_speech(name, text, seconds):
    """Speech at 8000 samples a second with a little noise, so that no
    packet starts with 12 samples of exact silence; padded to `seconds`."""
    wav = os.path.join(work, name + ".wav")
    raw = os.path.join(work, name + ".8k.raw")
    subprocess.run(["espeak-ng", "-s", "160", "-w", wav, text], check=True, capture_output=True)
    subprocess.run(["sox", wav, "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw],
                   check=True, capture_output=True)
    speech = list(read_samples(raw))
    need = int(seconds * 8000)
    while len(speech) < need:
        speech += speech
    rng = random.Random(name)
    out = [max(-32768, min(32767, s + int(rng.gauss(0, 24)) or 1)) for s in speech[:need]]
    path = os.path.join(work, name + ".input.raw")
    write_samples(path, out)
    return path, out


def voice_packet_bytes(rng):
    return bytes([rng.randrange(1, 256)]) + bytes(rng.randrange(256) for _ in range(PACKET - 1))


def scripted_peer():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    return server, server.getsockname()[1]


@contextlib.contextmanager
def scripted_link(name, input_file=None):
    """voxlink connected to a peer that the test plays itself."""
    server, port = scripted_peer()
    vox = Voxlink(["127.0.0.1", str(port)], name, input_file)
    try:
        yield vox, connected(server, vox)
    finally:
        vox.stop()


def connected(server, vox, timeout=10):
    server.settimeout(timeout)
    conn, _ = server.accept()
    server.close()
    expect(vox.wait_line(lambda l: l.startswith("C")) is not None, f"{vox.name}: no C line")
    return conn


def recv_exact(conn, n, timeout=10):
    conn.settimeout(timeout)
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def waiting_bytes(conn):
    """What voxlink has sent the peer and the peer not yet read, or None."""
    conn.setblocking(False)
    try:
        return conn.recv(PACKET)
    except BlockingIOError:
        return None
    finally:
        conn.setblocking(True)


def check_exit(vox, code, last_error):
    got = vox.finish()
    errors = [line for line in vox.status_lines() if line.startswith("E")]
    expect(got == code and errors and errors[-1] == last_error,
           f"{vox.name}: exit {got}, E lines {errors}, want {code} {last_error!r}")


def linked_pair(listener_name, listener_input, talker_name, talker_input):
    """A listening instance and one connected to it, both past their C lines."""
    a = Voxlink(["listen"], listener_name, listener_input)
    expect(a.wait_line(lambda l: l == "MPreparing to listen...") is not None, f"{a.name}: no listen message")
    b = Voxlink(["127.0.0.1", str(a.port())], talker_name, talker_input)
    expect(b.wait_line(lambda l: l in ("CConnected (was blocking)", "CConnected (was select)")) is not None,
           f"{b.name}: no connected line: {b.lines}")
    expect(a.wait_line(lambda l: l.startswith("CConnected to 127.0.0.1 on port ")) is not None,
           f"{a.name}: no connected line: {a.lines}")
    return a, b


def talk_burst(talker, seconds):
    """Talk for `seconds`; returns the time that really passed between the
    two signals, which a loaded machine may stretch."""
    begun = time.monotonic()
    talker.signal(signal.SIGUSR1)
    time.sleep(seconds)
    talker.signal(signal.SIGUSR2)
    return time.monotonic() - begun


def burst_packets_ok(packets, seconds, elapsed):
    """One packet for every 128 ms talked, the one being recorded when the
    listen signal comes included; a little slack for the device's opening."""
    return round(seconds / 0.128) - 2 <= packets <= int(elapsed / 0.128) + 3


def talk(talker, listener, seconds):
    """The talker talks for `seconds`; returns the index of the listener's
    next "I" line once that playback has ended, all it has played, and how
    long the talk really lasted."""
    start = len(listener.lines)
    elapsed = talk_burst(talker, seconds)
    i = listener.wait_line(lambda l: l == "I", 10, start)
    expect(i is not None and listener.wait_line(lambda l: l == "U", 15, i) is not None,
           f"{listener.name}: no playback: {listener.status_lines()}")
    return i, read_samples(listener.output), elapsed


def two_instances_talk():
    """B talks to A, then A to B; the audio is compared with what was spoken."""
    b_input, b_spoken = make_speech("b", "Quenrith voice link. Testing one two three four five six.", 4.0)
    a_input, a_spoken = make_speech("a", "Answer from the listening side, over.", 3.0)
    a, b = linked_pair("a", a_input, "b", b_input)
    try:
        time.sleep(0.3)
        for talker, listener, seconds, spoken in ((b, a, 2.2, b_spoken), (a, b, 1.0, a_spoken)):
            i, heard, elapsed = talk(talker, listener, seconds)
            packets = len(heard) // SAMPLES
            expect(len(heard) % SAMPLES == 0 and burst_packets_ok(packets, seconds, elapsed),
                   f"{listener.name} heard {packets} packets for {seconds} s ({elapsed:.2f} s)")
            snr = snr_db(spoken[:len(heard)], heard)
            print(f"{talker.name} to {listener.name}: {packets} packets, SNR {snr:.1f} dB", flush=True)
            expect(snr > MIN_SNR_DB, f"{talker.name} to {listener.name}: SNR {snr:.1f} dB")
            expect(i is not None and listener.wait_line(lambda l: l.startswith("V"), 1, i) is not None,
                   f"{listener.name}: no V lines")
        expect(a.proc.poll() is None and b.proc.poll() is None, "an instance ended")
    finally:
        a.stop()
        b.stop()


def silence_ends_message():
    """A packet that starts with 12 samples of exact silence ends the message."""
    rng = random.Random(3)
    spoken = [int(3000 * math.sin(i * 0.07)) + rng.randrange(-30, 31) or 1 for i in range(SAMPLES * 12)]
    for k in range(12):
        spoken[3 * SAMPLES + k] = 0
    path = os.path.join(work, "silence.input.raw")
    write_samples(path, spoken)
    a, b = linked_pair("silence-a", None, "silence-b", path)
    try:
        first, _, _ = talk(b, a, 1.0)
        second = first is not None and a.wait_line(lambda l: l == "I", 10, first + 1)
        expect(second, f"silence-a: want two playbacks, lines {a.status_lines()}")
        if second:
            expect(a.wait_line(lambda l: l == "U", 10, second) is not None, "silence-a: second playback open")
        heard = read_samples(a.output)
        packets = len(heard) // SAMPLES
        expect(packets >= 5, f"silence-a heard {packets} packets")
        # Packets 0-2, then 4 on: packet 3 became the end of the first message.
        expected = spoken[:3 * SAMPLES] + spoken[4 * SAMPLES:(packets + 1) * SAMPLES]
        snr = snr_db(expected, heard)
        expect(snr > MIN_SNR_DB, f"silence rule: SNR {snr:.1f} dB against the stream without packet 3")
        whole = snr_db(spoken[:packets * SAMPLES], heard)
        print(f"silence rule: {packets} packets, SNR {snr:.1f} dB without packet 3, {whole:.1f} dB with it",
              flush=True)
        expect(whole < 5, f"silence rule: packet 3 was played ({whole:.1f} dB)")
    finally:
        a.stop()
        b.stop()


def scripted_peers():
    rng = random.Random(5)

    # Two complete messages waiting: two playbacks, each framed by I and U.
    with scripted_link("two-messages") as (vox, conn):
        conn.sendall(voice_packet_bytes(rng) + voice_packet_bytes(rng) + bytes(PACKET) +
                     voice_packet_bytes(rng) + bytes(PACKET))
        first = vox.wait_line(lambda l: l == "U", 10)
        second = first is not None and vox.wait_line(lambda l: l == "U", 10, first + 1)
        expect(second, f"two-messages: {vox.status_lines()}")
        framing = [l for l in vox.status_lines() if l in ("I", "U")]
        expect(framing == ["I", "U", "I", "U"], f"two-messages framing {framing}")
        expect(os.path.getsize(vox.output) == 3 * 2 * SAMPLES, "two-messages: 3 packets played")
        expect(vox.wait_line(lambda l: l == "V0", 2) is not None, "two-messages: no V0 after playing")

        # Talk signal during a playback is ignored. The message plays for 3 s,
        # so the signal lands inside it even when this side is slow to send it.
        conn.sendall(b"".join(voice_packet_bytes(rng) for _ in range(24)) + bytes(PACKET))
        start = vox.wait_line(lambda l: l == "I", 10, second + 1)
        vox.signal(signal.SIGUSR1)
        expect(start is not None and vox.wait_line(lambda l: l == "U", 10, start) is not None,
               "ignored-talk: no playback")
        time.sleep(0.7)
        stray = waiting_bytes(conn)
        expect(stray is None, f"talk signal during playback was obeyed ({len(stray or b'')} bytes sent)")

        conn.close()
        check_exit(vox, 255, "ERemote end closed connection")

    # Packet count of a one-second burst of sound, and its end packet.
    tone = os.path.join(work, "tone.raw")
    write_samples(tone, [int(2000 * math.sin(i * 0.3)) + (i % 3) + 1 for i in range(8000 * 3)])
    with scripted_link("burst", tone) as (vox, conn):
        elapsed = talk_burst(vox, 1.0)
        voice = 0
        while True:
            packet = recv_exact(conn, PACKET)
            if len(packet) < PACKET:
                fail("burst: stream ended early")
                break
            if packet[:6] == bytes(6):
                expect(packet == bytes(PACKET), "burst: end packet not all zero")
                break
            voice += 1
        expect(burst_packets_ok(voice, 1.0, elapsed), f"burst: {voice} packets for one second ({elapsed:.2f} s)")
        conn.close()
        check_exit(vox, 255, "ERemote end closed connection")

    # The peer closes during a playback: the message is played to its end.
    with scripted_link("close-in-playback") as (vox, conn):
        conn.sendall(b"".join(voice_packet_bytes(rng) for _ in range(10)) + bytes(PACKET))
        conn.close()
        check_exit(vox, 255, "EPlayback complete : Exiting.")
        lines = vox.status_lines()
        expect("ERemote end closed connection" in lines and lines.index("I") <
               lines.index("ERemote end closed connection"), f"close-in-playback: {lines}")
        expect("U" not in lines, "close-in-playback: U after a failed playback")
        expect(os.path.getsize(vox.output) == 10 * 2 * SAMPLES, "close-in-playback: message cut short")

    # A peer that never ends its message cannot make voxlink hold it all.
    with scripted_link("flood") as (vox, conn):
        block = b"".join(voice_packet_bytes(rng) for _ in range(64))
        try:
            for _ in range(MAX_RECEIVED // 64 + 2):
                conn.sendall(block)
        except OSError:
            pass
        check_exit(vox, 255, "EConnection terminated (receive queue full)")
        expect(vox.count(f"V{MAX_RECEIVED}") == 1, "flood: queue did not fill to its bound")
        conn.close()

    # A talk signal sent before the connection stands is kept.
    vox = Voxlink(["listen"], "early-talk", tone)
    try:
        port = vox.port()
        vox.signal(signal.SIGUSR1)
        client = socket.create_connection(("127.0.0.1", port))
        packet = recv_exact(client, PACKET, 5)
        expect(len(packet) == PACKET and packet[:6] != bytes(6), "early talk signal was lost")
        client.close()
    finally:
        vox.stop()

    # The peer resets while voxlink talks.
    with scripted_link("reset", tone) as (vox, conn):
        vox.signal(signal.SIGUSR1)
        recv_exact(conn, PACKET)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        conn.close()
        got = vox.finish()
        errors = [l for l in vox.status_lines() if l.startswith("E")]
        expect(got == 255 and errors and errors[-1] in ("ECan't write to socket , connection lost",
                                                       "EConnection terminated (socket error)"),
               f"reset: {got} {errors}")


def command_lines_and_devices():
    for args in ([], ["127.0.0.1"], ["1.2.3", "80"], ["127.0.0.1", "0"], ["127.0.0.1", "70000"],
                 ["127.0.0.1", "8x"], ["127.0.0.1", "-1"], ["listen", "x"], ["localhost", "80"],
                 ["127.0.0.1", "80", "x"]):
        vox = Voxlink(args, "args")
        check_exit(vox, 255, "EBad arguments")
        expect(vox.status_lines() == ["EBad arguments"], f"args {args}: {vox.status_lines()}")
    vox = Voxlink(["LISTEN"], "caps")
    expect(vox.port() > 0, "LISTEN gave no port")
    vox.stop()

    server, port = scripted_peer()
    server.close()
    vox = Voxlink(["127.0.0.1", str(port)], "refused")
    check_exit(vox, 255, "EConnection refused")

    steps = [("open", "Unable to open /dev/dsp"), ("fragment", "Unable to set fragment size"),
             ("format", "Unsupported format"), ("channels", "Unsupported channels number"),
             ("rate", "Unsupported sample rate")]
    for step, text in steps:
        vox = Voxlink(["listen"], "refuse-read", env_extra={"QN_DSP_REFUSE": "read:" + step})
        check_exit(vox, 255, "EopenSoundCardForReading : " + text)
        vox = Voxlink(["listen"], "refuse-write", env_extra={"QN_DSP_REFUSE": "write:" + step})
        client = socket.create_connection(("127.0.0.1", vox.port()))
        check_exit(vox, 255, "EopenSoundCardForWriting : " + text)
        client.close()

    # The device fails in the middle of talking, or of playing a message.
    vox = Voxlink(["listen"], "read-fails", env_extra={"QN_DSP_REFUSE": "read"})
    client = socket.create_connection(("127.0.0.1", vox.port()))
    vox.wait_line(lambda l: l.startswith("C"))
    vox.signal(signal.SIGUSR1)
    check_exit(vox, 255, "EUnable to read from /dev/dsp")
    client.close()
    vox = Voxlink(["listen"], "write-fails", env_extra={"QN_DSP_REFUSE": "write"})
    client = socket.create_connection(("127.0.0.1", vox.port()))
    client.sendall(b"".join(voice_packet_bytes(random.Random(9)) for _ in range(3)) + bytes(PACKET))
    check_exit(vox, 255, "EPlayback complete : Exiting.")
    expect([l for l in vox.status_lines() if l.startswith("E")] ==
           ["EUnable to write to /dev/dsp", "EPlayback complete : Exiting."], f"write-fails: {vox.status_lines()}")
    client.close()

    # The stand-in never plays into the recording it reads, by its own name or
    # through a link: refused when the device is first tried, the file untouched.
    recording = os.path.join(work, "recording.raw")
    write_samples(recording, [100, -100] * 4096)
    before = open(recording, "rb").read()
    os.symlink(recording, os.path.join(work, "recording-link.raw"))
    for output in (recording, os.path.join(work, "recording-link.raw")):
        vox = Voxlink(["listen"], "output-on-input", input_file=recording, env_extra={"QN_DSP_OUTPUT": output})
        check_exit(vox, 255, "EopenSoundCardForReading : Unable to open /dev/dsp")
        expect(open(recording, "rb").read() == before, f"output {output}: the recording was changed")

    # The real device backend: nothing at the path, or a file that is no device.
    plain = os.path.join(work, "not-a-dsp")
    open(plain, "wb").close()
    for device, text in (("/nonexistent/dsp", "Unable to open /dev/dsp"), (plain, "Unable to set fragment size")):
        vox = Voxlink(["listen"], "real", env_extra={"QN_DSP_BACKEND": "oss", "QN_DSP_DEVICE": device})
        check_exit(vox, 255, "EopenSoundCardForReading : " + text)
    vox = Voxlink(["listen"], "unknown-backend", env_extra={"QN_DSP_BACKEND": "alsa"})
    check_exit(vox, 255, "EopenSoundCardForReading : Unable to open /dev/dsp")


def closed_standard_descriptors():
    """Started with standard descriptors closed, as a daemon may start it:
    the socket and the sound device must not take their numbers, so no
    status line goes to the peer or into the sound."""
    rng = random.Random(11)
    tone = os.path.join(work, "closed-tone.raw")
    write_samples(tone, [int(2000 * math.sin(i * 0.3)) + (i % 3) + 1 for i in range(8000 * 3)])
    for closed in ((0,), (1,), (2,), (0, 1, 2)):
        name = f"closed {closed}"
        output = os.path.join(work, f"closed-{len(closed)}-{closed[0]}.out.raw")
        env = dict(os.environ, QN_DSP_BACKEND="file", QN_DSP_INPUT=tone, QN_DSP_OUTPUT=output)
        env.pop("QN_DSP_REFUSE", None)
        server, port = scripted_peer()

        def close_standard():
            for fd in closed:
                os.close(fd)
        proc = subprocess.Popen([VOXLINK, "127.0.0.1", str(port)], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                preexec_fn=close_standard)
        try:
            server.settimeout(60)
            try:
                conn, _ = server.accept()
            except OSError:
                fail(f"{name}: never connected (status {proc.poll()})")
                continue
            finally:
                server.close()
            taken = []
            for fd in range(3):
                with contextlib.suppress(OSError):
                    target = os.readlink(f"/proc/{proc.pid}/fd/{fd}")
                    if target.startswith("socket:") or target in (tone, output):
                        taken.append(fd)
            expect(not taken, f"{name}: standard descriptor(s) {taken} taken by the link or the device")
            # A message played: its status lines must go nowhere near the peer.
            conn.sendall(voice_packet_bytes(rng) + voice_packet_bytes(rng) + bytes(PACKET))
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and proc.poll() is None and \
                    (not os.path.exists(output) or os.path.getsize(output) < 2 * 2 * SAMPLES):
                time.sleep(0.02)
            expect(os.path.exists(output) and os.path.getsize(output) == 2 * 2 * SAMPLES,
                   f"{name}: played {os.path.exists(output) and os.path.getsize(output)} bytes, "
                   f"want {2 * 2 * SAMPLES} (status {proc.poll()})")
            stray = waiting_bytes(conn)
            expect(stray is None, f"{name}: the peer got {stray!r} while nobody talked")
        finally:
            proc.kill()
            proc.wait()


missing = [tool for tool in ("espeak-ng", "sox") if not shutil.which(tool)]
if missing:
    sys.exit(f"voxlink test needs {', '.join(missing)} (scripts/deps/helpers.list)")
try:
    for part in (command_lines_and_devices, closed_standard_descriptors, scripted_peers, silence_ends_message,
                 two_instances_talk):
        print(f"-- {part.__name__}", flush=True)
        part()
finally:
    shutil.rmtree(work, ignore_errors=True)
print(f"voxlink link: {len(failures)} failed")
sys.exit(1 if failures else 0)
