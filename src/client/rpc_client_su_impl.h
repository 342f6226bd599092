#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "record/end_of_message_detector.h"
#include "record/held_text.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/lifetime.h"
#include "zorvanetic/platform/socket/socket.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

// The client's working state: its call fields, its socket and timer, and the steps
// of a call, which raise the control's events through `self`.
struct RpcClientSU::Impl {
  Impl(RpcClientSU& owner, platform::EventLoop& event_loop);

  bool CallFunction(std::optional<std::string> ServerFunctionName,
                    std::optional<std::string> ServerApplicationName, std::optional<bool> noWait);

  // Stores the names, forgets the last call's answer and starts connecting.
  void StartCall(std::optional<std::string> function, std::optional<std::string> application);
  // Sends the request and waits until it has gone (or the answer came, or the time ran
  // out); false once a handler the wait ran has destroyed the control. `dropped`: the
  // request went out with a connect that failed, and must go again with the next.
  bool SendRequest(bool& dropped);

  void WinsockClient_DataArrival(int32_t bytes_total);
  void WinsockClient_SendComplete();
  // A TLS failure ends the call at once; other socket errors end it by its time-out.
  void WinsockClient_Error(const Error& error);
  // Ends the call that met a TLS failure: the failure thrown for CallFunction to report.
  void ThrowTlsFailure();
  void Timer1_Timer();

  // The request composer and the answer parser.
  void ComposeRequestText(std::string& request);
  // The answer into the control's fields; the parser's error, reported by the caller.
  std::optional<Error> ParseAnswer();
  // Closes the socket after an oversized answer and reports it.
  void RejectOversizedAnswer();
  // Yields until the socket reads closed; a socket failure counts as closed when `quiet`.
  // False when the control was destroyed by a host event during the wait.
  bool WaitClosed(bool quiet);
  // A wait of the call: false once a handler it ran has destroyed the control.
  bool Wait(const std::function<bool()>& condition);

  RpcClientSU& self;
  platform::EventLoop& loop_;
  platform::Socket WinsockClient;
  platform::Timer Timer1;

  std::string received_version_;
  CallFields call_;  // what the request sends and the answer brings back
  int32_t server_port_ = 0;
  std::string server_host_name_;
  ParameterList params_;
  int32_t answer_time_out_ = 0;
  HeldText received_stream_;  // the parameter list may point into it
  std::string sent_stream_;
  bool timed_out_ = false;
  bool send_completed_ = false;
  bool answer_completed_ = false;
  std::string call_phase_;

  size_t max_message_bytes_ = kDefaultMaxMessageBytes;
  EndOfMessageDetector end_detector_;  // fed every piece appended to received_stream_
  bool answer_rejected_ = false;       // the current answer went over the size limit
  bool answer_handled_ = false;        // the current call's answer has been handled
  std::optional<Error> tls_failure_;   // the current call's TLS failure, once met
  // Counts the calls: a step that ran the loop goes on only for the call it began in.
  uint64_t call_generation_ = 0;
  platform::Lifetime lifetime_;
};

}  // namespace zorvanetic
