#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/platform/event.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/lifetime.h"
#include "zorvanetic/platform/socket.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/platform/user_control.h"
#include "zorvanetic/record/end_of_message_detector.h"
#include "zorvanetic/record/line_text.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

// The client control: connects to a server, sends one request, waits for the
// answer within AnswerTimeOut one-second ticks, parses it and raises its events.
class ZORVANETIC_API RpcClientSU : public platform::UserControl {
 public:
  static constexpr size_t kDefaultMaxMessageBytes = size_t{64} << 20;

  explicit RpcClientSU(platform::EventLoop& loop);
  ~RpcClientSU() override;
  RpcClientSU(const RpcClientSU&) = delete;
  RpcClientSU& operator=(const RpcClientSU&) = delete;

  std::string ClientAddress() const { return client_address_; }
  int32_t ClientPort() const { return client_port_; }
  std::string ClientHostName() const { return client_host_name_; }
  std::string ServerAddress() const { return server_address_; }
  // The address, the names and the parameter names travel unescaped in the request:
  // text holding CR or LF fails with 5 and nothing changes.
  void SetServerAddress(std::string address) {
    CheckLineText(address);
    server_address_ = std::move(address);
  }
  int32_t ServerListeningPort() const { return server_listening_port_; }
  void SetServerListeningPort(int32_t port) { server_listening_port_ = port; }
  int32_t ServerPort() const { return server_port_; }
  std::string ServerHostName() const { return server_host_name_; }
  std::string ServerApplicationName() const { return server_application_name_; }
  void SetServerApplicationName(std::string name) {
    CheckLineText(name);
    server_application_name_ = std::move(name);
  }
  std::string ClientApplicationName() const { return client_application_name_; }
  void SetClientApplicationName(std::string name) {
    CheckLineText(name);
    client_application_name_ = std::move(name);
  }
  std::string ServerFunctionName() const { return server_function_name_; }
  void SetServerFunctionName(std::string name) {
    CheckLineText(name);
    server_function_name_ = std::move(name);
  }
  std::string FunctionReturnMessage() const { return function_return_message_; }
  std::string ReceivedStream() const { return received_stream_; }
  // The text of the last request, as it went on the wire (empty until one was sent).
  const std::string& SentStream() const { return sent_stream_; }
  // The version the last answer named (the parser reads no further unless it is "1.0").
  std::string ReceivedVersion() const { return received_version_; }
  int32_t AnswerTimeOut() const { return answer_time_out_; }
  void SetAnswerTimeOut(int32_t ticks) { answer_time_out_ = ticks; }

  void ClearParameters();
  void SetParameterValue(std::string_view name, const Variant& value);
  std::string GetParameterValue(std::string_view name) const;
  void GetParametersList(TextArray& list) const;
  void SetParametersList(const TextArray& list);
  const ParameterList& Parameters() const { return params_; }

  // Makes one call. An omitted name leaves its property as it is; a passed empty
  // text is stored; a name holding CR or LF fails the call with "S5 - ..." before
  // anything is stored. True unless the call timed out or failed. A host may destroy
  // the control inside any event or box the call's waits run: the call then touches
  // nothing more and returns false.
  bool CallFunction(std::optional<std::string> ServerFunctionName = std::nullopt,
                    std::optional<std::string> ServerApplicationName = std::nullopt,
                    std::optional<bool> noWait = std::nullopt);

  platform::Event<> TimeOut{"TimeOut"};
  platform::Event<> FunctionReturned{"FunctionReturned"};

  // Settings of the C++ API.
  platform::WireEncoding GetWireEncoding() const;
  void SetWireEncoding(platform::WireEncoding encoding);
  size_t MaxMessageBytes() const { return max_message_bytes_; }
  void SetMaxMessageBytes(size_t bytes) { max_message_bytes_ = bytes; }

  // The step of the call in progress, as named in the time-out text.
  const std::string& CallPhase() const { return call_phase_; }

 protected:
  void UserControl_Initialize() override;
  void UserControl_Resize() override;

 private:
  void WinsockClient_DataArrival(int32_t bytes_total);
  void WinsockClient_SendComplete();
  void Timer1_Timer();

  // The request composer and the answer parser.
  void ComposeRequestText(std::string& request);
  void ParseAnswer();
  // Closes the socket after an oversized answer and reports it.
  void RejectOversizedAnswer();
  // Yields until the socket reads closed; a socket failure counts as closed when `quiet`.
  // False when the control was destroyed by a host event during the wait.
  bool WaitClosed(bool quiet);
  // A wait of the call: false once a handler it ran has destroyed the control.
  bool Wait(const std::function<bool()>& condition);

  platform::EventLoop& loop_;
  platform::Socket WinsockClient;
  platform::Timer Timer1;

  std::string received_version_;
  std::string client_address_;
  int32_t client_port_ = 0;
  std::string client_host_name_;
  std::string server_application_name_;
  std::string server_function_name_;
  std::string server_address_;
  int32_t server_listening_port_ = 0;
  int32_t server_port_ = 0;
  std::string server_host_name_;
  std::string client_application_name_;
  ParameterList params_;
  std::string function_return_message_;
  int32_t answer_time_out_ = 0;
  std::string received_stream_;
  std::string sent_stream_;
  bool timed_out_ = false;
  bool send_completed_ = false;
  bool answer_completed_ = false;
  std::string call_phase_;

  size_t max_message_bytes_ = kDefaultMaxMessageBytes;
  EndOfMessageDetector end_detector_;  // fed every piece appended to received_stream_
  size_t bytes_received_ = 0;          // bytes of the current answer, for the size limit
  size_t bytes_held_ = 0;              // counted bytes the socket still holds (a split character)
  bool answer_rejected_ = false;       // the current answer went over the size limit
  bool answer_handled_ = false;        // the current call's answer has been handled
  // Counts the calls: a step that ran the loop goes on only for the call it began in.
  uint64_t call_generation_ = 0;
  platform::Lifetime lifetime_;
};

}  // namespace zorvanetic
