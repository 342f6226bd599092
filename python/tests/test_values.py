"""Verify how Python values map onto the library's values, and parameter lists in both
directions on the record, the client and (over the wire) the server."""

import datetime
import enum

import pytest

import zorvanetic
from conftest import worked_client

TEXT_FORMS = {
    "str": ("A-100", "A-100"),
    "int": (3, "3"),
    "negative int": (-2**31, "-2147483648"),
    "float": (12.5, "12.5"),
    "True": (True, "True"),
    "False": (False, "False"),
    "None is Empty": (None, ""),
    "Null": (zorvanetic.Null, ""),
    "datetime": (datetime.datetime(2024, 2, 29, 13, 45, 7), "2024-02-29 13:45:07"),
    "aware datetime keeps its wall clock": (
        datetime.datetime(2024, 2, 29, 13, 45, 7, tzinfo=datetime.timezone.utc),
        "2024-02-29 13:45:07"),
    "date": (datetime.date(1999, 12, 31), "1999-12-31"),
    "time": (datetime.time(8, 5, 0), "08:05:00"),
    "non-ASCII text": ("Città", "Città"),
    "whole number with __index__": (enum.IntEnum("Qty", "ONE TWO THREE").THREE, "3"),
}


@pytest.mark.parametrize("value, text", TEXT_FORMS.values(), ids=TEXT_FORMS.keys())
def test_parameter_values_are_stored_as_their_text_form(value, text):
    record = zorvanetic.RPCDataClass()
    record.SetParameterValue("Qty", value)
    assert record.GetParameterValue(" QTY ") == text


ROUND_TRIPS = {
    "None": None,
    "Null": zorvanetic.Null,
    "bool": True,
    "int": 2**31 - 1,
    "float": 0.1,
    "str": "two\r\nlines",
    "datetime": datetime.datetime(1899, 12, 29, 6, 0, 0),
    "rows": [["a", "b"], ["1", "2"]],
    "flat list": ["x", "y"],
    "error value": zorvanetic.ErrorValue(13),
}


@pytest.mark.parametrize("value", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
def test_values_survive_an_element(value):
    element = zorvanetic.ObjCollection().Add("k", value)
    assert element.Value == value
    assert type(element.Value) is type(value)


def test_objects_are_shared_not_copied():
    record = zorvanetic.RPCDataClass()
    collection = zorvanetic.ObjCollection()
    collection.Add("1", record, "1")
    record.FunctionReturnMessage = "seen by every holder"
    assert collection.Item("1").Value is record
    assert collection.Item("1").Value.FunctionReturnMessage == "seen by every holder"


def test_parameter_list_both_ways_on_a_record():
    record = zorvanetic.RPCDataClass()
    assert record.GetParametersList() == [[""], [""]]  # the empty list: one placeholder column
    rows = [["A", "", "A"], ["first", "gap", "second"], ["kept", "extra", "rows"]]
    record.SetParametersList(rows)
    assert record.GetParametersList() == rows
    assert record.GetParameterValue("a") == "first"
    returned = record.GetParametersList()
    returned[1][0] = "changed"  # the copy is the caller's own
    assert record.GetParameterValue("A") == "first"


def test_cells_that_are_not_text_take_their_text_form():
    record = zorvanetic.RPCDataClass()
    record.SetParametersList([("Qty", "Price", "Empty"), (3, 12.5, None)])
    assert record.GetParametersList() == [["Qty", "Price", "Empty"], ["3", "12.5", ""]]


def test_parameter_list_both_ways_over_the_wire(loop):
    server = zorvanetic.RpcServerMU(loop)
    received = []

    def on_request(request_id):
        received.append(server.GetParametersList(request_id))
        server.SetParametersList(request_id, [["Price", "Currency"], ["12.50", "EUR"]])
        server.ReturnFunction(request_id)

    server.FunctionRequested.connect(on_request)
    server.ServerListeningPort = 0
    server.WaitRequest()
    client = worked_client(loop, server.BoundPort)
    client.SetParametersList([["Item", "Note"], ["A-100", "two\r\nlines"]])

    assert client.CallFunction("GetPrice", "Stock")
    assert received == [[["Item", "Note"], ["A-100", "two\r\nlines"]]]
    assert client.GetParametersList() == [["Price", "Currency"], ["12.50", "EUR"]]


@pytest.mark.parametrize("value", [2**31, -2**31 - 1, 2**100], ids=["2**31", "-2**31-1", "2**100"])
def test_integers_outside_32_bits_overflow(value):
    with pytest.raises(zorvanetic.Error) as raised:
        zorvanetic.RPCDataClass().SetParameterValue("Qty", value)
    assert raised.value.number == 6


@pytest.mark.parametrize("store", [
    lambda record: record.SetParameterValue("Note", "\ud800"),
    lambda record: record.SetParametersList([["Note"], ["\ud800"]]),
], ids=["value", "list cell"])
def test_text_without_utf8_form_raises_unicode_encode_error(store):
    record = zorvanetic.RPCDataClass()
    with pytest.raises(UnicodeEncodeError):
        store(record)
    assert record.GetParametersList() == [[""], [""]]


def test_the_record_composes_and_parses_messages():
    record = zorvanetic.RPCDataClass()
    record.ReceivedStream = ("ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\n"
                             "ServerFunctionName:GetPrice\r\nParameterName(1):Note\r\n"
                             "ParameterValue(1):two%10%13lines\r\nEOMflag:Yes\r\n")
    record.ParseReceivedData()
    assert (record.ClientAddress, record.ClientPort, record.ServerFunctionName) == (
        "192.0.2.20", 1055, "GetPrice")
    assert record.GetParameterValue("Note") == "two\r\nlines"
    record.FunctionReturnMessage = "OK"
    answer = record.PrepareMessage(5000, "SRV1")
    assert "ServerPort:5000\r\nServerHostName:SRV1\r\n" in answer
    assert "ParameterValue(1):two%10%13lines\r\n" in answer
    assert record.ConvertVbCrLf("a\r\nb") == "a%10%13b"
    assert record.RevertVbCrLf("a%10%13b") == "a\r\nb"
