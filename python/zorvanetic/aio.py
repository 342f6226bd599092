"""The library's loop run by asyncio: no thread, no polling.

    handle = zorvanetic.aio.attach(loop)        # inside a running asyncio loop
    answered = await zorvanetic.aio.call(client, "GetPrice", "Stock")
    handle.detach()

attach() watches the loop's backend descriptor with the asyncio loop's add_reader and
keeps one timer handle for the library's next time-out; each time either fires, one
pass of the library's loop runs (EventLoop.yield_). call() makes a call that does not
wait (noWait) and awaits its end, so other tasks go on meanwhile; it returns what
CallFunction would: True once answered, False on a time-out or an error, the client's
members then read as after a blocking call. A FunctionRequested handler (or any other
handler) may be an ``async def``: it is run as a task of the attached asyncio loop, and
answers with ReturnFunction when it is done.

A blocking CallFunction inside an attached asyncio loop still works, but holds up the
other tasks until it returns: asyncio cannot run nested, so use call() there.
"""

import asyncio

from ._zorvanetic import EventLoop

__all__ = ["Attachment", "attach", "call"]


class Attachment:
    """What attach() returns; detach() (or leaving it as a context manager) ends it."""

    def __init__(self, loop: EventLoop, host: asyncio.AbstractEventLoop):
        self._loop = loop
        self._host = host
        self._fd = loop.backend_fd()
        self._timer = None
        self._soon = None
        self._attached = True
        host.add_reader(self._fd, self._pass)
        self._schedule()

    @property
    def attached(self) -> bool:
        return self._attached

    def detach(self) -> None:
        if not self._attached:
            return
        self._attached = False
        self._host.remove_reader(self._fd)
        self._cancel()
        _ATTACHED.pop(id(self._loop), None)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.detach()

    # Work the library queued outside a pass (a call started, an answer sent from a
    # task) may need no descriptor event: the next pass is scheduled again.
    def _kick(self):
        if self._attached:
            self._cancel()
            self._schedule()

    def _cancel(self):
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None
        if self._soon is not None:
            self._soon.cancel()
            self._soon = None

    def _pass(self):
        if not self._attached:
            return
        self._cancel()
        self._loop.yield_()
        if self._attached:
            self._schedule()

    # After each pass: at once when work is ready that no descriptor announces, at the
    # library's next timer otherwise, or never (the descriptor wakes the reader).
    def _schedule(self):
        timeout = self._loop.next_timeout_ms()
        if timeout == 0:
            self._soon = self._host.call_soon(self._pass)
        elif timeout > 0:
            self._timer = self._host.call_later(timeout / 1000.0, self._pass)


_ATTACHED = {}


def attach(loop: EventLoop) -> Attachment:
    """Attaches `loop` to the running asyncio loop (call it from a coroutine)."""
    host = asyncio.get_running_loop()
    if id(loop) in _ATTACHED and _ATTACHED[id(loop)].attached:
        raise RuntimeError("zorvanetic.aio.attach: this EventLoop is attached already")
    attachment = Attachment(loop, host)
    _ATTACHED[id(loop)] = attachment
    return attachment


async def call(client, function=None, application=None) -> bool:
    """Makes the client's call without blocking the asyncio loop; True once answered."""
    host = asyncio.get_running_loop()
    done = host.create_future()

    def finish(answered):
        if not done.done():
            done.set_result(answered)

    returned = client.FunctionReturned.connect(lambda: finish(True))
    timed_out = client.TimeOut.connect(lambda: finish(False))
    try:
        if not client.CallFunction(function, application, True):
            return False
        _kick_all(host)
        return await done
    finally:
        returned.disconnect()
        timed_out.disconnect()


def _start_handler(coroutine):
    """Runs an async handler as a task of the running asyncio loop."""
    try:
        host = asyncio.get_running_loop()
    except RuntimeError:
        coroutine.close()
        raise RuntimeError(
            "an async handler runs only in an asyncio loop the EventLoop is attached to "
            "(zorvanetic.aio.attach)"
        ) from None
    task = host.create_task(coroutine)
    _TASKS.add(task)
    task.add_done_callback(_handler_done)
    return task


def _handler_done(task):
    _TASKS.discard(task)
    host = task.get_loop()
    _kick_all(host)  # the answer it sent waits for a pass
    if not task.cancelled() and task.exception() is not None:
        host.call_exception_handler({
            "message": "an async zorvanetic handler raised",
            "exception": task.exception(),
            "task": task,
        })


def _kick_all(host):
    for attachment in list(_ATTACHED.values()):
        if attachment._host is host:
            attachment._kick()


_TASKS = set()
