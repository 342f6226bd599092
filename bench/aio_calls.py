"""Calls per second from Python with the loop attached to asyncio (one client awaiting
zorvanetic.aio.call in turn, and 8 clients each doing so as a task of their own) against
the module's blocking CallFunction on the library's own loop, all calling one
zorvanetic-serve process on loopback, in alternating runs; prints each and the ratio.

  PYTHONPATH=build/python /usr/bin/python3 bench/aio_calls.py [--build build] [--runs 5] [--seconds 2]
"""

import argparse
import asyncio
import statistics
import subprocess
import time

import zorvanetic
import zorvanetic.aio as aio


def client_for(loop, port):
    client = zorvanetic.RpcClientSU(loop)
    client.ServerAddress = "127.0.0.1"
    client.ServerListeningPort = port
    client.ClientApplicationName = "Orders"
    client.AnswerTimeOut = 10
    client.SetParameterValue("Item", "A-100")
    return client


def blocking(port, seconds):
    loop = zorvanetic.EventLoop()
    client = client_for(loop, port)
    calls = 0
    begin = time.perf_counter()
    while time.perf_counter() - begin < seconds:
        assert client.CallFunction("GetPrice", "Stock"), client.FunctionReturnMessage
        calls += 1
    return calls / (time.perf_counter() - begin)


def awaited(port, seconds, tasks):
    async def main():
        loop = zorvanetic.EventLoop()
        with aio.attach(loop):
            counts = [0] * tasks
            begin = time.perf_counter()

            async def one(index):
                client = client_for(loop, port)
                while time.perf_counter() - begin < seconds:
                    assert await aio.call(client, "GetPrice", "Stock"), client.FunctionReturnMessage
                    counts[index] += 1

            await asyncio.gather(*(one(i) for i in range(tasks)))
            return sum(counts) / (time.perf_counter() - begin)

    return asyncio.run(main())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=2)
    options = parser.parse_args()
    serve = subprocess.Popen([f"{options.build}/bin/zorvanetic-serve", "--port", "0"],
                             stdout=subprocess.PIPE, text=True)
    port = int(serve.stdout.readline().split()[-1])
    own, one, eight = [], [], []
    try:
        for run in range(options.runs):
            own.append(blocking(port, options.seconds))
            one.append(awaited(port, options.seconds, 1))
            eight.append(awaited(port, options.seconds, 8))
            print(f"run {run + 1}: blocking {own[-1]:.0f} calls/s, awaited {one[-1]:.0f} "
                  f"({one[-1] / own[-1]:.2f}), 8 tasks {eight[-1]:.0f} ({eight[-1] / own[-1]:.2f})")
    finally:
        serve.terminate()
        serve.wait()
    m_own, m_one, m_eight = (statistics.median(x) for x in (own, one, eight))
    print(f"median: blocking {m_own:.0f} calls/s, awaited {m_one:.0f} ({m_one / m_own:.2f}), "
          f"8 tasks {m_eight:.0f} ({m_eight / m_own:.2f})")


if __name__ == "__main__":
    main()
