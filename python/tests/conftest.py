"""Fixtures shared by the tests of the zorvanetic module: a loop, a recorder of message
boxes, the worked price server, and the command-line tools run as processes."""

import os
import socket
import subprocess
import threading

import pytest

import zorvanetic

BIN_DIR = os.environ.get("ZORVANETIC_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))

# The worked call: Orders asks Stock.GetPrice for item A-100, quantity 3.
WORKED_PARAMETERS = [("Item", "A-100"), ("Qty", 3), ("Note", "two\r\nlines")]


def tool(name):
    return os.path.join(BIN_DIR, name)


@pytest.fixture
def loop():
    return zorvanetic.EventLoop()


@pytest.fixture
def boxes():
    """Every message box shown during the test, as (title, text)."""
    shown = []
    previous = zorvanetic.set_message_box_handler(lambda title, text: shown.append((title, text)))
    yield shown
    zorvanetic.set_message_box_handler(previous)


def price_server(loop, price="12.50"):
    """A server on a system-chosen port that answers every request with its price."""
    server = zorvanetic.RpcServerMU(loop)

    def on_request(request_id):
        server.ClearParameters(request_id)
        server.SetParameterValue(request_id, "Price", price)
        server.SetFunctionReturnMessage(request_id, "OK")
        server.ReturnFunction(request_id)

    server.FunctionRequested.connect(on_request)
    server.ServerListeningPort = 0
    server.WaitRequest()
    return server


def worked_client(loop, port, timeout=10):
    client = zorvanetic.RpcClientSU(loop)
    client.ServerAddress = "127.0.0.1"
    client.ServerListeningPort = port
    client.ClientApplicationName = "Orders"
    client.AnswerTimeOut = timeout
    client.ClearParameters()
    for name, value in WORKED_PARAMETERS:
        client.SetParameterValue(name, value)
    return client


@pytest.fixture
def silent_port():
    """A port that accepts connections (into the kernel's queue) and never answers."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        yield listener.getsockname()[1]


class ServeProcess:
    """zorvanetic-serve running in the background on a system-chosen port."""

    def __init__(self, *options):
        self.process = subprocess.Popen(
            [tool("zorvanetic-serve"), "--port", "0", *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        assert first.startswith("listening on port "), first
        self.port = int(first.split()[-1])

    def stop(self):
        self.process.terminate()
        return self.process.wait(timeout=30)


@pytest.fixture
def serve():
    process = ServeProcess("--log", "--message", "Priced")
    yield process
    if process.process.poll() is None:
        process.stop()


def on_small_stack(body, stack_bytes=512 * 1024):
    """Runs body() on a thread with a small stack, so that unbounded nesting of loop
    runs fails fast instead of passing unnoticed; re-raises what body raised."""
    outcome = {}

    def run():
        try:
            body()
        except BaseException as e:  # handed to the test's thread
            outcome["error"] = e

    previous = threading.stack_size(stack_bytes)
    try:
        thread = threading.Thread(target=run)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
