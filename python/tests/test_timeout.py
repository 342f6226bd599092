"""Verify the time-out seen from Python: the TimeOut event before CallFunction returns
False, the texts that name the step, the countdown, noWait, and the real clock."""

import socket
import time

import pytest

import zorvanetic
from conftest import worked_client


@pytest.fixture
def fast_loop(loop):
    loop.time_scale = 0.02  # a one-second tick lasts 20 ms
    return loop


def test_server_that_never_answers_times_out_waiting(fast_loop, silent_port):
    client = worked_client(fast_loop, silent_port, timeout=3)
    events = []
    client.TimeOut.connect(lambda: events.append(("TimeOut", client.FunctionReturnMessage)))

    assert client.CallFunction("GetPrice", "Stock") is False
    events.append("returned")

    assert events == [("TimeOut", "I999 - Time out while waiting answer"), "returned"]
    assert client.FunctionReturnMessage == "I999 - Time out while waiting answer"
    assert client.AnswerTimeOut == 0
    assert client.CallPhase == "waiting answer"


def test_no_wait_call_returns_true_and_times_out_later(fast_loop, silent_port):
    client = worked_client(fast_loop, silent_port, timeout=2)
    timed_out = []
    client.TimeOut.connect(lambda: timed_out.append(client.FunctionReturnMessage))

    assert client.CallFunction("GetPrice", "Stock", noWait=True) is True
    assert timed_out == []
    assert fast_loop.wait_until(lambda: timed_out, timeout=10)
    assert timed_out == ["I999 - Time out while waiting answer"]


def test_handler_can_lengthen_a_running_countdown(fast_loop, silent_port):
    client = worked_client(fast_loop, silent_port, timeout=-1)  # no time-out at all
    ticks = []
    # Posted host work runs inside the call's wait, like any host event.
    fast_loop.post(lambda: ticks.append(client.AnswerTimeOut))
    fast_loop.post(lambda: setattr(client, "AnswerTimeOut", 2))

    assert client.CallFunction("GetPrice", "Stock") is False
    assert ticks and ticks[0] <= -1
    assert client.FunctionReturnMessage == "I999 - Time out while waiting answer"


def test_time_out_on_the_real_clock(loop):
    with socket.socket() as probe:  # a port with nothing listening on it
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    client = worked_client(loop, port, timeout=0)
    started = time.monotonic()

    assert client.CallFunction("GetPrice", "Stock") is False

    elapsed = time.monotonic() - started
    assert client.FunctionReturnMessage == "I999 - Time out while connecting"
    assert 0.9 <= elapsed < 5, elapsed
