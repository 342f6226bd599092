"""Answers GetPrice calls with the price of the item asked for: python3 price_server.py [PORT]"""
import sys

import zorvanetic

PRICES = {"A-100": "12.50", "B-200": "7.25"}

loop = zorvanetic.EventLoop()
server = zorvanetic.RpcServerMU(loop)


def on_request(request_id: int) -> None:
    item = server.GetParameterValue(request_id, "Item")
    server.ClearParameters(request_id)
    server.SetParameterValue(request_id, "Price", PRICES.get(item, ""))
    server.SetFunctionReturnMessage(request_id, "OK" if item in PRICES else "Unknown item")
    server.ReturnFunction(request_id)


server.FunctionRequested.connect(on_request)
server.ServerListeningPort = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
server.WaitRequest()
print("listening on port", server.BoundPort, flush=True)
try:
    loop.run()
except KeyboardInterrupt:  # Ctrl-C ends the server
    pass
