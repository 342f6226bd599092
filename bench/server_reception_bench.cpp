// The server's cost of a request that goes on arriving after its end line: the end line
// comes first, then N MiB of further lines (16 lines of 64 bytes a piece, keys the parser
// does not know) trickle in 1 KiB pieces, each piece sent only once the previous one was
// announced again. Reported: the server thread's CPU time in all and per piece, and the
// announcements (one parse each).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "support/loopback.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/record/rpc_data_class.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace {

using zorvanetic::RpcServerMU;
using zorvanetic::bench::SendAll;
using zorvanetic::platform::EventLoop;

constexpr size_t kPiece = 1024;

const std::string kHead =
    "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1055\r\nClientHostName:bench\r\n"
    "ClientApplicationName:Orders\r\nServerAddress:127.0.0.1\r\nServerListeningPort:0\r\n"
    "ServerApplicationName:Stock\r\nServerFunctionName:Store\r\nParameterName(1):Blob\r\n"
    "ParameterValue(1):x\r\nEOMflag:Yes\r\n";

// 1 KiB: sixteen lines of 64 bytes, CR LF included.
std::string Piece() {
  std::string line = "Filler:" + std::string(55, 'x') + "\r\n";
  std::string piece;
  for (int i = 0; i < 16; ++i) piece += line;
  return piece;
}

double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_TrickleAfterEndLine(benchmark::State& state) {
  const size_t total = static_cast<size_t>(state.range(0)) << 20;
  const size_t pieces = total / kPiece;
  for (auto _ : state) {
    EventLoop loop;
    RpcServerMU server(loop);
    server.SetMaxMessageBytes(total * 2);
    server.SetServerListeningPort(0);
    server.WaitRequest();
    std::atomic<size_t> announced{0};
    server.FunctionRequested.Add([&](int16_t&) { announced.fetch_add(1); });

    std::atomic<bool> done{false};
    std::thread client([&] {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = zorvanetic::bench::Loopback(static_cast<uint16_t>(server.BoundPort()));
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      const std::string piece = Piece();
      SendAll(fd, kHead);
      while (announced.load() < 1) std::this_thread::yield();
      for (size_t i = 1; i <= pieces; ++i) {
        SendAll(fd, piece);
        while (announced.load() < i + 1) std::this_thread::yield();
      }
      ::close(fd);
      done = true;
    });
    // Another thread's flag is seen on the next event; a quick timer makes sure there is one.
    zorvanetic::platform::Timer ticker(loop);
    ticker.Tick.Add([] {});
    ticker.SetInterval(5);
    ticker.SetEnabled(true);
    const double cpu_before = ThreadCpuSeconds();
    loop.WaitUntil([&] { return done.load(); });
    const double cpu = ThreadCpuSeconds() - cpu_before;
    client.join();
    state.SetIterationTime(cpu);
    state.counters["server_cpu_s"] = cpu;
    state.counters["announcements"] = static_cast<double>(announced.load());
    state.counters["cpu_us_per_piece"] = cpu * 1e6 / static_cast<double>(pieces);
  }
}
BENCHMARK(BM_TrickleAfterEndLine)
    ->Arg(1)
    ->Arg(4)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// For scale: one parse of the same text, whole.
void BM_WholeParse(benchmark::State& state) {
  const size_t pieces = (static_cast<size_t>(state.range(0)) << 20) / kPiece;
  std::string text = kHead;
  const std::string piece = Piece();
  for (size_t i = 0; i < pieces; ++i) text += piece;
  for (auto _ : state) {
    zorvanetic::RPCDataClass record;
    record.SetReceivedStream(text);
    record.ParseReceivedData();
    benchmark::DoNotOptimize(record.ServerFunctionName());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WholeParse)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
