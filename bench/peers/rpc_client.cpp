// The benchmark's exchange made with RpcClientSU: one CallFunction after another,
// each a connection of its own, the request carrying the worked call's parameters.
// Several --server addresses are called in turn.
#include "peer_common.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"

int main(int argc, char** argv) {
  using namespace zorvanetic;
  const bench_peers::PeerOptions options = bench_peers::ParsePeerOptions(argc, argv);
  platform::EventLoop loop;
  RpcClientSU client(loop);
  client.SetServerListeningPort(options.port);
  client.SetClientApplicationName("Orders");
  client.SetParameterValue("Item", Variant("A-100"));
  client.SetParameterValue("Qty", Variant("3"));
  client.SetParameterValue("Note", Variant("two\r\nlines"));

  long errors = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (long call = 0; call < options.calls; ++call) {
    client.SetServerAddress(options.servers[call % options.servers.size()]);
    client.SetAnswerTimeOut(10);
    if (!client.CallFunction("GetPrice", "Stock")) ++errors;
  }
  bench_peers::PrintResult(options.calls - errors, errors,
                           std::chrono::steady_clock::now() - begin);
  return errors == 0 ? 0 : 1;
}
