"""Verify the strict Windows-1252 setting: texts the code page holds go on the wire as its
bytes, and a text with a character it cannot hold is refused with a ValueError naming the
member and the character, leaving the control as it was."""

import pytest

import zorvanetic
from conftest import price_server, worked_client

STRICT = zorvanetic.WireEncoding.Windows1252Strict


def strict_client(loop, port=1):
    client = worked_client(loop, port)
    client.WireEncoding = STRICT
    return client


def test_the_setting_reads_back_and_sends_windows_1252(loop):
    server = zorvanetic.RpcServerMU(loop)
    server.WireEncoding = zorvanetic.WireEncoding.Windows1252
    seen = []

    def on_request(request_id):
        seen.append(server.GetParameterValue(request_id, "City"))
        server.ReturnFunction(request_id)

    server.FunctionRequested += on_request
    server.ServerListeningPort = 0
    server.WaitRequest()
    client = strict_client(loop, server.BoundPort)
    assert client.WireEncoding == STRICT
    client.SetParameterValue("City", "Città € ‘x’")
    assert client.CallFunction("GetPrice", "Stock")
    assert seen == ["Città € ‘x’"]
    assert "Città € ‘x’".encode("cp1252") in client.SentStream.encode("cp1252")
    client.WireEncoding = zorvanetic.WireEncoding.Utf8
    assert client.WireEncoding == zorvanetic.WireEncoding.Utf8
    client.SetParameterValue("City", "Kraków Ω")  # no longer strict


REFUSED = {
    "parameter value": (lambda c: c.SetParameterValue("City", "Ωmega"), "RpcClientSU.SetParameterValue", "Ω"),
    "parameter name": (lambda c: c.SetParameterValue("Čity", "x"), "RpcClientSU.SetParameterValue", "Č"),
    "parameter list": (lambda c: c.SetParametersList([["A"], ["☃"]]), "RpcClientSU.SetParametersList", "☃"),
    "function name": (lambda c: setattr(c, "ServerFunctionName", "Get€Ω"), "RpcClientSU.ServerFunctionName", "Ω"),
    "application name": (lambda c: setattr(c, "ClientApplicationName", "日本"), "RpcClientSU.ClientApplicationName", "日"),
}


@pytest.mark.parametrize("name", REFUSED.keys())
def test_characters_outside_the_code_page_are_refused(loop, name):
    act, member, character = REFUSED[name]
    client = strict_client(loop)
    before = (client.GetParametersList(), client.ServerFunctionName, client.ClientApplicationName)
    with pytest.raises(ValueError) as raised:
        act(client)
    assert str(raised.value).startswith(f"{member}: the character {character!r} (U+")
    assert (client.GetParametersList(), client.ServerFunctionName,
            client.ClientApplicationName) == before


def test_the_server_refuses_them_too(loop):
    server = price_server(loop)
    server.WireEncoding = STRICT
    refused = []

    def on_request(request_id):
        for act in (lambda: server.SetParameterValue(request_id, "Price", "≈12"),
                    lambda: server.SetFunctionReturnMessage(request_id, "OK ✓")):
            try:
                act()
            except ValueError as e:
                refused.append(str(e).split(":")[0])

    server.FunctionRequested.connect(on_request)
    client = worked_client(loop, server.BoundPort)
    assert client.CallFunction("GetPrice", "Stock")
    assert refused == ["RpcServerMU.SetParameterValue", "RpcServerMU.SetFunctionReturnMessage"]
