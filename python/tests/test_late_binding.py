"""Verify late binding from Python: CreateObject through the registry and the library
file's entry points, members by name in any letter case through GetIDsOfNames and
Invoke, by-reference arguments, events through a sink, and the worked call."""

import gc
import json
import os
import socket
import subprocess
import weakref

import pytest

import zorvanetic
from conftest import tool

LIBRARY = os.environ.get("ZORVANETIC_LIBRARY",
                         os.path.join(os.path.dirname(__file__), "../../build/libzorvanetic.so"))


@pytest.fixture(autouse=True)
def registry(tmp_path, monkeypatch):
    """A registry file of the test's own, with the library registered in it."""
    path = tmp_path / "registry"
    monkeypatch.setenv("ZORVANETIC_REGISTRY", str(path))
    subprocess.run([tool("zorvanetic-typelib"), "--register", os.path.realpath(LIBRARY)],
                   check=True, capture_output=True)
    return path


def free_port():
    """A port free for a listener on every interface, as the server binds it (dual-stack,
    address reuse): a port free on 127.0.0.1 alone may be a connection's elsewhere."""
    family, address = (socket.AF_INET6, "::") if socket.has_ipv6 else (socket.AF_INET, "")
    with socket.socket(family) as probe:
        if family == socket.AF_INET6:
            probe.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        probe.bind((address, 0))
        return probe.getsockname()[1]


def test_members_by_name_in_any_letter_case():
    record = zorvanetic.CreateObject("Zorvanetic.RPCDataClass")
    record.setparametervalue("Qty", 3)
    record.SETPARAMETERVALUE(ParamName="Item", ParamValue="A-100")
    record.serverfunctionname = "GetPrice"

    assert record.GetParameterValue(" qty ") == "3"
    assert record.ServerFunctionName == "GetPrice"
    assert record.ConvertVbCrLf("two\r\nlines") == "two%10%13lines"
    assert "SetParametersList" in dir(record)


def test_by_reference_arguments_are_written_back():
    record = zorvanetic.CreateObject("Zorvanetic.RPCDataClass")
    record.SetParametersList([["Item", "Qty"], ["A-100", "3"]])
    rows = zorvanetic.Ref()
    record.GetParametersList(rows)
    assert rows.value == [["Item", "Qty"], ["A-100", "3"]]
    name = zorvanetic.Ref("item")
    assert record.GetParameterValue(name) == "A-100"
    assert name.value == "item"  # read only: the member leaves it as it was


CALL_FAILURES = {
    "library error": (lambda r: r.SetParametersList([["A"]]), zorvanetic.Error),
    "no such member": (lambda r: r.NoSuchMember, AttributeError),
    "too many arguments": (lambda r: r.ClearParameters(1, 2), TypeError),
    "unknown keyword": (lambda r: r.GetParameterValue(Name="x"), TypeError),
}


@pytest.mark.parametrize("act, expected", CALL_FAILURES.values(), ids=CALL_FAILURES.keys())
def test_call_failures(act, expected):
    with pytest.raises(expected):
        act(zorvanetic.CreateObject("Zorvanetic.RPCDataClass"))


def test_library_errors_keep_number_and_source():
    server = zorvanetic.CreateObject("Zorvanetic.RpcServerMU")
    with pytest.raises(zorvanetic.Error) as raised:
        server.ServerFunctionName(7)
    assert (raised.value.number, raised.value.source) == (5, "Zorvanetic.RpcServerMU")


@pytest.mark.parametrize("prog_id", ["Zorvanetic.NoSuchClass", "Zorvanetic.ObjCollection"])
def test_classes_that_cannot_be_created(prog_id):
    with pytest.raises(zorvanetic.Error) as raised:
        zorvanetic.CreateObject(prog_id)
    assert raised.value.number == -6


def test_registry_location_comes_from_the_environment(monkeypatch, tmp_path):
    monkeypatch.setenv("ZORVANETIC_REGISTRY", str(tmp_path / "empty"))
    with pytest.raises(zorvanetic.Error) as raised:
        zorvanetic.CreateObject("Zorvanetic.RPCDataClass")
    assert raised.value.number == -6
    monkeypatch.setenv("ZORVANETIC_REGISTRY", str(tmp_path))  # a folder: cannot be read
    with pytest.raises(zorvanetic.Error) as raised:
        zorvanetic.CreateObject("Zorvanetic.RPCDataClass")
    assert raised.value.number == 40073


def late_price_server(port):
    server = zorvanetic.CreateObject("Zorvanetic.RpcServerMU")

    def on_request(request_id):
        server.ClearParameters(request_id)
        server.SetParameterValue(request_id, "Price", "12.50")
        server.FunctionReturnMessage[request_id] = "OK"  # a property with an index
        server.ReturnFunction(request_id)

    server.connect("FunctionRequested", on_request)
    server.ServerListeningPort = port
    server.WaitRequest()
    return server


def late_worked_client(port):
    client = zorvanetic.CreateObject("Zorvanetic.RpcClientSU")
    client.ServerAddress = "127.0.0.1"
    client.ServerListeningPort = port
    client.ClientApplicationName = "Orders"
    client.AnswerTimeOut = 10
    client.ClearParameters()
    client.SetParameterValue("Item", "A-100")
    client.SetParameterValue("Qty", 3)
    return client


def test_late_bound_client_and_server_make_the_worked_call():
    port = free_port()
    server = late_price_server(port)
    requests = []
    server.connect("functionrequested", lambda rid: requests.append(rid))
    client = late_worked_client(port)
    events = []
    client.connect("FunctionReturned", lambda: events.append(client.FunctionReturnMessage))

    assert client.CallFunction("GetPrice", "Stock", noWait=False) is True
    assert events == ["OK"]
    assert requests == [1]
    assert client.GetParameterValue("Price") == "12.50"
    assert client.ServerPort == port


def test_late_bound_client_against_serve_process(serve):
    client = late_worked_client(serve.port)
    assert client.CallFunction("GetPrice", "Stock") is True
    assert client.FunctionReturnMessage == "Priced"
    rows = zorvanetic.Ref()
    client.GetParametersList(rows)
    assert rows.value == [["Item", "Qty"], ["A-100", "3"]]


def test_late_bound_events_report_failures(boxes):
    port = free_port()
    server = late_price_server(port)
    server.connect("FunctionRequested", lambda rid: server.GetParameterValue(rid + 50, "x"))
    client = late_worked_client(port)
    assert client.CallFunction("GetPrice", "Stock")
    assert boxes == [("FunctionRequested", "Errore n.5: Invalid procedure call or argument")]
    with pytest.raises(AttributeError):
        client.connect("NoSuchEvent", print)
    with pytest.raises(AttributeError):
        zorvanetic.CreateObject("Zorvanetic.RPCDataClass").connect("TimeOut", print)


def test_cycles_through_late_bound_handlers_are_collected():
    watch = []
    for _ in range(1000):
        client = zorvanetic.CreateObject("Zorvanetic.RpcClientSU")
        handle = client.connect("TimeOut", lambda: (client.FunctionReturnMessage, handle))
        member = client.CallFunction  # a bound member refers to its object too
        client.connect("FunctionReturned", lambda: member)
        watch.append(weakref.ref(client))
        del client, member, handle
    gc.collect()
    assert [w for w in watch if w() is not None] == []


def test_late_bound_server_runs_its_loop_for_a_call_process():
    port = free_port()
    server = late_price_server(port)
    loop = server.loop
    requests = []

    def answered(request_id):
        requests.append(request_id)
        loop.Stop()  # Run() returns once this handler has returned

    server.connect("FunctionRequested", answered)
    call = subprocess.Popen(
        [tool("zorvanetic-call"), "--server", "127.0.0.1", "--port", str(port), "--json",
         "--function", "GetPrice", "Item=A-100"], stdout=subprocess.PIPE, text=True)
    loop.Run()
    while call.poll() is None:  # the answer is still on its way: keep the loop going
        loop.doevents()
    out, _ = call.communicate()

    assert requests == [1]
    assert call.returncode == 0
    answer = json.loads(out)
    assert (answer["FunctionReturnMessage"], answer["Parameters"]) == ("OK", [["Price", "12.50"]])
    assert zorvanetic.CreateObject("Zorvanetic.RPCDataClass").loop is None


def test_handler_may_release_its_late_bound_server():
    port = free_port()
    servers = [late_price_server(port)]
    watch = weakref.ref(servers[0])
    servers[0].connect("FunctionRequested", lambda rid: servers.clear())
    client = late_worked_client(port)

    assert client.CallFunction("GetPrice", "Stock") is True
    assert client.GetParameterValue("Price") == "12.50"
    gc.collect()
    assert watch() is None
