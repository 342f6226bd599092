"""Verify that handlers which refer back to their controls do not keep them alive:
the cycle collector sees them, and 1,000 rounds of create, connect and destroy leak
neither objects nor memory."""

import gc
import tracemalloc
import weakref

import zorvanetic


def one_round(loop, watch):
    client = zorvanetic.RpcClientSU(loop)
    server = zorvanetic.RpcServerMU(loop)
    # Each handler refers to its control and to the other: cycles through C++.
    client.FunctionReturned.connect(lambda: client.FunctionReturnMessage + server.ServerListeningPort)
    timeout_event = client.TimeOut
    client.TimeOut.connect(lambda: timeout_event)
    server.FunctionRequested.connect(lambda rid: (server.ReturnFunction(rid), client))
    handle = server.FunctionRequested.connect(lambda rid: handle.disconnect())
    watch.append(weakref.ref(client))
    watch.append(weakref.ref(server))


def test_cycles_through_handlers_are_collected(loop):
    watch = []
    for _ in range(10):
        one_round(loop, watch)
    gc.collect()
    assert [w for w in watch if w() is not None] == []


def test_a_thousand_rounds_leak_nothing(loop):
    for _ in range(50):  # warm up caches and type objects
        one_round(loop, [])
    gc.collect()
    tracemalloc.start()
    before_objects = len(gc.get_objects())
    before_memory = tracemalloc.get_traced_memory()[0]
    for _ in range(1000):
        one_round(loop, [])
    gc.collect()
    after_memory = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    assert len(gc.get_objects()) - before_objects < 50
    assert after_memory - before_memory < 64 * 1024, after_memory - before_memory


def test_connection_handle_does_not_keep_the_control(loop):
    client = zorvanetic.RpcClientSU(loop)
    handle = client.FunctionReturned.connect(lambda: client)
    watch = weakref.ref(client)
    del client
    gc.collect()
    assert watch() is None
    assert not handle.connected
    handle.disconnect()  # harmless once the control is gone


def test_event_attribute_keeps_its_control_alive(loop):
    event = zorvanetic.RpcServerMU(loop).FunctionRequested
    gc.collect()
    calls = []
    assert event.connect(calls.append).connected
    assert event.name == "FunctionRequested"


def test_controls_keep_their_loop_alive():
    client = zorvanetic.RpcClientSU(zorvanetic.EventLoop())
    gc.collect()
    client.ServerAddress = "127.0.0.1"
    client.ServerListeningPort = 1
    client.AnswerTimeOut = 0
    assert client.CallFunction("F", "A", noWait=True) in (True, False)
