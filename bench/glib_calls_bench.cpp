// Calls per second of one client making blocking calls to zorvanetic-serve, with the
// library's own loop and with the loop attached to a GLib main context (every wait then
// runs the context's iterations), in alternating runs; prints each and their ratio.
//
//   build/bench/bench_glib_calls_bench [--runs N] [--seconds S]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/glib/glib_loop.h"

using namespace zorvanetic;
using Clock = std::chrono::steady_clock;

namespace {

double CallsPerSecond(uint16_t port, bool attached, double seconds) {
  platform::EventLoop loop;
  std::optional<glib::Attachment> attachment;
  if (attached) attachment.emplace(glib::Attach(loop));
  RpcClientSU client(loop);
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(port);
  client.SetAnswerTimeOut(10);
  client.ClearParameters();
  client.SetParameterValue("Item", Variant("A-100"));
  int calls = 0;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    if (!client.CallFunction("GetPrice", "Stock")) {
      std::fprintf(stderr, "call failed: %s\n", client.FunctionReturnMessage().c_str());
      std::exit(1);
    }
    ++calls;
  }
  return calls / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  double seconds = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
  }
  testing::BackgroundProcess serve(testing::ToolPath("zorvanetic-serve"), {"--port", "0"});
  std::string line;
  if (!serve.ReadLine(&line) || line.rfind("listening on port ", 0) != 0) return 1;
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(18)));
  std::vector<double> own, glib_runs;
  for (int run = 0; run < runs; ++run) {
    own.push_back(CallsPerSecond(port, false, seconds));
    glib_runs.push_back(CallsPerSecond(port, true, seconds));
    std::printf("run %d: own loop %.0f calls/s, GLib attached %.0f calls/s, ratio %.2f\n", run + 1,
                own.back(), glib_runs.back(), glib_runs.back() / own.back());
  }
  std::sort(own.begin(), own.end());
  std::sort(glib_runs.begin(), glib_runs.end());
  const double own_median = own[own.size() / 2], glib_median = glib_runs[glib_runs.size() / 2];
  std::printf("median: own loop %.0f calls/s, GLib attached %.0f calls/s, ratio %.2f\n", own_median,
              glib_median, glib_median / own_median);
  return 0;
}
