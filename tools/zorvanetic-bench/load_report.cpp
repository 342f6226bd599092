#include "load_report.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>

#include "common/json_text.h"
#include "zorvanetic/version.h"

namespace zorvanetic::bench_tool {

namespace {

// Latency figures in milliseconds.
struct Latencies {
  double min = 0, mean = 0, stdev = 0, p50 = 0, p90 = 0, p99 = 0, p999 = 0, max = 0;
};

double Ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

// Nearest-rank percentiles, mean and standard deviation; sorts the latencies in place.
Latencies Figures(std::vector<uint64_t>& ns) {
  Latencies out;
  if (ns.empty()) return out;
  std::sort(ns.begin(), ns.end());
  auto at = [&ns](double fraction) {
    size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(ns.size()) - 1e-9));
    rank = std::clamp<size_t>(rank, 1, ns.size());
    return Ms(ns[rank - 1]);
  };
  double sum = 0;
  for (uint64_t value : ns) sum += static_cast<double>(value);
  const double mean = sum / static_cast<double>(ns.size());
  double squares = 0;
  for (uint64_t value : ns) {
    const double d = static_cast<double>(value) - mean;
    squares += d * d;
  }
  out.min = Ms(ns.front());
  out.mean = mean / 1e6;
  out.stdev = std::sqrt(squares / static_cast<double>(ns.size())) / 1e6;
  out.p50 = at(0.50);
  out.p90 = at(0.90);
  out.p99 = at(0.99);
  out.p999 = at(0.999);
  out.max = Ms(ns.back());
  return out;
}

// Log-scaled buckets: each power of two of nanoseconds split in 2^kStepBits equal parts,
// so a bucket's upper bound is at most 1.25 times its lower one.
constexpr int kStepBits = 2;

struct Bucket {
  uint64_t from_ns, to_ns;  // [from, to)
};

Bucket BucketOf(uint64_t ns, int step_bits) {
  if (ns < (uint64_t{1} << step_bits)) return {ns, ns + 1};
  const int exponent = std::bit_width(ns) - 1;
  const int shift = exponent - step_bits;
  const uint64_t from = (ns >> shift) << shift;
  return {from, from + (uint64_t{1} << shift)};
}

// Calls per bucket, in order; the latencies are sorted.
std::vector<std::pair<Bucket, int64_t>> Histogram(const std::vector<uint64_t>& sorted,
                                                  int step_bits) {
  std::vector<std::pair<Bucket, int64_t>> out;
  for (uint64_t ns : sorted) {
    if (out.empty() || ns >= out.back().first.to_ns) out.push_back({BucketOf(ns, step_bits), 0});
    ++out.back().second;
  }
  return out;
}

double CallsPerSecond(const LoadResult& result) {
  return result.seconds > 0 ? static_cast<double>(result.answered) / result.seconds : 0;
}

std::string Format(const char* format, auto... values) {
  char line[512];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

}  // namespace

std::string ReportText(LoadResult& result, const BenchOptions& options) {
  const Latencies l = Figures(result.latencies_ns);
  std::string out;
  out += Format("calls      %lld answered, %lld errors in %.3f s\n",
                static_cast<long long>(result.answered), static_cast<long long>(result.errors),
                result.seconds);
  for (size_t kind = 0; kind < kErrorKinds; ++kind) {
    if (result.errors_by_kind[kind] == 0) continue;
    out += Format("  %-10s %lld  (%s)\n", ErrorKindName(static_cast<ErrorKind>(kind)),
                  static_cast<long long>(result.errors_by_kind[kind]),
                  result.first_error_by_kind[kind].c_str());
  }
  if (options.tls) {
    out +=
        Format("tls        %lld full handshakes, %lld resumed\n",
               static_cast<long long>(result.tls_full), static_cast<long long>(result.tls_resumed));
  }
  out += Format("calls/s    %.1f\n", CallsPerSecond(result));
  out += Format("latency    min %.3f ms  mean %.3f ms  stdev %.3f ms\n", l.min, l.mean, l.stdev);
  out += Format("           p50 %.3f ms  p90 %.3f ms  p99 %.3f ms  p99.9 %.3f ms  max %.3f ms\n",
                l.p50, l.p90, l.p99, l.p999, l.max);
  if (!result.latencies_ns.empty()) {
    // The short form: one line per power of two.
    const auto buckets = Histogram(result.latencies_ns, 0);
    int64_t most = 0;
    for (const auto& [bucket, count] : buckets) most = std::max(most, count);
    out += "histogram  latency (ms)          calls\n";
    for (const auto& [bucket, count] : buckets) {
      const int bar = static_cast<int>((count * 40 + most - 1) / most);
      out +=
          Format("  %9.3f - %-9.3f %10lld  %s\n", Ms(bucket.from_ns), Ms(bucket.to_ns),
                 static_cast<long long>(count), std::string(static_cast<size_t>(bar), '#').c_str());
    }
  }
  if (!result.first_error.empty()) out += "first error: " + result.first_error + "\n";
  return out;
}

std::string ReportJson(LoadResult& result, const RunInfo& run) {
  const Latencies l = Figures(result.latencies_ns);
  const BenchOptions& o = *run.options;
  tools::Json settings = {
      {"server", o.server},
      {"port", o.port},
      {"mode", o.rate ? "open loop at a fixed rate" : "closed loop"},
      {"rate", o.rate ? tools::Json(*o.rate) : tools::Json(nullptr)},
      {"concurrency", o.concurrency},
      {"threads", o.threads},
  };
  if (o.calls) {
    settings["calls"] = *o.calls;
  } else {
    settings["duration_s"] = o.duration_s;
  }
  settings["request_file"] =
      o.request_file.empty() ? tools::Json(nullptr) : tools::Json(o.request_file);
  settings["request_bytes"] = run.request_bytes;
  settings["expect_echo"] = o.expect_echo;
  settings["call_timeout_s"] = o.call_timeout_s;
  settings["sources"] = o.sources;
  settings["tls"] = o.tls;
  if (o.tls) {
    settings["tls_ca"] = o.tls_ca.empty() ? tools::Json(nullptr) : tools::Json(o.tls_ca);
    settings["tls_client_certificate"] = !o.tls_cert.empty();
    settings["tls_server_name"] = o.tls_server_name.empty() ? o.server : o.tls_server_name;
    settings["tls_resumption"] = o.tls_resume;
  }

  tools::Json by_kind = tools::Json::object();
  for (size_t kind = 0; kind < kErrorKinds; ++kind) {
    by_kind[ErrorKindName(static_cast<ErrorKind>(kind))] = result.errors_by_kind[kind];
  }
  tools::Json histogram = tools::Json::array();
  for (const auto& [bucket, count] : Histogram(result.latencies_ns, kStepBits)) {
    histogram.push_back(
        {{"from_ms", Ms(bucket.from_ns)}, {"to_ms", Ms(bucket.to_ns)}, {"calls", count}});
  }
  tools::Json json = {
      {"tool", "zorvanetic-bench"},
      {"version", kVersionText},
      {"start", run.start},
      {"end", run.end},
      {"settings", settings},
      {"calls", result.answered},
      {"errors", result.errors},
      {"errors_by_kind", by_kind},
      {"seconds", result.seconds},
      {"calls_per_second", CallsPerSecond(result)},
      {"latency_ms",
       {{"min", l.min},
        {"mean", l.mean},
        {"stdev", l.stdev},
        {"p50", l.p50},
        {"p90", l.p90},
        {"p99", l.p99},
        {"p99.9", l.p999},
        {"max", l.max}}},
      {"latency_histogram", histogram},
  };
  if (o.tls) {
    json["tls_full"] = result.tls_full;
    json["tls_resumed"] = result.tls_resumed;
  }
  if (!result.first_error.empty()) json["first_error"] = result.first_error;
  tools::Json examples = tools::Json::object();
  for (size_t kind = 0; kind < kErrorKinds; ++kind) {
    if (!result.first_error_by_kind[kind].empty()) {
      examples[ErrorKindName(static_cast<ErrorKind>(kind))] = result.first_error_by_kind[kind];
    }
  }
  if (!examples.empty()) json["first_error_by_kind"] = examples;
  return tools::JsonText(json) + "\n";
}

std::string ProgressLine(double seconds, int64_t answered, int64_t errors) {
  const double rate = seconds > 0 ? static_cast<double>(answered) / seconds : 0;
  return Format("%7.1f s  %lld calls  %.0f calls/s  %lld errors", seconds,
                static_cast<long long>(answered), rate, static_cast<long long>(errors));
}

}  // namespace zorvanetic::bench_tool
