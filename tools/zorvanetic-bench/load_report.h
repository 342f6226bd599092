#pragma once

#include <string>

#include "bench_options.h"
#include "load_generator.h"

namespace zorvanetic::bench_tool {

// What was run, for the JSON report.
struct RunInfo {
  const BenchOptions* options = nullptr;
  size_t request_bytes = 0;
  std::string start, end;  // wall-clock times, ISO 8601 in UTC
};

// The result as lines of text: calls, errors by kind, calls/s, latency figures and a
// short histogram.
std::string ReportText(LoadResult& result, const BenchOptions& options);
// The same as one JSON object (latencies in milliseconds) with what was run, and a newline.
std::string ReportJson(LoadResult& result, const RunInfo& run);
// One line for a terminal, without a line break.
std::string ProgressLine(double seconds, int64_t answered, int64_t errors);

}  // namespace zorvanetic::bench_tool
