// zorvanetic-bench: a load generator for Zorvanetic servers, one connection per call.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_options.h"
#include "load_generator.h"
#include "load_report.h"

namespace {

using namespace zorvanetic::bench_tool;

constexpr int kExitAllAnswered = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitCannotStart = 3;

// The request sent by default: Orders calls Stock.GetPrice with three parameters.
constexpr char kDefaultRequest[] =
    "ZorvanetVersion:1.0\r\n"
    "ClientAddress:192.0.2.20\r\n"
    "ClientPort:1055\r\n"
    "ClientHostName:WS01\r\n"
    "ClientApplicationName:Orders\r\n"
    "ServerAddress:192.0.2.10\r\n"
    "ServerListeningPort:5000\r\n"
    "ServerApplicationName:Stock\r\n"
    "ServerFunctionName:GetPrice\r\n"
    "ParameterName(1):Item\r\n"
    "ParameterValue(1):A-100\r\n"
    "ParameterName(2):Qty\r\n"
    "ParameterValue(2):3\r\n"
    "ParameterName(3):Note\r\n"
    "ParameterValue(3):two%10%13lines\r\n"
    "EOMflag:Yes\r\n";

void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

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

  std::string request = kDefaultRequest;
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

  std::vector<Target> sources(options.sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!ResolveTarget(options.sources[i], 0, &sources[i], &error)) {
      Write(stderr, "zorvanetic-bench: --source wants a numeric address: " + error + "\n");
      return kExitCannotStart;
    }
  }

  const bool show_progress = options.progress && ::isatty(STDERR_FILENO);
  LoadResult result =
      RunLoad(target, sources, request, options, [show_progress](const Progress& now) {
        if (show_progress) Write(stderr, "\r" + ProgressLine(now) + "\033[K");
      });
  if (show_progress) Write(stderr, "\r\033[K");
  Write(stdout, options.json ? ReportJson(result) : ReportText(result));
  return result.errors == 0 && result.answered > 0 ? kExitAllAnswered : kExitSomeFailed;
}
