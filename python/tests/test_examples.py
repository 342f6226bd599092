"""Verify that the examples make the worked call, and that Ctrl-C stops a server whose
loop is blocked waiting for connections."""

import os
import signal
import subprocess
import sys

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "examples")


def example(name, *arguments, **options):
    return subprocess.Popen(
        [sys.executable, os.path.join(EXAMPLES, name), *map(str, arguments)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        # Children of a background job inherit an ignored SIGINT; Ctrl-C needs the default.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL), **options)


def test_price_client_and_server_examples():
    server = example("price_server.py", 0)
    try:
        first = server.stdout.readline()
        assert first.startswith("listening on port "), first + server.stderr.read()
        port = int(first.split()[-1])
        client = example("price_client.py", "127.0.0.1", port)
        out, err = client.communicate(timeout=30)
        assert (client.returncode, out) == (0, "OK 12.50\n"), err
    finally:
        server.send_signal(signal.SIGINT)
        out, err = server.communicate(timeout=10)
    assert server.returncode == 0, err
    assert err == ""

