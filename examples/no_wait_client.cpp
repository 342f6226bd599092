// A noWait client: CallFunction returns as soon as the request has gone, and the
// outcome comes later as an event, FunctionReturned or TimeOut, while the loop runs.
//   no_wait_client HOST PORT
// prints "returned: " and the return message, or "timed out: " and the time-out text.
#include <cstdlib>
#include <iostream>

#include "zorvanetic/client/rpc_client_su.h"

using namespace zorvanetic;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: no_wait_client HOST PORT\n";
    return 2;
  }
  platform::EventLoop loop;
  RpcClientSU client(loop);
  int status = 1;
  client.FunctionReturned.Add([&] {
    std::cout << "returned: " << client.FunctionReturnMessage() << "\n";
    status = 0;
    loop.Stop();
  });
  client.TimeOut.Add([&] {
    std::cout << "timed out: " << client.FunctionReturnMessage() << "\n";
    loop.Stop();
  });
  client.SetServerAddress(argv[1]);
  client.SetServerListeningPort(std::atoi(argv[2]));
  client.SetClientApplicationName("Orders");
  client.SetAnswerTimeOut(5);
  client.ClearParameters();
  client.SetParameterValue("Item", Variant("A-100"));
  // noWait: true once the request is sent; false if it could not be (the message says why).
  if (!client.CallFunction("GetPrice", "Stock", true)) {
    std::cerr << client.FunctionReturnMessage() << "\n";
    return 1;
  }
  loop.Run();  // until one of the events above stops it
  return status;
}
