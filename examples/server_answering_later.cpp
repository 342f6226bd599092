// A server that answers later: each request is answered 100 ms after it came, from a
// timer, while other connections go on being served. Prints "listening on port N".
//   server_answering_later PORT [CALLS]
// serves until CALLS requests are answered (default: for ever).
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

using namespace zorvanetic;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: server_answering_later PORT [CALLS]\n";
    return 2;
  }
  const long calls = argc > 2 ? std::atol(argv[2]) : -1;
  long answered = 0;
  platform::EventLoop loop;
  RpcServerMU server(loop);
  // One timer per request waiting for its answer, by RequestID.
  std::map<int16_t, std::unique_ptr<platform::Timer>> waiting;

  server.FunctionRequested.Add([&](int16_t& id) {
    const int16_t request = id;  // the slot stays this request's until ReturnFunction
    auto timer = std::make_unique<platform::Timer>(loop);
    timer->Tick.Add([&, request] {
      server.SetParameterValue(request, "AnsweredLater", Variant("yes"));
      server.SetFunctionReturnMessage(request, "OK");
      server.ReturnFunction(request);  // sends the answer and frees the record
      // The timer is not destroyed inside its own Tick: the loop does it after.
      loop.Post([&, request] { waiting.erase(request); });
      if (++answered == calls) loop.Stop();
    });
    timer->SetInterval(100);
    timer->SetEnabled(true);
    waiting[request] = std::move(timer);
  });
  server.SetServerListeningPort(std::atoi(argv[1]));  // 0: the system chooses
  server.WaitRequest();
  std::cout << "listening on port " << server.BoundPort() << std::endl;
  loop.Run();
  return 0;
}
