// zorvanetic-bench: a load generator for Zorvanetic servers, one connection per call.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_options.h"
#include "load_generator.h"
#include "load_report.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/parameter_list.h"

namespace {

using namespace zorvanetic::bench_tool;

constexpr int kExitAllAnswered = 0;
constexpr int kExitSomeFailed = 1;
// The status for a bad command line is not listed here; it comes from ReadCommandLine.
constexpr int kExitCannotStart = 3;

// The request sent by default: Orders calls Stock.GetPrice with three parameters.
std::string DefaultRequest() {
  zorvanetic::ParameterList params;
  params.SetParameterValue("Item", zorvanetic::Variant("A-100"));
  params.SetParameterValue("Qty", zorvanetic::Variant("3"));
  params.SetParameterValue("Note", zorvanetic::Variant("two\r\nlines"));
  // Fixed answers take the place of the real machine's address, port and host name, so composing
  // the request needs no open connection.
  const zorvanetic::LocalEndpoint from{[] { return std::string("192.0.2.20"); },
                                       [] { return int32_t{1055}; },
                                       [] { return std::string("WS01"); }};
  std::string request;
  zorvanetic::ComposeRequest(request, {"Orders", "192.0.2.10", 5000, "Stock", "GetPrice"}, params,
                             from);
  return request;
}

// Writes by size, so NUL bytes in the text go out too, and flushes at once.
void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Leaves `bytes` as it was when the file cannot be opened. Binary mode keeps the line ends of the
// request exactly as stored.
bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  int exit_status = 0;
  const std::optional<BenchOptions> parsed = ReadCommandLine(argc, argv, &exit_status);
  if (!parsed) return exit_status;
  const BenchOptions& options = *parsed;

  std::string request = DefaultRequest();
  if (!options.request_file.empty() && !ReadFile(options.request_file, &request)) {
    Write(stderr, "zorvanetic-bench: cannot read " + options.request_file + "\n");
    return kExitCannotStart;
  }
  Target target;
  std::string error;
  if (!ResolveTarget(options.server, options.port, &target, &error)) {
    Write(stderr, "zorvanetic-bench: " + error + "\n");
    return kExitCannotStart;
  }

  // The source addresses are resolved before the load starts, so a bad one ends the run with 3 and
  // no call made.
  std::vector<Target> sources(options.sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!ResolveTarget(options.sources[i], 0, &sources[i], &error)) {
      Write(stderr, "zorvanetic-bench: --source wants a numeric address: " + error + "\n");
      return kExitCannotStart;
    }
  }

  // Without a terminal on standard error no control sequences are written, so a redirected log
  // stays readable.
  const bool show_progress = options.progress && ::isatty(STDERR_FILENO);
  LoadResult result =
      RunLoad(target, sources, request, options, [show_progress](const Progress& now) {
        // The carriage return goes back to the start of the line, and ESC [ K erases what is left
        // of a longer earlier one.
        if (show_progress) Write(stderr, "\r" + ProgressLine(now) + "\033[K");
      });
  if (show_progress) Write(stderr, "\r\033[K");
  Write(stdout, options.json ? ReportJson(result) : ReportText(result));
  // No errors is not enough: a run with 0 errors and 0 answers also returns 1.
  return result.errors == 0 && result.answered > 0 ? kExitAllAnswered : kExitSomeFailed;
}
