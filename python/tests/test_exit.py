"""Verify that the interpreter exits cleanly (status 0, nothing on standard error) while
loops run or sit idle in daemon threads, with handlers connected and calls waiting."""

import subprocess
import sys
import textwrap

import pytest

COMMON = """
import socket, threading, time
import zorvanetic

def price_server(loop):
    server = zorvanetic.RpcServerMU(loop)
    def on_request(request_id):
        server.ClearParameters(request_id)
        server.SetParameterValue(request_id, "Price", "12.50")
        server.SetFunctionReturnMessage(request_id, "OK")
        server.ReturnFunction(request_id)
    server.FunctionRequested.connect(on_request)
    server.ServerListeningPort = 0
    server.WaitRequest()
    return server

def client_of(loop, port, timeout=10):
    client = zorvanetic.RpcClientSU(loop)
    client.ServerAddress = "127.0.0.1"
    client.ServerListeningPort = port
    client.AnswerTimeOut = timeout
    client.FunctionReturned.connect(lambda: None)
    client.TimeOut.connect(lambda: None)
    return client

def in_daemon(target):
    ready = threading.Event()
    threading.Thread(target=target, args=(ready,), daemon=True).start()
    assert ready.wait(10)
"""

SCENARIOS = {
    "idle server in run()": """
        def serve(ready):
            loop = zorvanetic.EventLoop()
            server = price_server(loop)
            loop.post(ready.set)
            loop.run()
        in_daemon(serve)
    """,
    "server busy with calls from another daemon thread": """
        port = []
        def serve(ready):
            loop = zorvanetic.EventLoop()
            server = price_server(loop)
            port.append(server.BoundPort)
            loop.post(ready.set)
            loop.run()
        def call(ready):
            loop = zorvanetic.EventLoop()
            client = client_of(loop, port[0])
            ready.set()
            while True:
                client.CallFunction("GetPrice", "Stock")
        in_daemon(serve)
        in_daemon(call)
        time.sleep(0.05)
    """,
    "call waiting for a server that never answers": """
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        def call(ready):
            loop = zorvanetic.EventLoop()
            client = client_of(loop, silent.getsockname()[1], timeout=1000)
            loop.post(ready.set)
            client.CallFunction("GetPrice", "Stock")
        in_daemon(call)
        time.sleep(0.02)
    """,
    "handler running Python when the interpreter exits": """
        def spin(ready):
            loop = zorvanetic.EventLoop()
            def busy():
                ready.set()
                while True:
                    sum(range(1000))
            loop.post(busy)
            loop.run()
        in_daemon(spin)
    """,
    "loop idle, not running, handlers connected": """
        def idle(ready):
            loop = zorvanetic.EventLoop()
            server = price_server(loop)
            client = client_of(loop, server.BoundPort)
            ready.set()
            time.sleep(1000)
        in_daemon(idle)
    """,
}


@pytest.mark.parametrize("name", list(SCENARIOS))
def test_exit_is_clean(name):
    script = COMMON + textwrap.dedent(SCENARIOS[name]) + "\nprint('done')\n"
    for attempt in range(20):
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             timeout=60)
        assert (run.returncode, run.stdout, run.stderr) == (0, "done\n", ""), (attempt, run)
