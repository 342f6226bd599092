"""Calls per second from Python against the same calls from C++, on loopback, one
connection per call. Client: the module's RpcClientSU against bench/peers/rpc-client
(the same loop of CallFunction in C++), both calling one zorvanetic-serve process.
Server: a Python price server against zorvanetic-serve, both loaded by zorvanetic-bench.

  PYTHONPATH=build/python /usr/bin/python3 bench/python_calls.py [--build build] [--runs 5]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time


def start_serve(build):
    serve = subprocess.Popen([f"{build}/bin/zorvanetic-serve", "--port", "0"],
                             stdout=subprocess.PIPE, text=True)
    return serve, int(serve.stdout.readline().split()[-1])


def python_client(zorvanetic, port, calls):
    loop = zorvanetic.EventLoop()
    client = zorvanetic.RpcClientSU(loop)
    client.ServerAddress = "127.0.0.1"
    client.ServerListeningPort = port
    client.ClientApplicationName = "Orders"
    client.SetParameterValue("Item", "A-100")
    client.SetParameterValue("Qty", "3")
    client.SetParameterValue("Note", "two\r\nlines")
    errors = 0
    begin = time.perf_counter()
    for _ in range(calls):
        client.AnswerTimeOut = 10
        if not client.CallFunction("GetPrice", "Stock"):
            errors += 1
    elapsed = time.perf_counter() - begin
    assert errors == 0, client.FunctionReturnMessage
    return calls / elapsed


def cpp_client(build, port, calls):
    out = subprocess.run([f"{build}/bench/peers/rpc-client", "--port", str(port), "--calls",
                          str(calls)], check=True, capture_output=True, text=True).stdout
    result = json.loads(out)
    assert result["errors"] == 0
    return result["calls_per_second"]


def load(build, port, concurrency, seconds):
    out = subprocess.run([f"{build}/bin/zorvanetic-bench", "--server", "127.0.0.1", "--port",
                          str(port), "-c", str(concurrency), "--duration", str(seconds), "--json",
                          "--no-progress"], check=True, capture_output=True, text=True).stdout
    result = json.loads(out)
    assert result["errors"] == 0, result
    return result["calls_per_second"]


class PythonServer:
    """The README's price server, run by a loop on a thread of its own."""

    def __init__(self, zorvanetic):
        ready = threading.Event()

        def serve():
            self.loop = zorvanetic.EventLoop()
            server = zorvanetic.RpcServerMU(self.loop)

            def on_request(request_id):
                server.GetParameterValue(request_id, "Item")
                server.ClearParameters(request_id)
                server.SetParameterValue(request_id, "Price", "12.50")
                server.SetFunctionReturnMessage(request_id, "OK")
                server.ReturnFunction(request_id)

            server.FunctionRequested.connect(on_request)
            server.ServerListeningPort = 0
            server.WaitRequest()
            self.port = server.BoundPort
            ready.set()
            self.loop.run()

        self.thread = threading.Thread(target=serve, daemon=True)
        self.thread.start()
        ready.wait()

    def stop(self):
        self.loop.post(self.loop.stop)
        self.thread.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=5000)
    parser.add_argument("--seconds", type=float, default=2)
    args = parser.parse_args()
    import zorvanetic

    rows = []
    serve, port = start_serve(args.build)
    try:
        python_client(zorvanetic, port, 500)  # warm up
        py = [python_client(zorvanetic, port, args.calls) for _ in range(args.runs)]
        cpp = [cpp_client(args.build, port, args.calls) for _ in range(args.runs)]
        rows.append(("client, one call after another", py, cpp))
        for concurrency in (1, 8):
            native = [load(args.build, port, concurrency, args.seconds) for _ in range(args.runs)]
            python_server = PythonServer(zorvanetic)
            try:
                py = [load(args.build, python_server.port, concurrency, args.seconds)
                      for _ in range(args.runs)]
            finally:
                python_server.stop()
            rows.append((f"server, {concurrency} concurrent client(s)", py, native))
    finally:
        serve.terminate()
        serve.wait()

    print(f"medians of {args.runs} runs, calls per second")
    print(f"{'':36} {'Python':>10} {'C++':>10} {'ratio':>6}")
    for name, py, cpp in rows:
        p, c = statistics.median(py), statistics.median(cpp)
        print(f"{name:36} {p:10,.0f} {c:10,.0f} {p / c:6.2f}")
    print(f"load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    sys.exit(main())
