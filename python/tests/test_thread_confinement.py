"""Verify that every member of a control, record, collection, element, enumerator,
event, connection and loop refuses a thread other than its own with a RuntimeError
naming the member and both threads, without touching the object, and that post()
and stop() work from any thread."""

import threading

import pytest

import zorvanetic
from conftest import price_server, worked_client

# Per class: the arguments of each method (properties are read and written back).
METHODS = {
    "EventLoop": {"run": (), "yield_": (), "wait_until": (lambda: True,), "backend_fd": (),
                  "next_timeout_ms": ()},
    "RpcClientSU": {"CallFunction": ("GetPrice", "Stock"), "ClearParameters": (), "close": (),
                    "GetParameterValue": ("Item",), "GetParametersList": (),
                    "SetParameterValue": ("Item", "B-200"),
                    "SetParametersList": ([["A"], ["1"]],), "SetTls": (), "ClearTls": ()},
    "RpcServerMU": {"ClearParameters": (1,), "ClientAddress": (1,),
                    "ClientCertificateSubject": (1,), "ClearTls": (),
                    "SetTls": ("server.crt", "server.key"),
                    "ClientApplicationName": (1,), "ClientHostName": (1,), "ClientPort": (1,),
                    "FunctionReturnMessage": (1,), "GetParameterValue": (1, "Item"),
                    "GetParametersList": (1,), "ReceivedStream": (1,), "ReturnFunction": (1,),
                    "ServerAddress": (1,), "ServerApplicationName": (1,),
                    "ServerFunctionName": (1,), "SetFunctionReturnMessage": (1, "OK"),
                    "SetParameterValue": (1, "A", 1), "SetParametersList": (1, [["A"], ["1"]]),
                    "SetServerApplicationName": (1, "X"), "SetServerFunctionName": (1, "X"),
                    "StopWaiting": (), "WaitRequest": (), "close": ()},
    "RPCDataClass": {"ClearParameters": (), "ConvertVbCrLf": ("a",), "RevertVbCrLf": ("a",),
                     "GetParameterValue": ("A",), "GetParametersList": (),
                     "SetParameterValue": ("A", 2), "SetParametersList": ([["A"], ["1"]],),
                     "ParseReceivedData": (), "PrepareMessage": (1, "h")},
    "ObjCollection": {"Add": ("k", 2, "two"), "Item": ("one",), "Remove": ("one",),
                      "__len__": (), "__iter__": (), "__contains__": ("one",),
                      "__getitem__": ("one",)},
    "ObjElement": {},
    "ObjEnumerator": {"Clone": (), "Next": (), "Reset": (), "Skip": (1,), "__iter__": (),
                      "__next__": ()},
    "Event": {"connect": (print,), "disconnect": (print,), "__iadd__": (print,),
              "__isub__": (print,)},
    "Connection": {"disconnect": ()},
}
# Operators named in the error by the member they stand for.
ALIASES = {"__iadd__": "connect", "__isub__": "disconnect"}
# Members that any thread may use: they touch nothing the loop's thread uses.
FREE = {"EventLoop": {"post", "stop"}, "Event": {"name"}}


def objects(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    record = zorvanetic.RPCDataClass()
    record.SetParameterValue("A", 1)
    collection = zorvanetic.ObjCollection()
    element = collection.Add("one", 1, "one")
    event = client.FunctionReturned
    return {"EventLoop": loop, "RpcClientSU": client, "RpcServerMU": server,
            "RPCDataClass": record, "ObjCollection": collection, "ObjElement": element,
            "ObjEnumerator": collection.NewEnum, "Event": event,
            "Connection": event.connect(lambda: None)}


def members_of(cls):
    return sorted(name for name in dir(cls)
                  if not name.startswith("_") or name in METHODS.get(cls.__name__, {}))


def is_property(cls, name):
    return isinstance(getattr(cls, name, None), property)


def test_every_member_is_listed(loop):
    for name, obj in objects(loop).items():
        for member in members_of(type(obj)):
            if member in FREE.get(name, set()) or is_property(type(obj), member):
                continue
            assert member in METHODS[name], f"{name}.{member} has no case in METHODS"


def current_values(objs):
    """The properties' values, read on the objects' own thread: written back elsewhere."""
    return {(name, member): getattr(obj, member) for name, obj in objs.items()
            for member in members_of(type(obj)) if is_property(type(obj), member)}


def uses(obj, name, values):
    """Every use of the object's members, as (member, callable)."""
    cls = type(obj)
    out = []
    for member in members_of(cls):
        if member in FREE.get(name, set()):
            continue
        if is_property(cls, member):
            out.append((member, lambda m=member: getattr(obj, m)))
            if getattr(cls, member).fset is not None:
                value = values[(name, member)]
                out.append((member, lambda m=member, v=value: setattr(obj, m, v)))
        else:
            args = METHODS[name][member]
            out.append((member, lambda m=member, a=args: getattr(cls, m)(obj, *a)))
    return out


def state(objs):
    client, record = objs["RpcClientSU"], objs["RPCDataClass"]
    return (client.GetParametersList(), client.ServerAddress, client.AnswerTimeOut,
            record.GetParametersList(), objs["ObjCollection"].Count,
            objs["ObjElement"].Value, objs["RpcServerMU"].BoundPort)


@pytest.mark.parametrize("attempt", range(20))
def test_every_member_refuses_another_thread(loop, attempt):
    objs = objects(loop)
    values = current_values(objs)
    before = state(objs)
    failures = []
    worker = {}

    def drive():
        worker["name"] = threading.current_thread().name
        for name, obj in objs.items():
            for member, use in uses(obj, name, values):
                try:
                    use()
                except RuntimeError as e:
                    text = str(e)
                    if ALIASES.get(member, member) not in text or "MainThread" not in text or \
                            worker["name"] not in text:
                        failures.append((name, member, text))
                except BaseException as e:  # noqa: BLE001 (reported to the test)
                    failures.append((name, member, repr(e)))
                else:
                    failures.append((name, member, "no error"))

    thread = threading.Thread(target=drive, name=f"worker-{attempt}")
    thread.start()
    thread.join()
    assert failures == []
    assert state(objs) == before  # nothing was touched


def test_post_and_stop_work_from_any_thread(loop):
    ran = []

    def other():
        loop.post(lambda: ran.append(threading.current_thread().name))
        loop.post(loop.stop)

    thread = threading.Thread(target=other)
    thread.start()
    thread.join()
    loop.run()
    assert ran == ["MainThread"]
    threading.Thread(target=loop.stop).start()
    loop.run()  # returns: the stop from the other thread ends it


@pytest.mark.parametrize("attempt", range(20))
def test_parameters_set_from_a_worker_during_calls_are_refused(loop, attempt):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    stop = threading.Event()
    refused = []

    def worker():
        while not stop.is_set():
            try:
                client.SetParameterValue("Qty", 4)
            except RuntimeError:
                refused.append(1)
            try:
                client.GetParameterValue("Item")
            except RuntimeError:
                refused.append(1)

    thread = threading.Thread(target=worker)
    thread.start()
    try:
        for _ in range(5):
            assert client.CallFunction("GetPrice", "Stock")
            assert client.GetParameterValue("Price") == "12.50"
    finally:
        stop.set()
        thread.join()
    assert refused
