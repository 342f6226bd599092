#include "echo_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/json_text.h"
#include "zorvanetic/automation/text_array.h"

namespace zorvanetic::serve_tool {

using tools::JsonString;

namespace {

void AddField(std::string& out, const char* key, const std::string& json_value) {
  out += out.size() == 1 ? "" : ",";
  out += JsonString(key);
  out += ":";
  out += json_value;
}

// [name, value] pairs; the empty list (its one placeholder column) gives [].
std::string JsonParameters(const TextArray& list) {
  const int32_t columns = list.UpperBound(2);
  if (columns == 1 && list.At(1, 1).empty() && list.At(2, 1).empty()) return "[]";
  std::string out = "[";
  for (int32_t i = 1; i <= columns; ++i) {
    if (i > 1) out += ",";
    out += "[" + JsonString(list.At(1, i)) + "," + JsonString(list.At(2, i)) + "]";
  }
  return out + "]";
}

}  // namespace

EchoHost::EchoHost(platform::EventLoop& loop, RpcServerMU& server, const ServeOptions& options)
    : loop_(loop), server_(server), options_(options) {
  server_.FunctionRequested.Add([this](int16_t& id) { OnRequest(id); });
}

std::string EchoHost::LogLine(int16_t id) {
  TextArray list;
  server_.GetParametersList(id, list);
  std::string out = "{";
  AddField(out, "RequestID", std::to_string(id));
  AddField(out, "ClientAddress", JsonString(server_.ClientAddress(id)));
  AddField(out, "ClientPort", std::to_string(server_.ClientPort(id)));
  AddField(out, "ClientHostName", JsonString(server_.ClientHostName(id)));
  AddField(out, "ClientApplicationName", JsonString(server_.ClientApplicationName(id)));
  AddField(out, "ServerAddress", JsonString(server_.ServerAddress(id)));
  AddField(out, "ServerApplicationName", JsonString(server_.ServerApplicationName(id)));
  AddField(out, "ServerFunctionName", JsonString(server_.ServerFunctionName(id)));
  AddField(out, "Parameters", JsonParameters(list));
  return out + "}";
}

void EchoHost::OnRequest(int16_t id) {
  if (options_.log && logging_) Log(LogLine(id) + "\n");
  server_.SetFunctionReturnMessage(id, options_.message);
  if (options_.clear) server_.ClearParameters(id);
  if (options_.delay_ms > 0) return AnswerLater(id);
  server_.ReturnFunction(id);
}

// A reader of the log that went away must not take the server down: the failure is
// told once and logging stops, while requests go on being answered.
void EchoHost::Log(const std::string& line) {
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  if (written && std::fflush(stdout) == 0) return;
  const int error = errno;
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
