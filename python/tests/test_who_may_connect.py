"""Verify that the server's AllowedClients and MaxConnectionsPerAddress, set from Python,
close refused connections from real addresses (127.0.0.1, 127.0.0.2) at once without an
event, serve the others, and refuse a malformed value with the library's error."""

import socket

import pytest

import zorvanetic
from conftest import price_server, worked_client

WORKED_REQUEST = (
    "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\n"
    "ClientHostName:WS01\r\nClientApplicationName:Orders\r\nServerAddress:192.0.2.10\r\n"
    "ServerListeningPort:5000\r\nServerApplicationName:Stock\r\nServerFunctionName:GetPrice\r\n"
    "ParameterName(1):Item\r\nParameterValue(1):A-100\r\nEOMflag:Yes\r\n").encode()


def connect_from(source, port):
    """A raw connection from the local address `source`, not blocking."""
    peer = socket.socket()
    peer.bind((source, 0))
    peer.connect(("127.0.0.1", port))
    peer.setblocking(False)
    return peer


def closed_by_server(peer):
    try:
        return peer.recv(4096, socket.MSG_PEEK) == b""
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True


def answered(loop, peer):
    """Sends the request on `peer` and runs the loop until its whole answer is in."""
    peer.sendall(WORKED_REQUEST)
    data = bytearray()

    def done():
        try:
            piece = peer.recv(65536)
        except BlockingIOError:
            return False
        data.extend(piece)
        return not piece or b"EOMflag:Yes\r\n" in data

    assert loop.wait_until(done, timeout=10)
    return bytes(data)


@pytest.fixture
def requests():
    return []


@pytest.fixture
def server(loop, requests):
    server = price_server(loop)
    server.FunctionRequested.connect(requests.append)
    yield server
    server.close()


def test_allow_list_closes_other_addresses_and_serves_the_listed(loop, server, requests):
    assert server.AllowedClients == ""
    server.AllowedClients = "127.0.0.1/32, ::1"
    assert server.AllowedClients == "127.0.0.1/32, ::1"

    with connect_from("127.0.0.2", server.BoundPort) as refused:
        assert loop.wait_until(lambda: closed_by_server(refused), timeout=10)
        assert server.OpenConnections == 0
    client = worked_client(loop, server.BoundPort)
    assert client.CallFunction("GetPrice", "Stock") is True
    assert client.GetParameterValue("Price") == "12.50"
    assert len(requests) == 1  # only the listed client's request was announced

    server.AllowedClients = ""  # everyone again
    with connect_from("127.0.0.2", server.BoundPort) as peer:
        assert b"ParameterValue(1):12.50\r\n" in answered(loop, peer)


def test_cap_closes_the_connection_past_it_and_serves_other_addresses(loop, server):
    assert server.MaxConnectionsPerAddress == 0
    server.MaxConnectionsPerAddress = 1
    assert server.MaxConnectionsPerAddress == 1

    with connect_from("127.0.0.1", server.BoundPort) as first:
        assert loop.wait_until(lambda: server.OpenConnections == 1, timeout=10)
        with connect_from("127.0.0.1", server.BoundPort) as second:
            assert loop.wait_until(lambda: closed_by_server(second), timeout=10)
        assert not closed_by_server(first)
        with connect_from("127.0.0.2", server.BoundPort) as other:
            assert b"EOMflag:Yes\r\n" in answered(loop, other)
    # The first connection's place is free once it has closed.
    assert loop.wait_until(lambda: server.OpenConnections == 0, timeout=10)
    client = worked_client(loop, server.BoundPort)
    assert client.CallFunction("GetPrice", "Stock") is True


@pytest.mark.parametrize("member, value, builtin, number", [
    ("AllowedClients", "127.0.0.300", ValueError, 5),
    ("AllowedClients", "10.0.0.0/33", ValueError, 5),
    ("AllowedClients", "127.0.0.1,,", ValueError, 5),
    ("AllowedClients", 127, TypeError, 13),
    ("MaxConnectionsPerAddress", -1, ValueError, 5),
    ("MaxConnectionsPerAddress", "1", TypeError, 13),
    ("MaxConnectionsPerAddress", 2**40, OverflowError, 6),
], ids=["address past 255", "prefix past 32", "empty entry", "list of the wrong type",
        "negative cap", "cap of the wrong type", "cap past 32 bits"])
def test_a_refused_value_raises_and_changes_nothing(loop, member, value, builtin, number):
    server = zorvanetic.RpcServerMU(loop)
    server.AllowedClients = "192.0.2.0/24"
    server.MaxConnectionsPerAddress = 3
    with pytest.raises(builtin) as raised:
        setattr(server, member, value)
    assert raised.value.number == number
    assert raised.value.member == member
    assert server.AllowedClients == "192.0.2.0/24"
    assert server.MaxConnectionsPerAddress == 3
