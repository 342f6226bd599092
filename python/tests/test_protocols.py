"""Verify the Python protocols beside the library's own names: the collection's len,
iteration, `in` and indexing (a str is a key, an int a position from 1), `event +=
handler` and `-=`, and a readable repr for every class."""

import re

import pytest

import zorvanetic
from conftest import price_server, worked_client


@pytest.fixture
def collection():
    c = zorvanetic.ObjCollection()
    c.Add("first", 1, "a")
    c.Add("second", "two", "12")  # a key of digits is still a key
    c.Add("third", 3.5)  # not filed under a key
    return c


def test_len_iteration_and_in(collection):
    assert len(collection) == collection.Count == 3
    assert [e.Key for e in collection] == ["first", "second", "third"]
    assert [e.Value for e in collection] == [1, "two", 3.5]
    assert "a" in collection and "12" in collection
    assert "first" not in collection  # Key is a field, not the filing key
    assert 1 not in collection and None not in collection


INDEXES = {
    "key": ("a", "first"),
    "key of digits": ("12", "second"),
    "position 1": (1, "first"),
    "last position": (3, "third"),
}


@pytest.mark.parametrize("name", INDEXES.keys())
def test_indexing_follows_the_item_rules(collection, name):
    index, key = INDEXES[name]
    assert collection[index].Key == key
    assert collection[index] is collection.Item(index)


@pytest.mark.parametrize("index, error", [("absent", KeyError), ("1", KeyError), (0, IndexError),
                                          (4, IndexError), (-1, IndexError),
                                          (None, TypeError), ([1], TypeError)])
def test_indexing_errors(collection, index, error):
    with pytest.raises(error):
        collection[index]


def test_event_add_and_remove(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    calls = []

    def on_returned():
        calls.append("returned")

    client.FunctionReturned += on_returned
    client.FunctionReturned += on_returned  # twice: called twice
    assert client.CallFunction("GetPrice", "Stock")
    assert calls == ["returned"] * 2
    client.FunctionReturned -= on_returned
    calls.clear()
    assert client.CallFunction("GetPrice", "Stock")
    assert calls == ["returned"]
    client.FunctionReturned -= on_returned
    with pytest.raises(ValueError):
        client.FunctionReturned -= on_returned  # no longer connected
    with pytest.raises(AttributeError):
        client.FunctionReturned = client.TimeOut  # an event is not assigned
    with pytest.raises(AttributeError):
        client.FunctionReturned = on_returned


def test_reprs(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    client.ServerFunctionName = "GetPrice"
    client.ServerApplicationName = "Stock"
    record = zorvanetic.RPCDataClass()
    record.ServerFunctionName = "GetPrice"
    record.SetParameterValue("Item", "A-100")
    record.SetParameterValue("Qty", 3)
    c = zorvanetic.ObjCollection()
    element = c.Add("k", 5, "key")
    expected = {
        loop: r"<zorvanetic\.EventLoop>",
        client: rf"<zorvanetic\.RpcClientSU 127\.0\.0\.1:{server.BoundPort} Stock\.GetPrice .+>",
        server: rf"<zorvanetic\.RpcServerMU listening on port {server.BoundPort}, 0 open "
                r"connection\(s\)>",
        record: r"<zorvanetic\.RPCDataClass GetPrice, 2 parameter\(s\)>",
        zorvanetic.RPCDataClass(): r"<zorvanetic\.RPCDataClass \(no function\), 0 parameter\(s\)>",
        c: r"<zorvanetic\.ObjCollection Count=1>",
        element: r"<zorvanetic\.ObjElement Key='k' Value=5>",
        c.NewEnum: r"<zorvanetic\.ObjEnumerator>",
        client.TimeOut: r"<zorvanetic\.Event TimeOut>",
        client.TimeOut.connect(print): r"<zorvanetic\.Connection connected>",
        zorvanetic.Null: r"zorvanetic\.Null",
        zorvanetic.ErrorValue(7): r"zorvanetic\.ErrorValue\(7\)",
        zorvanetic.Ref(1): r"zorvanetic\.Ref\(1\)",
        zorvanetic.WireEncoding.Utf8: r"<WireEncoding\.Utf8: 0>",
    }
    for obj, pattern in expected.items():
        assert re.fullmatch(pattern, repr(obj)), repr(obj)
