#include "echo_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/json_text.h"
#include "zorvanetic/automation/text_array.h"

namespace zorvanetic::serve_tool {

using tools::Json;

EchoHost::EchoHost(platform::EventLoop& loop, RpcServerMU& server, const ServeOptions& options,
                   SharedLock* log_lock)
    : loop_(loop), server_(server), options_(options), log_lock_(log_lock) {
  server_.FunctionRequested.Add([this](int16_t& id) { OnRequest(id); });
}

// The fixed fields through the JSON writer; the parameters, which may be as large as
// the request, escaped straight to `out` as [name, value] pairs (the empty list, its one
// placeholder column, gives []). The line reads as the whole object written at once.
bool EchoHost::WriteLogLine(int16_t id, std::FILE* out) {
  std::string head = tools::JsonText({{"RequestID", id},
                                      {"ClientAddress", server_.ClientAddress(id)},
                                      {"ClientPort", server_.ClientPort(id)},
                                      {"ClientHostName", server_.ClientHostName(id)},
                                      {"ClientApplicationName", server_.ClientApplicationName(id)},
                                      {"ServerAddress", server_.ServerAddress(id)},
                                      {"ServerApplicationName", server_.ServerApplicationName(id)},
                                      {"ServerFunctionName", server_.ServerFunctionName(id)}});
  head.pop_back();  // its closing brace: the parameters come first
  head += ",\"Parameters\":[";
  TextArray list;
  server_.GetParametersList(id, list);
  std::fwrite(head.data(), 1, head.size(), out);
  const int32_t columns = list.UpperBound(2);
  if (columns > 1 || !list.At(1, 1).empty() || !list.At(2, 1).empty()) {
    for (int32_t i = 1; i <= columns; ++i) {
      std::fputs(i == 1 ? "[" : ",[", out);
      tools::WriteJsonString(out, list.At(1, i));
      std::fputc(',', out);
      tools::WriteJsonString(out, list.At(2, i));
      std::fputc(']', out);
    }
  }
  std::fputs("]}\n", out);
  return std::ferror(out) == 0 && std::fflush(out) == 0;
}

void EchoHost::OnRequest(int16_t id) {
  if (options_.log && logging_) Log(id);
  server_.SetFunctionReturnMessage(id, options_.message);
  if (options_.clear) server_.ClearParameters(id);
  if (options_.delay_ms > 0) return AnswerLater(id);
  server_.ReturnFunction(id);
}

// A reader of the log that went away must not take the server down: the failure is
// told once and logging stops, while requests go on being answered.
void EchoHost::Log(int16_t id) {
  if (log_lock_ != nullptr) log_lock_->lock();
  const bool written = WriteLogLine(id, stdout);
  const int error = errno;
  if (log_lock_ != nullptr) log_lock_->unlock();
  if (written) return;
  logging_ = false;
  std::fprintf(stderr,
               "zorvanetic-serve: cannot write the log to standard output (%s); logging stopped\n",
               std::strerror(error));
  std::fflush(stderr);
}

// A one-shot timer per request; it is released from the loop once it has fired.
// A request announced again while its answer waits keeps that one timer: a second
// ReturnFunction would land on whichever connection takes the number next.
void EchoHost::AnswerLater(int16_t id) {
  if (!answer_pending_.insert(id).second) return;
  const uint64_t key = ++next_timer_;
  auto timer = std::make_unique<platform::Timer>(loop_);
  platform::Timer* raw = timer.get();
  raw->Tick.Add([this, raw, key, id] {
    raw->SetEnabled(false);
    answer_pending_.erase(id);
    server_.ReturnFunction(id);
    loop_.Post([this, key] { timers_.erase(key); });
  });
  raw->SetInterval(options_.delay_ms);
  raw->SetEnabled(true);
  timers_.emplace(key, std::move(timer));
}

}  // namespace zorvanetic::serve_tool
