#!/usr/bin/env python3
"""What zorvanetic-serve holds and how long it takes, for the cases that once grew without bound.

    python3 bench/held_memory.py [BIN_DIR [budget]]   (default build/bin; "budget": that case only)

Each case starts a fresh zorvanetic-serve, reads its resident memory (VmRSS) before the load
and its peak (VmHWM) during it, and prints one line: the case, the seconds it took and the
growth of the peak over the start in MiB (and over the request's size where that says more).

- log: a request whose one parameter is N MiB of one byte, answered by the echo with --log
  (standard output to /dev/null) and without; the seconds are from the last byte sent to the
  whole answer read.
- zero-window: 4 clients each send a request of 20 MiB of the byte 0x80 and never read their
  answer; with --idle-timeout 3 the resident memory is read again 6 s later.
- budget: 40 clients at once each send 20 MiB of a request without its end line, with
  --max-held-bytes 128 MiB; the peak shows what the budget lets the server hold.
"""
import os
import socket
import subprocess
import sys
import threading
import time

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
MIB = 1 << 20
HEAD = (b"ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1\r\nClientHostName:b\r\n"
        b"ClientApplicationName:b\r\nServerAddress:127.0.0.1\r\nServerListeningPort:0\r\n"
        b"ServerApplicationName:b\r\nServerFunctionName:F\r\nParameterName(1):P\r\n"
        b"ParameterValue(1):")
END = b"\r\nEOMflag:Yes\r\n"


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


class Serve:
    def __init__(self, *options):
        self.process = subprocess.Popen([os.path.join(BIN, "zorvanetic-serve"), "--port", "0",
                                         *options], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        self.port = int(line.split()[-1])
        if "--log" in options:  # the log goes nowhere, read by a thread of its own
            threading.Thread(target=self.drain, daemon=True).start()
        time.sleep(0.2)
        self.start = status(self.process.pid, "VmRSS")

    def drain(self):
        while self.process.stdout.read(1 << 16):
            pass

    def growth(self):
        return (status(self.process.pid, "VmHWM") - self.start) / MIB

    def rss(self):
        return (status(self.process.pid, "VmRSS") - self.start) / MIB

    def stop(self):
        self.process.terminate()
        self.process.wait()


def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def log_case(byte, mebibytes, log):
    serve = Serve(*(["--log"] if log else []))
    request = HEAD + bytes([byte]) * (mebibytes * MIB) + END
    s = connect(serve.port)
    s.sendall(request)
    began = time.monotonic()
    received = bytearray()
    while not received.endswith(END):
        piece = s.recv(1 << 20)
        if not piece:
            break
        received += piece
    took = time.monotonic() - began
    growth = serve.growth()
    serve.stop()
    what = "--log" if log else "plain"
    print(f"log  {what:6} {mebibytes:3} MiB of 0x{byte:02x}: {took:7.3f} s, peak +{growth:7.1f} MiB "
          f"({growth / mebibytes:4.2f} x the request)")


def zero_window_case():
    serve = Serve("--idle-timeout", "3")
    request = HEAD + b"\x80" * (20 * MIB) + END
    clients = []
    for _ in range(4):
        s = connect(serve.port)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        clients.append(s)
    threads = [threading.Thread(target=c.sendall, args=(request,)) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    time.sleep(1)
    held = serve.rss()
    time.sleep(6)
    after = serve.rss()
    growth = serve.growth()
    serve.stop()
    print(f"zero-window, 4 x 20 MiB of 0x80: peak +{growth:.1f} MiB, 1 s after sending "
          f"+{held:.1f} MiB, 7 s after +{after:.1f} MiB")


def budget_case():
    serve = Serve("--max-held-bytes", str(128 * MIB))
    piece = HEAD + b"x" * (20 * MIB)
    closed = [0]

    def send():
        s = connect(serve.port)
        try:
            s.sendall(piece)
            s.settimeout(3)
            if s.recv(1) == b"":
                closed[0] += 1
        except socket.timeout:
            pass  # kept: the server waits for the rest of the request
        except OSError:
            closed[0] += 1
        finally:
            s.close()

    threads = [threading.Thread(target=send) for _ in range(40)]
    began = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.monotonic() - began
    growth = serve.growth()
    serve.stop()
    print(f"budget 128 MiB, 40 x 20 MiB unfinished at once: {closed[0]} closed, {took:.1f} s, "
          f"peak +{growth:.1f} MiB ({growth / 128:.2f} x the budget)")


if len(sys.argv) > 2 and sys.argv[2] == "budget":
    budget_case()
    sys.exit(0)
for mebibytes in (1, 2):
    for log in (False, True):
        log_case(0x7F, mebibytes, log)
for log in (False, True):
    log_case(ord("x"), 60, log)
log_case(0x01, 60, True)
zero_window_case()
budget_case()
