#pragma once

#include <string>

#include "load_generator.h"

namespace zorvanetic::bench_tool {

// The result as lines of text: calls, errors, calls/s and latency percentiles.
std::string ReportText(LoadResult& result);
// The same as one JSON object (latencies in milliseconds) and a newline.
std::string ReportJson(LoadResult& result);
// One line for a terminal, without a line break.
std::string ProgressLine(const Progress& progress);

}  // namespace zorvanetic::bench_tool
