"""Verify that a blocking call lets other Python threads run, that handlers run on
the loop's thread, and that work posted from another thread reaches the loop."""

import gc
import socket
import threading
import time
import weakref
import pytest


import zorvanetic
from conftest import price_server, worked_client


def test_other_threads_run_while_a_call_waits(loop, silent_port):
    loop.time_scale = 0.1  # the call below waits about 0.2 s
    client = worked_client(loop, silent_port, timeout=1)
    progress = []
    stop = threading.Event()

    def worker():
        while not stop.is_set():
            progress.append(time.monotonic())
            time.sleep(0.005)

    thread = threading.Thread(target=worker)
    thread.start()
    try:
        time.sleep(0.02)
        started = len(progress)
        assert client.CallFunction("GetPrice", "Stock") is False
        during = len(progress) - started
    finally:
        stop.set()
        thread.join()
    # About 40 rounds fit in the wait; with the lock held throughout there would be none.
    assert during >= 5, during


def test_handlers_run_on_the_loop_thread(loop):
    server = price_server(loop)
    client = worked_client(loop, server.BoundPort)
    threads = []
    server.FunctionRequested.connect(lambda rid: threads.append(threading.get_ident()))
    client.FunctionReturned.connect(lambda: threads.append(threading.get_ident()))

    assert client.CallFunction("GetPrice", "Stock")
    assert threads == [threading.get_ident()] * 2


def test_work_posted_from_another_thread_runs_on_the_loop(loop):
    ran_on = []
    loop_thread = threading.get_ident()

    def post_from_elsewhere():
        for i in range(100):
            loop.post(lambda i=i: ran_on.append((i, threading.get_ident())))
        loop.post(loop.stop)

    poster = threading.Thread(target=post_from_elsewhere)
    poster.start()
    loop.run()
    poster.join()
    assert ran_on == [(i, loop_thread) for i in range(100)]


def test_a_loop_on_each_of_two_threads():
    results = {}

    def call(name):
        loop = zorvanetic.EventLoop()
        server = price_server(loop, price=name)
        client = worked_client(loop, server.BoundPort)
        ok = all(client.CallFunction("GetPrice", "Stock") for _ in range(20))
        results[name] = (ok, client.GetParameterValue("Price"))
        # The price handler refers to its server: whichever thread collects the cycle
        # hands the control back to this loop's thread.

    threads = [threading.Thread(target=call, args=(name,)) for name in ("1.00", "2.00")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {"1.00": (True, "1.00"), "2.00": (True, "2.00")}


def test_wait_until_gives_up_after_its_time_out(loop):
    started = time.monotonic()
    assert loop.wait_until(lambda: False, timeout=0.1) is False
    assert 0.09 <= time.monotonic() - started < 2


def test_wait_until_refuses_a_time_out_that_is_not_a_number(loop):
    with pytest.raises(ValueError):
        loop.wait_until(lambda: False, timeout=float("nan"))


def test_control_collected_on_another_thread_is_destroyed_on_its_own(loop):
    ready = threading.Event()
    shared = {}

    def serve():
        own_loop = zorvanetic.EventLoop()
        server = price_server(own_loop)  # its handler refers to it: a cycle
        shared["port"] = server.BoundPort
        shared["watch"] = weakref.ref(server)
        shared["loop"] = own_loop
        del server
        own_loop.post(ready.set)
        own_loop.run()

    thread = threading.Thread(target=serve)
    thread.start()
    assert ready.wait(10)
    gc.collect()  # here, on the test's thread, while the server's loop runs on its own
    assert shared["watch"]() is None

    def refused():
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", shared["port"])) != 0

    deadline = time.monotonic() + 10
    while not refused() and time.monotonic() < deadline:
        time.sleep(0.01)
    assert refused()  # the listener went with the server, closed on the loop's thread
    shared.pop("loop").stop()
    thread.join()


def test_controls_refuse_a_loop_of_another_thread(loop):
    outcome = []

    def use():
        try:
            zorvanetic.RpcClientSU(loop)
        except RuntimeError as e:
            outcome.append(str(e))
        try:
            loop.yield_()
        except RuntimeError as e:
            outcome.append(str(e))

    thread = threading.Thread(target=use)
    thread.start()
    thread.join()
    assert len(outcome) == 2 and all("thread" in text for text in outcome)
