"""Verify that an exception a handler raises goes to zorvanetic.handler_exception_hook (by
default its full traceback on standard error) and still to the message box, and that a
failing hook cannot stop the library."""

import subprocess
import sys

import pytest

import zorvanetic
from conftest import price_server, worked_client


@pytest.fixture
def hooked():
    seen = []
    previous = zorvanetic.handler_exception_hook
    zorvanetic.handler_exception_hook = seen.append
    yield seen
    zorvanetic.handler_exception_hook = previous


def test_the_hook_gets_the_exception_and_the_box_its_text(loop, boxes, hooked):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)

    def failing():
        raise ValueError("no price list")

    client.FunctionReturned.connect(failing)
    assert client.CallFunction("GetPrice", "Stock")
    assert len(hooked) == 1
    args = hooked[0]
    assert (args.exc_type, str(args.exc_value), args.handler) == (ValueError, "no price list",
                                                                 failing)
    assert args.exc_traceback is not None
    assert boxes == [("FunctionReturned", "ValueError: no price list")]


def test_posted_work_goes_to_the_hook_too(loop, boxes, hooked):
    def failing():
        raise zorvanetic.Error(457, "Duplicate")

    loop.post(failing)
    loop.post(loop.stop)
    loop.run()
    assert [type(a.exc_value) for a in hooked] == [zorvanetic.Error]
    assert len(boxes) == 1


def test_a_failing_hook_is_unraisable_and_the_box_still_shows(loop, boxes, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)

    def broken_hook(args):
        raise RuntimeError("hook broke")

    monkeypatch.setattr(zorvanetic, "handler_exception_hook", broken_hook)
    loop.post(lambda: 1 / 0)
    loop.post(loop.stop)
    loop.run()
    assert [str(u.exc_value) for u in unraisable] == ["hook broke"]
    assert boxes == [("Posted work", "ZeroDivisionError: division by zero")]


def test_no_hook_reports_through_the_box_only(loop, boxes, monkeypatch):
    monkeypatch.setattr(zorvanetic, "handler_exception_hook", None)
    loop.post(lambda: 1 / 0)
    loop.post(loop.stop)
    loop.run()
    assert len(boxes) == 1


def test_the_default_prints_the_full_traceback():
    script = """
import zorvanetic
zorvanetic.set_message_box_handler(lambda title, text: print("box:", title, text))
loop = zorvanetic.EventLoop()
def inner():
    raise ValueError("deep")
def handler():
    inner()
loop.post(handler)
loop.post(loop.stop)
loop.run()
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0
    assert run.stderr.startswith("Exception in handler <function handler at ")
    assert "Traceback (most recent call last):" in run.stderr
    assert "in inner" in run.stderr and run.stderr.endswith("ValueError: deep\n")
    assert run.stdout == "box: Posted work ValueError: deep\n"
