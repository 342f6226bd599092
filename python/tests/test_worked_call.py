"""Verify that a client and a server in one script make the worked call, blocking and
with noWait, that optional arguments keep their meaning as keywords, and the settings
the C++ API adds (ReusePort, SentStream)."""

import socket

import zorvanetic
from conftest import price_server, worked_client


def test_worked_call_in_one_script(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    order = []
    client.FunctionReturned.connect(lambda: order.append("FunctionReturned"))

    assert client.CallFunction("GetPrice", "Stock") is True
    order.append("returned")

    assert order == ["FunctionReturned", "returned"]
    assert client.FunctionReturnMessage == "OK"
    assert client.GetParameterValue("Price") == "12.50"
    assert client.GetParametersList() == [["Price"], ["12.50"]]
    assert client.ServerPort == server.BoundPort
    assert client.ServerHostName == socket.gethostname()
    assert client.ServerFunctionName == "GetPrice"
    assert client.ServerApplicationName == "Stock"
    assert client.ClientAddress == "127.0.0.1"
    assert client.ReceivedStream.endswith("EOMflag:Yes\r\n")


def test_server_reads_the_request_through_its_index(loop):
    server = zorvanetic.RpcServerMU(loop)
    seen = {}

    def on_request(request_id):
        seen["id"] = request_id
        seen["function"] = server.ServerFunctionName(request_id)
        seen["application"] = server.ServerApplicationName(request_id)
        seen["client_application"] = server.ClientApplicationName(request_id)
        seen["server_address"] = server.ServerAddress(request_id)
        seen["list"] = server.GetParametersList(request_id)
        seen["note"] = server.GetParameterValue(request_id, " note ")
        server.SetFunctionReturnMessage(request_id, "Priced")
        server.ReturnFunction(request_id)

    server.FunctionRequested.connect(on_request)
    server.ServerListeningPort = 0
    server.WaitRequest()
    client = worked_client(loop, server.BoundPort)

    assert client.CallFunction(ServerFunctionName="GetPrice", ServerApplicationName="Stock")
    assert seen == {
        "id": 1,
        "function": "GetPrice",
        "application": "Stock",
        "client_application": "Orders",
        "server_address": "127.0.0.1",
        "list": [["Item", "Qty", "Note"], ["A-100", "3", "two\r\nlines"]],
        "note": "two\r\nlines",
    }
    assert client.FunctionReturnMessage == "Priced"
    # The server echoed the parameters it did not clear.
    assert client.GetParameterValue("Qty") == "3"


def test_no_wait_returns_once_sent_and_the_answer_follows(loop):
    server = zorvanetic.RpcServerMU(loop)
    pending = []
    server.FunctionRequested.connect(pending.append)  # answered later, below
    server.ServerListeningPort = 0
    server.WaitRequest()
    client = worked_client(loop, server.BoundPort)
    returned = []
    client.FunctionReturned.connect(lambda: returned.append(client.FunctionReturnMessage))

    assert client.CallFunction("GetPrice", "Stock", noWait=True) is True
    assert loop.wait_until(lambda: pending, timeout=10)
    assert returned == []
    server.SetFunctionReturnMessage(pending[0], "Later")
    server.ReturnFunction(pending[0])
    assert loop.wait_until(lambda: returned, timeout=10)
    assert returned == ["Later"]


def test_omitted_names_keep_the_properties(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    client.ServerFunctionName = "GetPrice"
    client.ServerApplicationName = "Stock"
    assert client.CallFunction()
    assert client.ServerFunctionName == "GetPrice"
    # A passed empty text is stored, unlike an omitted one.
    client.SetParameterValue("Item", "A-100")
    assert client.CallFunction("", noWait=False)
    assert client.ServerFunctionName == ""


def test_many_calls_in_a_row_reuse_one_client(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    for i in range(50):
        client.AnswerTimeOut = 10
        client.ClearParameters()
        client.SetParameterValue("Item", f"A-{i}")
        assert client.CallFunction("GetPrice", "Stock"), client.FunctionReturnMessage
    assert server.OpenConnections <= 1


def test_two_servers_share_a_port_with_reuse_port(loop):
    first = zorvanetic.RpcServerMU(loop)
    first.ReusePort = True
    first.ServerListeningPort = 0
    first.WaitRequest()
    second = zorvanetic.RpcServerMU(loop)
    second.ReusePort = True
    second.ServerListeningPort = first.BoundPort
    second.WaitRequest()  # without ReusePort: error 40001, address in use
    assert second.BoundPort == first.BoundPort


def test_sent_stream_holds_the_request_as_it_went(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    assert client.CallFunction("GetPrice", "Stock")
    assert client.SentStream.startswith("ZorvanetVersion:1.0\r\n")
    assert "ParameterValue(3):two%10%13lines\r\n" in client.SentStream
    assert client.ReceivedVersion == "1.0"
