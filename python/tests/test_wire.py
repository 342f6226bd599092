"""Verify the bytes on the wire from Python: raw-socket peers that trickle their message
byte by byte and check exactly what the module's client and server send back."""

import socket
import threading
import time

import zorvanetic
from conftest import price_server, worked_client

WORKED_REQUEST = (
    "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\n"
    "ClientHostName:WS01\r\nClientApplicationName:Orders\r\nServerAddress:192.0.2.10\r\n"
    "ServerListeningPort:5000\r\nServerApplicationName:Stock\r\nServerFunctionName:GetPrice\r\n"
    "ParameterName(1):Item\r\nParameterValue(1):A-100\r\nParameterName(2):Qty\r\n"
    "ParameterValue(2):3\r\nParameterName(3):Note\r\nParameterValue(3):two%10%13lines\r\n"
    "EOMflag:Yes\r\n").encode()


def worked_answer(port, host):
    return (
        "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\n"
        "ClientHostName:WS01\r\nClientApplicationName:Orders\r\n"
        f"ServerPort:{port}\r\nServerHostName:{host}\r\n"
        "ServerApplicationName:Stock\r\nServerFunctionName:GetPrice\r\nFunctionReturnMessage:OK\r\n"
        "ParameterName(1):Price\r\nParameterValue(1):12.50\r\nEOMflag:Yes\r\n").encode()


def read_message(peer):
    data = b""
    while b"\r\nEOMflag:Yes\r\n" not in data:
        piece = peer.recv(4096)
        if not piece:
            break
        data += piece
    return data


def trickle(peer, data):
    """Sends one byte at a time. The receiver may close as soon as it has "EOMflag:Yes",
    before the line's own CR LF."""
    try:
        for i in range(len(data)):
            peer.sendall(data[i:i + 1])
            time.sleep(0.0005)
    except (BrokenPipeError, ConnectionResetError):
        assert b"\r\nEOMflag:Yes" in data[:i], data[:i]


def in_background(work):
    result = {}

    def run():
        try:
            result["value"] = work()
        except Exception as e:  # handed to the test
            result["error"] = e

    thread = threading.Thread(target=run)
    thread.start()
    return thread, result


def test_server_answers_a_trickled_request_with_the_exact_bytes(loop):
    server = price_server(loop)
    announced = []
    server.FunctionRequested.connect(announced.append)
    port = server.BoundPort  # read here: the control is used on its loop's thread only

    def raw_client():
        with socket.create_connection(("127.0.0.1", port), timeout=30) as peer:
            trickle(peer, WORKED_REQUEST)
            return read_message(peer)

    thread, result = in_background(raw_client)
    assert loop.wait_until(lambda: not thread.is_alive(), timeout=60)
    thread.join()
    assert "error" not in result, result
    assert result["value"] == worked_answer(server.BoundPort, socket.gethostname())
    assert announced == [1]  # once, after the piece that completed the end line


def test_client_sends_the_exact_request_and_reads_a_trickled_answer(loop):
    listener = socket.create_server(("127.0.0.1", 0))
    port = listener.getsockname()[1]

    def raw_server():
        with listener:
            peer, (_, client_port) = listener.accept()
            with peer:
                request = read_message(peer)
                trickle(peer, worked_answer(port, "SRV1"))
                return request, client_port

    thread, result = in_background(raw_server)
    client = worked_client(loop, port, timeout=30)
    client.SetParameterValue("City", "Città")

    assert client.CallFunction("GetPrice", "Stock") is True
    thread.join()
    assert "error" not in result, result
    request, client_port = result["value"]
    assert request == (
        "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\n"
        f"ClientPort:{client_port}\r\nClientHostName:{socket.gethostname()}\r\n"
        "ClientApplicationName:Orders\r\nServerAddress:127.0.0.1\r\n"
        f"ServerListeningPort:{port}\r\nServerApplicationName:Stock\r\n"
        "ServerFunctionName:GetPrice\r\nParameterName(1):Item\r\nParameterValue(1):A-100\r\n"
        "ParameterName(2):Qty\r\nParameterValue(2):3\r\nParameterName(3):Note\r\n"
        "ParameterValue(3):two%10%13lines\r\nParameterName(4):City\r\nParameterValue(4):Città\r\n"
        "EOMflag:Yes\r\n").encode("utf-8")
    assert (client.ServerPort, client.ServerHostName) == (port, "SRV1")
    assert client.GetParametersList() == [["Price"], ["12.50"]]


def test_windows_1252_wire_encoding(loop):
    server = zorvanetic.RpcServerMU(loop)
    server.WireEncoding = zorvanetic.WireEncoding.Windows1252
    seen = []

    def on_request(request_id):
        seen.append(server.GetParameterValue(request_id, "City"))
        server.ReturnFunction(request_id)

    server.FunctionRequested.connect(on_request)
    server.ServerListeningPort = 0
    server.WaitRequest()
    city = "ParameterName(4):City\r\nParameterValue(4):Città\r\nEOMflag".encode("cp1252")
    request = WORKED_REQUEST.replace(b"EOMflag", city)
    port = server.BoundPort  # read here: the control is used on its loop's thread only

    def raw_client():
        with socket.create_connection(("127.0.0.1", port), timeout=30) as peer:
            peer.sendall(request)
            return read_message(peer)

    thread, result = in_background(raw_client)
    assert loop.wait_until(lambda: not thread.is_alive(), timeout=60)
    thread.join()
    assert seen == ["Città"]
    assert b"ParameterValue(4):Citt\xe0\r\n" in result["value"]
