// Compose and parse of messages of growing size, and end-of-message detection of
// a 1 MiB message arriving in 1 KiB pieces against one parse of it.
#include <benchmark/benchmark.h>

#include <string>

#include "record/end_of_message_detector.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic {
namespace {

// A list of `count` parameters with short values, one of them holding a line break.
ParameterList MakeParameters(int32_t count, size_t value_size = 16) {
  ParameterList params;
  const std::string filler(value_size, 'v');
  for (int32_t i = 1; i <= count; ++i) {
    std::string value = filler;
    // Every tenth value gets a line break in its middle, so a list shorter than ten has none. Two
    // characters are swapped for two, which keeps the length: in a 16-byte value, positions 8 and
    // 9 become CR and LF.
    if (i % 10 == 0) value.replace(value_size / 2, 2, "\r\n");
    params.SetParameterValue("Param" + std::to_string(i), Variant(value));
  }
  return params;
}

// The three callbacks return constants, so the composed text does not depend on the machine or on
// an open connection.
const LocalEndpoint kSocket{[] { return std::string("192.0.2.20"); }, [] { return int32_t{1055}; },
                            [] { return std::string("WS01"); }};
const RequestFields kFields{"Orders", "192.0.2.10", 5000, "Stock", "GetPrice"};

std::string MakeRequest(const ParameterList& params) {
  std::string request;
  ComposeRequest(request, kFields, params, kSocket);
  return request;
}

// A request of at least 1 MiB made of parameters with 100-byte values.
const std::string& OneMiBRequest() {
  // Built on the first call and kept for the whole run, so a string_view of it stays valid and the
  // benchmarks that use it work on the same bytes.
  static const std::string request = [] {
    constexpr size_t kTarget = 1 << 20;
    // 100 bytes of value plus an allowance of 50 for the text around it. 1048576 / 150 gives 6990,
    // and one more makes 6991 parameters, or 1048650 bytes by this estimate, just past the target.
    constexpr size_t kLine = 100 + 50;
    return MakeRequest(MakeParameters(static_cast<int32_t>(kTarget / kLine) + 1, 100));
  }();
  return request;
}

void BM_ComposeRequest(benchmark::State& state) {
  const ParameterList params = MakeParameters(static_cast<int32_t>(state.range(0)));
  std::string request;
  for (auto _ : state) {
    // The same string is passed each time, so storage it has already grown can be used again.
    ComposeRequest(request, kFields, params, kSocket);
    benchmark::DoNotOptimize(request.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_ComposeRequest)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);

void BM_PrepareMessage(benchmark::State& state) {
  RPCDataClass record;
  // The record is filled by parsing a composed request, outside the timed loop, so only
  // PrepareMessage is measured.
  record.SetReceivedStream(MakeRequest(MakeParameters(static_cast<int32_t>(state.range(0)))));
  record.ParseReceivedData();
  record.SetFunctionReturnMessage("OK");
  const Variant port(int32_t{5000});
  const Variant host("SRV1");
  size_t size = 0;
  for (auto _ : state) {
    std::string answer = record.PrepareMessage(port, host);
    // The answer is destroyed at the end of each iteration, so its size is saved for the byte
    // count below.
    size = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_PrepareMessage)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);

void BM_ParseReceivedData(benchmark::State& state) {
  RPCDataClass record;
  const std::string request = MakeRequest(MakeParameters(static_cast<int32_t>(state.range(0))));
  // The stream is set once and parsed again in each iteration, which keeps the cost of handing it
  // over out of the timing.
  record.SetReceivedStream(request);
  for (auto _ : state) {
    record.ParseReceivedData();
    // The parse result stays inside the record and is not read here; the clobber makes the
    // compiler treat those writes as needed.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_ParseReceivedData)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);

void BM_ParseReceivedData1MiB(benchmark::State& state) {
  RPCDataClass record;
  record.SetReceivedStream(OneMiBRequest());
  for (auto _ : state) {
    record.ParseReceivedData();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(OneMiBRequest().size()));
}
BENCHMARK(BM_ParseReceivedData1MiB);

void BM_EndOfMessage1MiBIn1KiBPieces(benchmark::State& state) {
  const std::string_view request = OneMiBRequest();
  constexpr size_t kPiece = 1024;
  EndOfMessageDetector detector;
  for (auto _ : state) {
    // The detector keeps its state between pieces, so each pass over the message must start from a
    // reset.
    detector.Reset();
    bool complete = false;
    for (size_t at = 0; at < request.size(); at += kPiece) {
      // Each piece overwrites the result, so what counts is the answer for the last piece, where
      // the message ends. substr shortens that piece when fewer than 1024 bytes remain.
      complete = detector.Feed(request.substr(at, kPiece));
    }
    if (!complete) state.SkipWithError("the message was not seen complete");
    benchmark::DoNotOptimize(complete);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_EndOfMessage1MiBIn1KiBPieces);

// Every parameter of a 10,000-parameter list looked up by a name in another case.
void BM_GetParameterValueAll10000(benchmark::State& state) {
  const ParameterList params = MakeParameters(10000);
  std::vector<std::string> names;
  // The list holds Param1, Param2 and so on, so PARAM1 is found only if case is ignored. The names
  // are built before the loop to keep that work untimed.
  for (int32_t i = 1; i <= 10000; ++i) names.push_back("PARAM" + std::to_string(i));
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(params.GetParameterValue(name));
  }
  // One iteration is 10000 lookups, so the item rate is per lookup while the reported time is for
  // the whole list.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_GetParameterValueAll10000);

}  // namespace
}  // namespace zorvanetic

BENCHMARK_MAIN();
