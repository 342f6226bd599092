"""Verify that zorvanetic.aio runs the library's loop from asyncio with no thread: awaited calls
to a server on the same loop and in another process while other tasks keep running, async
handlers answering when done, time-outs, a thousand concurrent calls, a control destroyed inside
its event, no wake-up while idle, and detach."""

import asyncio
import time

import pytest

import zorvanetic
import zorvanetic.aio as aio
from conftest import ServeProcess, price_server, worked_client


class Ticker:
    """A task of the host's own that ticks every 10 ms and records its longest gap."""

    def __init__(self):
        self.ticks = 0
        self.longest_gap = 0.0
        self._task = asyncio.get_running_loop().create_task(self._run())

    async def _run(self):
        last = time.monotonic()
        while True:
            await asyncio.sleep(0.01)
            now = time.monotonic()
            self.longest_gap = max(self.longest_gap, now - last)
            last = now
            self.ticks += 1

    def stop(self):
        self._task.cancel()


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 60))


def test_awaited_call_to_another_process_lets_other_tasks_run(loop):
    serve = ServeProcess("--message", "12.50", "--delay-ms", "300")
    try:
        async def main():
            with aio.attach(loop):
                ticker = Ticker()
                client = worked_client(loop, serve.port)
                started = time.monotonic()
                answered = await aio.call(client, "GetPrice", "Stock")
                took = time.monotonic() - started
                ticker.stop()
                return answered, client.FunctionReturnMessage, took, ticker

        answered, message, took, ticker = run(main())
        assert answered is True
        assert message == "12.50"
        assert took >= 0.29
        assert ticker.ticks >= 15
        assert ticker.longest_gap < 0.15
    finally:
        serve.stop()


def test_awaited_call_to_a_server_on_the_same_loop(loop):
    server = price_server(loop)

    async def main():
        with aio.attach(loop):
            client = worked_client(loop, server.BoundPort)
            answered = await aio.call(client, "GetPrice", "Stock")
            return answered, client.GetParameterValue("Price"), client.FunctionReturnMessage

    assert run(main()) == (True, "12.50", "OK")


def test_async_handler_answers_when_it_is_done(loop):
    server = zorvanetic.RpcServerMU(loop)
    order = []

    async def on_request(request_id):
        order.append("requested")
        await asyncio.sleep(0.2)  # the asyncio loop runs other tasks meanwhile
        server.ClearParameters(request_id)
        server.SetParameterValue(request_id, "Price", "9.99")
        server.SetFunctionReturnMessage(request_id, "OK")
        server.ReturnFunction(request_id)
        order.append("answered")

    server.FunctionRequested.connect(on_request)
    server.ServerListeningPort = 0
    server.WaitRequest()

    async def main():
        with aio.attach(loop):
            ticker = Ticker()
            client = worked_client(loop, server.BoundPort)
            answered = await aio.call(client, "GetPrice", "Stock")
            ticker.stop()
            return answered, client.GetParameterValue("Price"), ticker.ticks

    answered, price, ticks = run(main())
    assert (answered, price) == (True, "9.99")
    assert order == ["requested", "answered"]
    assert ticks >= 10


def test_awaited_call_that_times_out_returns_false(loop, silent_port):
    loop.time_scale = 0.1

    async def main():
        with aio.attach(loop):
            client = worked_client(loop, silent_port, timeout=2)
            answered = await aio.call(client, "GetPrice", "Stock")
            return answered, client.FunctionReturnMessage

    assert run(main()) == (False, "I999 - Time out while waiting answer")


def test_a_thousand_concurrent_calls_all_complete(loop):
    serve = ServeProcess("--message", "12.50")
    try:
        async def main():
            with aio.attach(loop):
                clients = [worked_client(loop, serve.port, timeout=60) for _ in range(1000)]
                results = await asyncio.gather(
                    *(aio.call(client, "GetPrice", "Stock") for client in clients))
                return results, {client.FunctionReturnMessage for client in clients}

        results, messages = run(main())
        assert results == [True] * 1000
        assert messages == {"12.50"}
    finally:
        serve.stop()


def test_an_idle_attached_loop_costs_no_wake_up(loop, monkeypatch):
    passes = []
    original = aio.Attachment._pass

    def counting(self):
        passes.append(time.monotonic())
        original(self)

    monkeypatch.setattr(aio.Attachment, "_pass", counting)
    server = price_server(loop)  # a listening socket, nothing to do

    async def main():
        with aio.attach(loop):
            await asyncio.sleep(0.05)
            passes.clear()
            await asyncio.sleep(0.4)
            return len(passes)

    assert run(main()) == 0
    assert server.BoundPort > 0


def test_detach_ends_the_attachment_and_one_loop_attaches_once(loop):
    async def main():
        handle = aio.attach(loop)
        with pytest.raises(RuntimeError):
            aio.attach(loop)
        assert handle.attached
        handle.detach()
        handle.detach()  # a second time does nothing
        assert not handle.attached
        again = aio.attach(loop)
        again.detach()

    run(main())


def test_attach_needs_a_running_asyncio_loop(loop):
    with pytest.raises(RuntimeError):
        aio.attach(loop)


def test_control_destroyed_inside_its_event(loop):
    server = price_server(loop)
    holder = [worked_client(loop, server.BoundPort)]
    events = []

    def on_returned():
        events.append(holder[0].GetParameterValue("Price"))
        holder.clear()  # the last reference: the control goes inside its own event

    holder[0].FunctionReturned.connect(on_returned)

    async def main():
        with aio.attach(loop):
            assert holder[0].CallFunction("GetPrice", "Stock", True) is True
            for _ in range(500):
                if events:
                    break
                await asyncio.sleep(0.01)
            # The loop goes on: another control's awaited call is answered.
            client = worked_client(loop, server.BoundPort)
            return await aio.call(client, "GetPrice", "Stock")

    assert run(main()) is True
    assert events == ["12.50"]
    assert holder == []
