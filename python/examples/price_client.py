"""Asks a price server for the price of an item: python3 price_client.py [HOST] [PORT]"""
import sys

import zorvanetic

loop = zorvanetic.EventLoop()
client = zorvanetic.RpcClientSU(loop)
client.ServerAddress = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
client.ServerListeningPort = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
client.ClientApplicationName = "Orders"
client.AnswerTimeOut = 10
client.ClearParameters()
client.SetParameterValue("Item", "A-100")
client.SetParameterValue("Qty", 3)
if client.CallFunction("GetPrice", "Stock"):
    print(client.FunctionReturnMessage, client.GetParameterValue("Price"))
else:
    print(client.FunctionReturnMessage)  # "I999 - Time out while ..." or "S..."
    sys.exit(1)
