/*
 * Counts error boxes per thread and writes them, with the summed counters of a set of servers, as
 * JSON lines on standard error. One process-wide message box handler gives each box to the tally
 * that current_tally names on the calling thread, then passes it on to be shown. A StatsReporter
 * holds such a tally, so it has to be made and destroyed on the thread whose boxes it reports; its
 * timer and Final both go through Write and Line.
 */
#include "stats.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include "common/json_text.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic::serve_tool {

namespace {

// The error number of a box made by ErrorBoxText, or nothing.
std::string Kind(std::string_view text, std::string_view title) {
  constexpr std::string_view kPrefix = "Errore n.";
  if (text.starts_with(kPrefix)) {
    const std::string_view rest = text.substr(kPrefix.size());
    const size_t end = rest.find(':');
    // "Errore n.13: text" gives "13"; without a colon, or with nothing before it, the title is the
    // kind.
    if (end != std::string_view::npos && end > 0) return std::string(rest.substr(0, end));
  }
  return std::string(title);
}

// The tally of this thread's boxes, if it has one.
thread_local ErrorTally* current_tally = nullptr;

// The handler the tallies share, set once for the process and kept: each thread's loop
// makes and ends its tally when it likes, and no thread puts back a handler another set.
void InstallCounting() {
  static std::once_flag once;
  std::call_once(once, [] {
    static platform::MessageBoxHandler previous;
    previous = platform::SetMessageBoxHandler([](std::string_view text, std::string_view title) {
      // A thread without a tally still has its box shown; it is merely not counted.
      if (current_tally != nullptr) current_tally->Count(text, title);
      if (previous) {
        previous(text, title);
      } else {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                     static_cast<int>(text.size()), text.data());
      }
    });
  });
}

}  // namespace

// Tallies on one thread nest: while the inner one lives the outer one counts nothing, and the
// destructor puts it back, so they have to end in reverse order.
ErrorTally::ErrorTally() : outer_(current_tally) {
  InstallCounting();
  current_tally = this;
}

ErrorTally::~ErrorTally() { current_tally = outer_; }

void ErrorTally::Count(std::string_view text, std::string_view title) {
  ++by_kind_[Kind(text, title)];
}

StatsReporter::StatsReporter(platform::EventLoop& loop, std::vector<const RpcServerMU*> servers,
                             int32_t seconds, int thread)
    : servers_(std::move(servers)), thread_(thread), timer_(loop) {
  // Capturing `this` holds because the reporter cannot be copied, and timer_, declared last, is
  // destroyed before the tally and the server list that Write reads.
  timer_.Tick.Add([this] { Write(false); });
  timer_.SetInterval(seconds * 1000);
  timer_.SetEnabled(true);
}

std::string StatsReporter::Line(bool final) const {
  RpcServerMU::Counters sum;
  int64_t open = 0;
  for (const RpcServerMU* server : servers_) {
    const RpcServerMU::Counters c = server->GetCounters();
    sum.connections_accepted += c.connections_accepted;
    sum.requests_announced += c.requests_announced;
    sum.answers_sent += c.answers_sent;
    sum.bytes_received += c.bytes_received;
    sum.bytes_sent += c.bytes_sent;
    sum.connections_refused += c.connections_refused;
    sum.tls_failures += c.tls_failures;
    open += server->OpenConnections();
  }
  tools::Json errors = tools::Json::object();
  uint64_t total_errors = 0;
  for (const auto& [kind, count] : errors_.ByKind()) {
    errors[kind] = count;
    total_errors += count;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  tools::Json line = {
      {"stats", final ? "exit" : "interval"},
      {"time", std::chrono::duration<double>(now).count()},
      {"pid", static_cast<int64_t>(::getpid())},
      {"connections_open", open},
      {"connections_accepted", sum.connections_accepted},
      {"connections_refused", sum.connections_refused},
      {"tls_failures", sum.tls_failures},
      {"requests", sum.requests_announced},
      {"calls_served", sum.answers_sent},
      {"errors", total_errors},
      {"errors_by_kind", std::move(errors)},
      {"bytes_in", sum.bytes_received},
      {"bytes_out", sum.bytes_sent},
  };
  if (thread_ != 0) line["thread"] = thread_;
  return tools::JsonText(line);
}

void StatsReporter::Write(bool final) const {
  // One fwrite for text and newline keeps lines from several threads of the process whole, as
  // stdio locks the stream for each call.
  const std::string line = Line(final) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zorvanetic::serve_tool
