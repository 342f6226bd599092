// A host with a poll() loop of its own drives the library's loop: it watches the loop's
// descriptor, sleeps no longer than the next timer, and runs one pass when there is work.
// The library's own waits run the host's loop too (SetHostWait). A server and a noWait
// client in this program make one call; prints "returned: OK".
#include <poll.h>

#include <iostream>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/server/rpc_server_mu.h"

using namespace zorvanetic;

// One iteration of the host's loop: its own descriptors would be watched here too.
void RunOneIteration(platform::EventLoop& loop, int fd) {
  pollfd ready{fd, POLLIN, 0};
  ::poll(&ready, 1, loop.NextTimeoutMs());
  loop.Yield();
}

int main() {
  platform::EventLoop loop;
  int fd = loop.BackendFd();  // readable whenever the loop has work; never read it
  loop.SetHostWait([&] { RunOneIteration(loop, fd); });  // waits and boxes run the host's loop
  // in the host loop: watch fd for reading, sleep at most loop.NextTimeoutMs() ms
  // (-1: no timer pending, 0: work is ready now), then call loop.Yield().

  RpcServerMU server(loop);
  server.FunctionRequested.Add([&](int16_t& id) {
    server.SetFunctionReturnMessage(id, "OK");
    server.ReturnFunction(id);
  });
  server.SetServerListeningPort(0);
  server.WaitRequest();

  RpcClientSU client(loop);
  bool done = false;
  client.FunctionReturned.Add([&] { done = true; });
  client.TimeOut.Add([&] { done = true; });
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(server.BoundPort());
  client.SetAnswerTimeOut(5);
  if (!client.CallFunction("Ping", "Example", true)) return 1;
  while (!done) RunOneIteration(loop, fd);
  std::cout << "returned: " << client.FunctionReturnMessage() << "\n";
  return client.FunctionReturnMessage() == "OK" ? 0 : 1;
}
