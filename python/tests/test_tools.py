"""Verify that the module interoperates with the command-line tools run as processes:
a Python client against zorvanetic-serve, a Python server against zorvanetic-call."""

import json
import subprocess

import zorvanetic
from conftest import price_server, tool, worked_client


def test_client_against_serve_process(loop, serve):
    client = worked_client(loop, serve.port)

    assert client.CallFunction("GetPrice", "Stock") is True
    assert client.FunctionReturnMessage == "Priced"
    assert client.ServerPort == serve.port
    # The echo server sends the request's parameters back unchanged.
    assert client.GetParametersList() == [["Item", "Qty", "Note"], ["A-100", "3", "two\r\nlines"]]
    logged = json.loads(serve.process.stdout.readline())
    assert logged["ClientApplicationName"] == "Orders"
    assert logged["ServerFunctionName"] == "GetPrice"
    assert logged["Parameters"] == [["Item", "A-100"], ["Qty", "3"], ["Note", "two\r\nlines"]]
    assert serve.stop() == 0


def run_call_tool(loop, port, *arguments):
    """Runs zorvanetic-call while the loop serves, and returns its completed process."""
    process = subprocess.Popen(
        [tool("zorvanetic-call"), "--server", "127.0.0.1", "--port", str(port), *arguments],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert loop.wait_until(lambda: process.poll() is not None, timeout=30)
    out, err = process.communicate()
    return process.returncode, out, err


def test_server_against_call_process(loop):
    server = price_server(loop)
    code, out, err = run_call_tool(
        loop, server.BoundPort, "--client-app", "Orders", "--app", "Stock", "--function",
        "GetPrice", "--json", "Item=A-100", "Qty=3")

    assert code == 0, err
    answer = json.loads(out)
    assert answer["result"] is True
    assert answer["FunctionReturnMessage"] == "OK"
    assert answer["ServerPort"] == server.BoundPort
    assert answer["Parameters"] == [["Price", "12.50"]]


def test_server_handler_error_leaves_call_process_timed_out(loop, boxes):
    server = zorvanetic.RpcServerMU(loop)

    def failing(request_id):
        raise RuntimeError("no price list")

    server.FunctionRequested.connect(failing)
    server.ServerListeningPort = 0
    server.WaitRequest()
    loop.time_scale = 0.05  # the tool's ticks are its own; only the server's loop is scaled
    code, out, err = run_call_tool(loop, server.BoundPort, "--timeout", "0", "--function", "F")

    assert code == 1
    assert "I999 - Time out while waiting answer" in err
    assert boxes == [("FunctionRequested", "RuntimeError: no price list")]
