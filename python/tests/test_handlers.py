"""Verify Python event handlers under hostile conditions: handlers that raise, that
disconnect, that run the loop or destroy their control, a message box that runs the
loop, and interrupts raised inside handlers. Nesting runs on a small stack."""

import gc
import os
import signal
import sys
import threading
import weakref

import pytest

import zorvanetic
from conftest import on_small_stack, price_server, worked_client


def test_raising_handler_is_reported_and_the_library_carries_on(loop, boxes):
    server = price_server(loop)
    calls = []

    def failing(request_id):
        calls.append(request_id)
        raise ValueError("boom")

    server.FunctionRequested.connect(failing)  # runs after the price handler answered
    client = worked_client(loop, server.BoundPort)
    client.FunctionReturned.connect(lambda: 1 / 0)

    assert client.CallFunction("GetPrice", "Stock") is True
    assert client.CallFunction("GetPrice", "Stock") is True
    assert client.GetParameterValue("Price") == "12.50"
    assert len(calls) == 2
    assert boxes == [
        ("FunctionRequested", "ValueError: boom"),
        ("FunctionReturned", "ZeroDivisionError: division by zero"),
    ] * 2


def test_library_error_in_a_handler_is_reported_with_its_number(loop, boxes):
    server = zorvanetic.RpcServerMU(loop)
    server.FunctionRequested.connect(lambda rid: server.GetParameterValue(rid + 100, "Item"))
    server.FunctionRequested.connect(lambda rid: server.ReturnFunction(rid))
    server.ServerListeningPort = 0
    server.WaitRequest()

    assert worked_client(loop, server.BoundPort).CallFunction("GetPrice", "Stock")
    assert boxes == [("FunctionRequested", "Errore n.5: Invalid procedure call or argument")]


def test_error_raised_by_the_host_keeps_its_own_number(loop, boxes):
    server = price_server(loop)

    def refuse(request_id):
        raise zorvanetic.Error(40099, "Price list locked")

    server.FunctionRequested.connect(refuse)
    assert worked_client(loop, server.BoundPort).CallFunction("GetPrice", "Stock")
    assert boxes == [("FunctionRequested", "Errore n.40099: Price list locked")]


def test_disconnect_stops_the_handler_even_from_inside_it(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    once, always = [], []
    handle = None

    def first_only():
        once.append(1)
        handle.disconnect()

    handle = client.FunctionReturned.connect(first_only)
    other = client.FunctionReturned.connect(lambda: always.append(1))
    for _ in range(3):
        client.AnswerTimeOut = 10
        assert client.CallFunction("GetPrice", "Stock")

    assert once == [1] and always == [1, 1, 1]
    assert not handle.connected and other.connected
    handle.disconnect()  # again: nothing happens
    other.disconnect()
    assert not other.connected


def test_handler_that_runs_the_loop_and_box_that_runs_the_loop():
    def body():
        loop = zorvanetic.EventLoop()
        server = price_server(loop)
        client = worked_client(loop, server.BoundPort)
        shown = []

        def dialog(title, text):  # as a GUI dialog does: the loop runs while it is shown
            shown.append(title)
            for _ in range(20):
                loop.yield_()

        previous = zorvanetic.set_message_box_handler(dialog)
        try:
            def nested():
                for _ in range(20):
                    loop.yield_()
                raise RuntimeError("after yielding")

            client.FunctionReturned.connect(nested)
            for _ in range(20):
                client.AnswerTimeOut = 10
                assert client.CallFunction("GetPrice", "Stock"), client.FunctionReturnMessage
        finally:
            zorvanetic.set_message_box_handler(previous)
        assert shown == ["FunctionReturned"] * 20

    on_small_stack(body)


def test_handler_may_destroy_its_server():
    def body():
        loop = zorvanetic.EventLoop()
        servers = [price_server(loop)]
        watch = weakref.ref(servers[0])
        port = servers[0].BoundPort
        servers[0].FunctionRequested.connect(lambda rid: servers.clear())

        client = worked_client(loop, port)
        assert client.CallFunction("GetPrice", "Stock")
        gc.collect()
        assert watch() is None
        # The port is closed with the server: the next call finds no one.
        client.AnswerTimeOut = 0
        loop.time_scale = 0.02
        assert not client.CallFunction("GetPrice", "Stock")

    on_small_stack(body)


def test_interrupt_in_a_handler_is_raised_after_the_call(loop, boxes):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    ran = []

    def interrupt():
        ran.append(1)
        raise KeyboardInterrupt

    client.FunctionReturned.connect(interrupt)
    client.FunctionReturned.connect(lambda: ran.append(2))  # the others still run
    with pytest.raises(KeyboardInterrupt):
        client.CallFunction("GetPrice", "Stock")

    assert ran == [1, 2]
    assert boxes == []
    assert client.FunctionReturnMessage == "OK"
    client.AnswerTimeOut = 10
    with pytest.raises(KeyboardInterrupt):  # the handler raises again on the next call
        client.CallFunction("GetPrice", "Stock")


def test_posted_work_runs_on_the_loop_and_reports_failures(loop, boxes):
    done = []
    loop.post(lambda: done.append("first"))
    loop.post(lambda: [][1])
    loop.post(lambda: (done.append("last"), loop.stop()))
    loop.run()

    assert done == ["first", "last"]
    assert boxes == [("Posted work", "IndexError: list index out of range")]


def test_ctrl_c_ends_a_blocking_call_as_a_time_out(loop, silent_port):
    loop.time_scale = 0.05
    client = worked_client(loop, silent_port, timeout=-1)  # would never time out
    timed_out = []
    client.TimeOut.connect(lambda: timed_out.append(client.FunctionReturnMessage))
    threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()

    with pytest.raises(KeyboardInterrupt):
        client.CallFunction("GetPrice", "Stock")
    assert timed_out == ["I999 - Time out while waiting answer"]


def test_interrupt_in_a_handler_ends_run_on_any_thread():
    def exit_from_posted_work():
        loop = zorvanetic.EventLoop()
        loop.post(lambda: sys.exit(3))
        with pytest.raises(SystemExit) as raised:
            loop.run()  # returns within a tick of the interrupt instead of running on
        assert raised.value.code == 3

    exit_from_posted_work()  # the main thread
    on_small_stack(exit_from_posted_work)
