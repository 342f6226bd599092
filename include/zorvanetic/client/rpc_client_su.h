#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/client/tls_client_options.h"
#include "zorvanetic/export.h"
#include "zorvanetic/platform/event.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/socket/socket.h"
#include "zorvanetic/platform/user_control.h"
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

  std::string ClientAddress() const;
  int32_t ClientPort() const;
  std::string ClientHostName() const;
  std::string ServerAddress() const;
  // The address, the names and the parameter names travel unescaped in the request:
  // text holding CR or LF fails with 5 and nothing changes.
  void SetServerAddress(std::string address);
  int32_t ServerListeningPort() const;
  void SetServerListeningPort(int32_t port);
  int32_t ServerPort() const;
  std::string ServerHostName() const;
  std::string ServerApplicationName() const;
  void SetServerApplicationName(std::string name);
  std::string ClientApplicationName() const;
  void SetClientApplicationName(std::string name);
  std::string ServerFunctionName() const;
  void SetServerFunctionName(std::string name);
  std::string FunctionReturnMessage() const;
  std::string ReceivedStream() const;
  // The text of the last request, as it went on the wire (empty until one was sent).
  const std::string& SentStream() const;
  // The version the last answer named (the parser reads no further unless it is "1.0").
  std::string ReceivedVersion() const;
  int32_t AnswerTimeOut() const;
  void SetAnswerTimeOut(int32_t ticks);

  void ClearParameters();
  void SetParameterValue(std::string_view name, const Variant& value);
  std::string GetParameterValue(std::string_view name) const;
  void GetParametersList(TextArray& list) const;
  void SetParametersList(const TextArray& list);
  const ParameterList& Parameters() const;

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
  // The most text an answer may bring, counted as it is kept (UTF-8); past it the
  // connection is closed and the "Client DataArrival" box reports 40050.
  size_t MaxMessageBytes() const;
  void SetMaxMessageBytes(size_t bytes);

  // TLS, off by default: from the next call on, each call's connection speaks TLS 1.2 or
  // later and verifies the server's certificate (against `ca_file`, else the system's
  // store) and its name (`server_name`, else ServerAddress; an address is matched as an
  // IP address). The handshake counts within AnswerTimeOut. A failed handshake fails the
  // call with "S" + number + " - " + description, the number naming the reason: 40017
  // unknown certificate authority, 40018 name mismatch, 40019 expired, 40020 no client
  // certificate (the server requires one), 40021 the peer does not speak TLS, 40016 any
  // other. Files that cannot be used fail here with 40022 and change nothing. The
  // session of each server (address, port and name) is kept and resumed by the next call.
  void SetTls(const TlsClientOptions& options);
  void ClearTls();
  bool TlsEnabled() const;
  // Whether the last call's handshake resumed the session of an earlier call.
  bool TlsSessionReused() const;

  // The step of the call in progress, as named in the time-out text.
  const std::string& CallPhase() const;

 protected:
  void UserControl_Initialize() override;
  void UserControl_Resize() override;

 private:
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic
