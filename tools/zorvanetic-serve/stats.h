#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/message_box.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::serve_tool {

// Counts the library's error boxes by kind (the error number they report, or their title
// when they report none), then shows each as before: one line on standard error. A box is
// shown on the thread that raised it, so each loop's thread counts its own: a tally counts
// the boxes of the thread that made it, while it lives.
class ErrorTally {
 public:
  ErrorTally();
  ~ErrorTally();
  ErrorTally(const ErrorTally&) = delete;
  ErrorTally& operator=(const ErrorTally&) = delete;

  const std::map<std::string, uint64_t>& ByKind() const { return by_kind_; }
  void Count(std::string_view text, std::string_view title);

 private:
  std::map<std::string, uint64_t> by_kind_;
  ErrorTally* outer_;  // the thread's tally before this one
};

// Writes one JSON line of the servers' counters to standard error every `seconds`
// (from the loop's thread) and once more from Final, at exit. `thread`, when not 0, is
// the loop's number among several in the process, written as "thread".
class StatsReporter {
 public:
  StatsReporter(platform::EventLoop& loop, std::vector<const RpcServerMU*> servers, int32_t seconds,
                int thread = 0);
  StatsReporter(const StatsReporter&) = delete;
  StatsReporter& operator=(const StatsReporter&) = delete;

  // The counters as one line of JSON, without its newline.
  std::string Line(bool final) const;
  void Final() const { Write(true); }

 private:
  void Write(bool final) const;

  std::vector<const RpcServerMU*> servers_;
  int thread_;
  ErrorTally errors_;
  platform::Timer timer_;
};

}  // namespace zorvanetic::serve_tool
