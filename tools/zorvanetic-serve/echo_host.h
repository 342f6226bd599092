#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "serve_options.h"
#include "shared_lock.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::serve_tool {

// The host behind zorvanetic-serve: answers every request with the configured
// message, echoing or clearing its parameters, at once or after a delay. Log lines
// are written holding `log_lock` when there is one (workers sharing standard output).
class EchoHost {
 public:
  EchoHost(platform::EventLoop& loop, RpcServerMU& server, const ServeOptions& options,
           SharedLock* log_lock = nullptr);
  EchoHost(const EchoHost&) = delete;
  EchoHost& operator=(const EchoHost&) = delete;

  // Writes the request of `id` to `out` as one line of JSON, newline included, a piece
  // at a time: the line is never held whole. False when writing failed.
  bool WriteLogLine(int16_t id, std::FILE* out);

 private:
  void OnRequest(int16_t id);
  void AnswerLater(int16_t id);
  void Log(int16_t id);

  platform::EventLoop& loop_;
  RpcServerMU& server_;
  ServeOptions options_;
  SharedLock* log_lock_;
  bool logging_ = true;  // false once standard output has failed
  uint64_t next_timer_ = 0;
  std::map<uint64_t, std::unique_ptr<platform::Timer>> timers_;  // pending delayed answers
  std::set<int16_t> answer_pending_;  // RequestIDs whose delayed answer has not gone yet
};

}  // namespace zorvanetic::serve_tool
