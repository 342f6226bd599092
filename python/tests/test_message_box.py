"""Verify the message box handler: Python receives (title, text), the default writes
one line to standard error, and a failing handler cannot fail the library."""

import sys

import pytest

import zorvanetic

BAD_PORT = "ZorvanetVersion:1.0\r\nClientPort:abc\r\nEOMflag:Yes\r\n"


def parse_with_bad_port():
    record = zorvanetic.RPCDataClass()
    record.ReceivedStream = BAD_PORT
    record.ParseReceivedData()
    return record


def test_handler_receives_title_and_text(boxes):
    parse_with_bad_port()
    assert len(boxes) == 1
    title, text = boxes[0]
    assert title == "Server ParseReceivedData"
    assert text == "Errore n.13: Type mismatch"


def test_default_writes_one_line_to_standard_error(capsys):
    previous = zorvanetic.set_message_box_handler(None)
    try:
        parse_with_bad_port()
    finally:
        zorvanetic.set_message_box_handler(previous)
    err = capsys.readouterr().err
    assert err == "Server ParseReceivedData: Errore n.13: Type mismatch\n"


def test_set_returns_the_previous_handler():
    first = lambda title, text: None  # noqa: E731
    original = zorvanetic.set_message_box_handler(first)
    try:
        assert zorvanetic.set_message_box_handler(None) is first
        assert zorvanetic.set_message_box_handler(first) is None
    finally:
        zorvanetic.set_message_box_handler(original)


def test_failing_handler_goes_to_the_unraisable_hook(monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)

    def failing(title, text):
        raise OSError("no display")

    previous = zorvanetic.set_message_box_handler(failing)
    try:
        record = parse_with_bad_port()  # the parse still ends normally
    finally:
        zorvanetic.set_message_box_handler(previous)
    assert record.ReceivedStream == BAD_PORT
    assert [type(u.exc_value) for u in unraisable] == [OSError]


def test_handler_must_be_callable():
    with pytest.raises(TypeError):
        zorvanetic.set_message_box_handler("not callable")
