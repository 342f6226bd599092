// CallFunction, the request composer and the time-out tick of RpcClientSU.
#include <climits>
#include <memory>

#include "client/rpc_client_su_impl.h"
#include "platform/socket/send_on_connect.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/record/line_text.h"
#include "zorvanetic/record/message_composer.h"

namespace zorvanetic {

namespace {
constexpr std::string_view kTimeOutPrefix = "I999 - Time out while ";
constexpr int16_t kStateClosed = 0;
constexpr int16_t kStateConnected = 7;
}  // namespace

bool RpcClientSU::Impl::CallFunction(std::optional<std::string> ServerFunctionName,
                                     std::optional<std::string> ServerApplicationName,
                                     std::optional<bool> noWait) {
  try {
    StartCall(std::move(ServerFunctionName), std::move(ServerApplicationName));
    // A peer may answer before the request has gone out: the data handler has then
    // closed the socket and stopped the timer, so neither wait below could end by
    // itself. Both waits therefore also end once this call's answer has been handled.
    // The request goes out as soon as the connect has started (not over TLS); a
    // failed connect drops it, and it is composed again for the next address's.
    for (;;) {
      if (!Wait([this] {
            call_phase_ = "connecting";
            return timed_out_ || answer_handled_ || tls_failure_ ||
                   WinsockClient.State() == kStateConnected ||
                   platform::CanSendOnConnect(WinsockClient);
          })) {
        return false;
      }
      if (timed_out_) return false;
      ThrowTlsFailure();
      if (answer_handled_) break;
      bool dropped = false;
      if (!SendRequest(dropped)) return false;
      ThrowTlsFailure();
      if (!dropped) break;
    }
    call_phase_ = "waiting answer";

    if (!noWait.value_or(false)) {
      if (!Wait([this] { return timed_out_ || answer_completed_ || tls_failure_; })) return false;
      ThrowTlsFailure();
      Timer1.SetEnabled(false);
      WinsockClient.Close();
      if (!WaitClosed(false)) return false;
    }
    return !timed_out_;
  } catch (const Error& e) {
    call_.function_return_message = "S" + DecimalText(e.Number()) + " - " + e.Description();
    return false;
  }
}

void RpcClientSU::Impl::StartCall(std::optional<std::string> function,
                                  std::optional<std::string> application) {
  if (function) CheckLineText(*function);
  if (application) CheckLineText(*application);
  if (function) call_.server_function_name = std::move(*function);
  if (application) call_.server_application_name = std::move(*application);
  ++call_generation_;
  WinsockClient.SetRemoteHost(call_.server_address);
  WinsockClient.SetRemotePort(call_.server_listening_port);
  received_stream_.Clear();
  sent_stream_.clear();
  end_detector_.Reset();
  answer_rejected_ = false;
  answer_handled_ = false;
  tls_failure_.reset();
  Timer1.SetEnabled(true);
  timed_out_ = false;
  WinsockClient.Connect();
}

bool RpcClientSU::Impl::SendRequest(bool& dropped) {
  send_completed_ = false;
  answer_completed_ = false;
  std::string request;
  ComposeRequestText(request);
  // Written with the connect, the request still waits for it until the socket says
  // connected; the time-out then names the connect.
  bool with_connect = platform::CanSendOnConnect(WinsockClient);
  if (with_connect) {
    platform::SendOnConnect(WinsockClient, request);
  } else {
    WinsockClient.SendData(request);
  }
  sent_stream_ = std::move(request);
  const bool alive = Wait([this, &with_connect] {
    if (with_connect && WinsockClient.State() == kStateConnected) with_connect = false;
    call_phase_ = with_connect ? "connecting" : "sending request";
    return timed_out_ || send_completed_ || answer_handled_ || tls_failure_ ||
           (with_connect && !platform::SentOnConnectWaiting(WinsockClient));
  });
  dropped =
      alive && with_connect && !timed_out_ && !send_completed_ && !answer_handled_ && !tls_failure_;
  return alive;
}

void RpcClientSU::Impl::WinsockClient_Error(const Error& error) {
  const int32_t number = error.Number();
  if (number >= static_cast<int32_t>(ErrorCode::kTlsHandshakeFailed) &&
      number <= static_cast<int32_t>(ErrorCode::kTlsNotTls) && !timed_out_ && !answer_handled_) {
    tls_failure_ = error;
  }
}

void RpcClientSU::Impl::ThrowTlsFailure() {
  if (!tls_failure_ || timed_out_) return;
  Timer1.SetEnabled(false);
  WinsockClient.Close();
  throw *tls_failure_;
}

void RpcClientSU::Impl::ComposeRequestText(std::string& request) {
  LocalEndpoint socket;
  socket.local_ip = [this] { return WinsockClient.LocalIP(); };
  socket.local_port = [this] { return WinsockClient.LocalPort(); };
  socket.local_host_name = [this] { return WinsockClient.LocalHostName(); };
  ComposeRequest(request, RequestFieldsOf(call_), params_, socket);
}

bool RpcClientSU::Impl::Wait(const std::function<bool()>& condition) {
  return loop_.WaitUntil(condition, lifetime_, {&WinsockClient});
}

bool RpcClientSU::Impl::WaitClosed(bool quiet) {
  return Wait([this, quiet] {
    if (!quiet) return WinsockClient.State() == kStateClosed;
    try {
      return WinsockClient.State() == kStateClosed;
    } catch (const Error&) {
      return true;
    }
  });
}

void RpcClientSU::Impl::Timer1_Timer() {
  if (answer_time_out_ != 0) {
    // A negative countdown never reaches 0; it stops at the lowest value instead of wrapping.
    if (answer_time_out_ != INT32_MIN) --answer_time_out_;
    loop_.Yield();
    return;
  }
  // The time-out path has no error path of its own: a socket that fails to close
  // is taken as closed, so the call always ends.
  try {
    WinsockClient.Close();
  } catch (const Error&) {
  }
  const uint64_t call = call_generation_;
  if (!WaitClosed(true) || call != call_generation_) return;
  call_.function_return_message = std::string(kTimeOutPrefix) + call_phase_;
  Timer1.SetEnabled(false);
  if (!self.TimeOut.Raise()) return;
  timed_out_ = true;
}

}  // namespace zorvanetic
