// The worked call: a server that prices items and a client that asks it for one,
// both in this program on one event loop. Prints "OK 12.50" once answered.
#include <cstdint>
#include <iostream>
#include <string>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/server/rpc_server_mu.h"

using namespace zorvanetic;

int main() {
  platform::EventLoop loop;

  // Server: answer every request with the price of the item asked for.
  RpcServerMU server(loop);
  server.FunctionRequested.Add([&](int16_t& id) {
    std::string item = server.GetParameterValue(id, "Item");
    server.ClearParameters(id);
    server.SetParameterValue(id, "Price", Variant(item == "A-100" ? "12.50" : "0.00"));
    server.SetFunctionReturnMessage(id, "OK");
    server.ReturnFunction(id);
  });
  server.SetServerListeningPort(0);  // 0: the system chooses a free port
  server.WaitRequest();

  // Client: one call, waiting at most 10 one-second ticks. The call's waits run the
  // loop, so the server above answers while the client waits.
  RpcClientSU client(loop);
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(server.BoundPort());
  client.SetClientApplicationName("Orders");
  client.SetAnswerTimeOut(10);
  client.ClearParameters();
  client.SetParameterValue("Item", Variant("A-100"));
  client.SetParameterValue("Qty", Variant(int32_t{3}));
  if (client.CallFunction("GetPrice", "Stock")) {
    std::cout << client.FunctionReturnMessage() << " " << client.GetParameterValue("Price") << "\n";
    return 0;
  }
  std::cout << client.FunctionReturnMessage() << "\n";  // "I999 - Time out while ..." or "S..."
  return 1;
}
