"""Verify that close() and `with` end what a control has going (a call in progress, the
listener), disconnect its handlers and refuse every later use."""

import socket

import pytest

import zorvanetic
from conftest import price_server, worked_client


def refused(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) != 0


def test_with_closes_the_server_and_its_listener(loop):
    with price_server(loop) as server:
        port = server.BoundPort
        assert not refused(port)
        with worked_client(loop, port) as client:
            assert client.CallFunction("GetPrice", "Stock")
    assert refused(port)
    assert "closed" in repr(server) and "closed" in repr(client)
    for use in (lambda: server.BoundPort, lambda: server.WaitRequest(),
                lambda: client.CallFunction("GetPrice", "Stock"),
                lambda: client.SetParameterValue("A", 1), lambda: client.FunctionReturned):
        with pytest.raises(ValueError, match="closed"):
            use()
    server.close()  # again: nothing
    with pytest.raises(ValueError):
        with server:
            pass


def test_close_from_a_handler_ends_the_call_waiting(loop, silent_port):
    loop.time_scale = 0.05
    client = worked_client(loop, silent_port, timeout=1000)
    loop.post(client.close)
    assert client.CallFunction("GetPrice", "Stock") is False  # ended at its next tick
    with pytest.raises(ValueError):
        client.AnswerTimeOut


def test_close_disconnects_the_handlers(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    connection = client.FunctionReturned.connect(lambda: None)
    client.close()
    assert not connection.connected


def test_the_block_s_exception_goes_on(loop):
    with pytest.raises(KeyError):
        with zorvanetic.RpcClientSU(loop) as client:
            raise KeyError("x")
    with pytest.raises(ValueError):
        client.ServerAddress
