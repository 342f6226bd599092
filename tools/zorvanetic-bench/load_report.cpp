/*
 * Turns the figures of a run into text for people, a JSON line, or a short progress line. Both
 * reports take their percentiles from one helper that sorts the result's latencies, which is why
 * they need a result they may change. Rates are worked out from answered calls only.
 */
#include "load_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace zorvanetic::bench_tool {

namespace {

struct Latencies {
  double p50 = 0, p90 = 0, p99 = 0, max = 0;  // milliseconds
};

// Nearest-rank percentiles; sorts the latencies in place.
Latencies Percentiles(std::vector<uint64_t>& ns) {
  Latencies out;
  // With no answered call every figure stays 0, and ns.back() below is never reached.
  if (ns.empty()) return out;
  std::sort(ns.begin(), ns.end());
  auto at = [&ns](double fraction) {
    // Adding just under 1 before cutting off rounds up, while a whole product stays put: for 10
    // latencies p50 gives 5.999999, so rank 5, and p99 gives 10.899999, so rank 10. The clamp
    // keeps the index inside the vector.
    size_t rank = static_cast<size_t>(fraction * static_cast<double>(ns.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, ns.size());
    return static_cast<double>(ns[rank - 1]) / 1e6;
  };
  out.p50 = at(0.50);
  out.p90 = at(0.90);
  out.p99 = at(0.99);
  out.max = static_cast<double>(ns.back()) / 1e6;
  return out;
}

double CallsPerSecond(const LoadResult& result) {
  return result.seconds > 0 ? static_cast<double>(result.answered) / result.seconds : 0;
}

std::string Format(const char* format, auto... values) {
  // A longer line is cut at 255 characters, so text of open length is joined on outside Format.
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

}  // namespace

std::string ReportText(LoadResult& result) {
  const Latencies latency = Percentiles(result.latencies_ns);
  std::string out;
  out += Format("calls      %lld answered, %lld errors in %.3f s\n",
                static_cast<long long>(result.answered), static_cast<long long>(result.errors),
                result.seconds);
  out += Format("calls/s    %.1f\n", CallsPerSecond(result));
  out += Format("latency    p50 %.3f ms  p90 %.3f ms  p99 %.3f ms  max %.3f ms\n", latency.p50,
                latency.p90, latency.p99, latency.max);
  if (!result.first_error.empty()) out += "first error: " + result.first_error + "\n";
  return out;
}

std::string ReportJson(LoadResult& result) {
  const Latencies latency = Percentiles(result.latencies_ns);
  nlohmann::json json = {
      {"calls", result.answered},
      {"errors", result.errors},
      {"seconds", result.seconds},
      {"calls_per_second", CallsPerSecond(result)},
      {"latency_ms",
       {{"p50", latency.p50}, {"p90", latency.p90}, {"p99", latency.p99}, {"max", latency.max}}},
  };
  // The key is absent when nothing failed, rather than empty.
  if (!result.first_error.empty()) json["first_error"] = result.first_error;
  return json.dump() + "\n";
}

std::string ProgressLine(const Progress& progress) {
  const double rate =
      progress.seconds > 0 ? static_cast<double>(progress.answered) / progress.seconds : 0;
  // No line end, unlike the reports; the caller decides how the line is ended or overwritten.
  return Format("%7.1f s  %lld calls  %.0f calls/s  %lld errors", progress.seconds,
                static_cast<long long>(progress.answered), rate,
                static_cast<long long>(progress.errors));
}

}  // namespace zorvanetic::bench_tool
