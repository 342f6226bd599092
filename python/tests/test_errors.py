"""Verify that library errors reach Python as zorvanetic.Error with the library's
numbers, descriptions and the class that raised them."""

import pytest

import zorvanetic

INVALID_CALL = (5, "Invalid procedure call or argument")
OVERFLOW = (6, "Overflow")
SUBSCRIPT = (9, "Subscript out of range")
TYPE_MISMATCH = (13, "Type mismatch")
DUPLICATE_KEY = (457, "This key is already associated with an element of this collection")


def server(loop):
    return zorvanetic.RpcServerMU(loop)


def client(loop):
    return zorvanetic.RpcClientSU(loop)


def record(loop):
    return zorvanetic.RPCDataClass()


def collection(loop):
    c = zorvanetic.ObjCollection()
    c.Add("one", 1, "1")
    return c


CASES = {
    "server member without a record": (server, lambda s: s.ServerFunctionName(1), INVALID_CALL,
                                       "RpcServerMU"),
    "server index zero": (server, lambda s: s.GetParameterValue(0, "Item"), INVALID_CALL,
                          "RpcServerMU"),
    "server index past 16 bits": (server, lambda s: s.ClientPort(40000), OVERFLOW, "RpcServerMU"),
    "port past 32 bits": (client, lambda c: setattr(c, "ServerListeningPort", 2**31), OVERFLOW,
                          "RpcClientSU"),
    "time-out not a number": (client, lambda c: setattr(c, "AnswerTimeOut", "10"), TYPE_MISMATCH,
                              "RpcClientSU"),
    "parameter value without text form": (client, lambda c: c.SetParameterValue("A", [[1]]),
                                          TYPE_MISMATCH, "RpcClientSU"),
    "parameter value of no library kind": (client, lambda c: c.SetParameterValue("A", object()),
                                           TYPE_MISMATCH, "RpcClientSU"),
    "parameter list of one row": (client, lambda c: c.SetParametersList([["A"]]), SUBSCRIPT,
                                  "RpcClientSU"),
    "parameter list of uneven rows": (client, lambda c: c.SetParametersList([["A", "B"], ["1"]]),
                                      SUBSCRIPT, "RpcClientSU"),
    "parameter list with no row": (client, lambda c: c.SetParametersList([]), SUBSCRIPT,
                                   "RpcClientSU"),
    "line break in a name": (client, lambda c: setattr(c, "ServerFunctionName", "Get\r\nPrice"),
                             INVALID_CALL, "RpcClientSU"),
    "line break in a parameter name": (client, lambda c: c.SetParameterValue("A\nB", 1),
                                       INVALID_CALL, "RpcClientSU"),
    "line break in a return message": (record, lambda r: setattr(r, "FunctionReturnMessage", "\r"),
                                       INVALID_CALL, "RPCDataClass"),
    "missing key": (collection, lambda c: c.Item("2"), INVALID_CALL, "ObjCollection"),
    "position past the end": (collection, lambda c: c.Remove(2), INVALID_CALL, "ObjCollection"),
    "index of no kind": (collection, lambda c: c.Item(None), TYPE_MISMATCH, "ObjCollection"),
    "key filed twice": (collection, lambda c: c.Add("again", 2, "1"), DUPLICATE_KEY,
                        "ObjCollection"),
}


# The cases that set a property: their error names it.
SETTERS = {"port past 32 bits": "ServerListeningPort", "time-out not a number": "AnswerTimeOut",
           "line break in a name": "ServerFunctionName",
           "line break in a return message": "FunctionReturnMessage"}


@pytest.mark.parametrize("name", CASES.keys())
def test_error_numbers(loop, name):
    make, act, expected, source = CASES[name]
    target = make(loop)
    with pytest.raises(zorvanetic.Error) as raised:
        act(target)
    error = raised.value
    assert (error.number, error.description) == expected
    assert error.source == "Zorvanetic." + source
    assert error.member == SETTERS.get(name)
    setting = f" (setting {SETTERS[name]})" if name in SETTERS else ""
    assert str(error) == f"Zorvanetic.{source}: error {expected[0]}: {expected[1]}{setting}"


def test_failed_set_leaves_the_list_unchanged(loop):
    c = client(loop)
    c.SetParametersList([["A", "B"], ["1", "2"]])
    with pytest.raises(zorvanetic.Error):
        c.SetParametersList([["A"]])
    assert c.GetParametersList() == [["A", "B"], ["1", "2"]]


def test_error_is_an_ordinary_exception():
    error = zorvanetic.Error(457, "Duplicate", "Zorvanetic.ObjCollection")
    assert isinstance(error, Exception)
    assert error.args == (457, "Duplicate", "Zorvanetic.ObjCollection")
    assert zorvanetic.Error(5, "x").source == "Zorvanetic"


def test_call_error_is_text_not_an_exception(loop):
    c = client(loop)
    c.ServerAddress = "127.0.0.1"
    c.ServerListeningPort = 70000
    assert c.CallFunction("F", "A") is False
    assert c.FunctionReturnMessage.startswith("S40003 - ")
